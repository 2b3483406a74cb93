#pragma once
// Starting this program again as root through polkit's pkexec, which asks the desktop's
// authentication agent for an administrator's password. pkexec hands a program the
// display (DISPLAY, XAUTHORITY) only for an action that names that program file as its
// org.freedesktop.policykit.exec.path and allows it a window
// (org.freedesktop.policykit.exec.allow_gui); the package installs that action as
// com.vellumark.update.policy. Where pkexec, the action or a display is missing, there
// is nothing to offer. pkexec is taken from its fixed system path, never through PATH.

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vel {

// The action file installed with the package, in polkit's folder of actions.
inline constexpr char kPolkitActionFile[] = "com.vellumark.update.policy";

struct ElevationTool {
  std::string pkexec = "/usr/bin/pkexec";
  std::string actions = "/usr/share/polkit-1/actions";  // holds kPolkitActionFile
};

// The tool NativePlatform uses: the fixed system paths, unless a build with the test
// hook (VELLUMARK_TEST_HOOKS) pointed it elsewhere with UseElevationTool, which exists
// only in such a build.
const ElevationTool& CurrentElevationTool();
void UseElevationTool(ElevationTool tool);

// Whether the action text names program as the program it runs and allows it a window.
bool ActionAllowsProgram(const std::string& actionText, const std::string& program);

// Whether tool can start program as root with a window: pkexec is an executable file,
// its action names program, and environment (NAME=value entries) has a DISPLAY.
bool CanElevate(const ElevationTool& tool, const std::string& program,
                const std::vector<std::string>& environment);

// What pkexec is given of environment: all of it, and XAUTHORITY spelled out as
// home/.Xauthority where it is unset and that file exists, since pkexec passes on only
// what is set and root's home holds no such file.
std::vector<std::string> ElevationEnvironment(std::vector<std::string> environment,
                                              const std::string& home);

// This process's environment as NAME=value entries.
std::vector<std::string> ProcessEnvironment();

// Starts "pkexec program args…" without waiting for it. pkexec asks polkit about its
// parent process while the password is asked, so its parent is a small process of its
// own that outlives this one (the caller ends right after). Fails when CanElevate does
// not hold (ENOENT) or pkexec cannot be started (the exec's error).
FileResult StartElevated(const ElevationTool& tool, const std::string& program,
                         const std::vector<std::string>& args);

}  // namespace vel
