#pragma once
// Force-included into the Windows tests (MinGW): the few POSIX names that the tests
// shared with Linux use, mapped onto the C runtime. Files open in binary mode there.

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
// No symbolic links to devices: callers see the failure and skip what needs one.
inline int symlink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
