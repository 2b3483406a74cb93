#pragma once
// The uninstall helper: waits until WatchFile can be deleted, then launches StartFile.
// Windowless; its only messages are the two checks' plain messages.

#include <string>

#include "app/CommandLine.h"

namespace vel {

// Only argument 1 exactly "-uninstallHelper" (case and all) selects the helper.
bool SelectsUninstallHelper(const CommandLine& commandLine);

// An installation run in WatchFile's folder that did not end is recovered first
// (InstallSession), with a German box saying what was found and done.
void RecoverBeforeHelper(const std::string& WatchFile);

// Recovers (RecoverBeforeHelper), then shows "No Watchfile found!" / "No Startfile found!" and returns at once when a file is
// missing (or a directory). Otherwise tries to delete WatchFile once a second, without
// limit, and launches StartFile through the shell as soon as WatchFile is gone.
void RunUninstallHelper(const std::string& WatchFile, const std::string& StartFile);

}  // namespace vel
