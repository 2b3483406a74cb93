#pragma once
// Win32 error codes as the rest of the program sees failures: an errno value (the
// installation run acts on ENOENT and the like) and a German text that names the
// Windows reason, such as a file in use.

#include <string>

#include "platform/Platform.h"

namespace vel {

int ErrnoOf(unsigned long win32Error);
std::string GermanWin32Text(unsigned long win32Error);
// A failed FileResult for the calling thread's last Win32 error; errno is set to match.
FileResult LastWin32Failure();
FileResult Win32Failure(unsigned long win32Error);

}  // namespace vel
