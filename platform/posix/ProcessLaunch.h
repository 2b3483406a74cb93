#pragma once
// Starting programs without a shell and without waiting for them.

#include <string>
#include <vector>

namespace vel {

// Starts program with exactly these arguments (argv[0] included) in a session of its
// own; a background thread reaps it so no zombie stays. searchPath: a program name
// without '/' is looked up in PATH. Returns the spawn error (0 on success).
int SpawnDetached(const std::string& program, const std::vector<std::string>& argv,
                  bool searchPath);

// Shell-open: an executable regular file is started directly; anything else (a URL, a
// document, a file the kernel cannot execute) is handed to xdg-open. True when started.
bool OpenWithDesktop(const std::string& fileOrUrl);

// Hands url to xdg-open as its one argument. The caller has checked that it is a web
// address. True when xdg-open was started.
bool OpenUrlWithDesktop(const std::string& url);

}  // namespace vel
