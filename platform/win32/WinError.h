#pragma once
// Win32 error codes as the rest of the program sees failures: the portable error number
// in a result's kind (the installation run acts on ENOENT and the like) and a German
// text that names the Windows reason, such as a file in use. Nothing is written to errno.

#include <string>

#include "platform/Platform.h"

namespace vel {

int ErrnoOf(unsigned long win32Error);
std::string GermanWin32Text(unsigned long win32Error);
// A failed FileResult for the calling thread's last Win32 error.
FileResult LastWin32Failure();
FileResult Win32Failure(unsigned long win32Error);

}  // namespace vel
