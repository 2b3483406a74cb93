#pragma once
// The platform of the system this build is for, for code that extends it (the test
// double). The one place that names the systems side by side.

#ifdef _WIN32
#include "platform/win32/WindowsPlatform.h"
namespace vel {
using NativePlatform = WindowsPlatform;
}  // namespace vel
#else
#include "platform/posix/LinuxPlatform.h"
namespace vel {
using NativePlatform = LinuxPlatform;
}  // namespace vel
#endif
