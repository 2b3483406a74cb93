#pragma once
// The calls of posix/ that only Linux has, gathered so that a port to another POSIX
// system knows what to replace: this file pair, plus two uses that stay where they are:
// - NoFollowPath.cpp: openat2 with RESOLVE_NO_SYMLINKS (its walk, openat with O_NOFOLLOW
//   one name at a time, already serves kernels without it) and O_PATH for the folders
//   on the way;
// - DurableFiles.cpp: O_PATH for the private folder it holds.
// Everything else in posix/ is POSIX.

#include <cstdint>
#include <optional>
#include <string>

namespace vel {

// The umask from /proc/self/status; nothing without /proc.
std::optional<std::uint32_t> UmaskFromProc();
// syncfs: flushes the whole file system that holds fd. 0, or -1 with errno set.
int FlushFileSystem(int fd);
// Starts writing back what was written to fd, without waiting (sync_file_range).
void StartWritingBack(int fd);
// Gives the empty file fd size bytes and takes their space on the file system now
// (fallocate). 0, or the error number: ENOSPC when it does not fit, EOPNOTSUPP where the
// file system cannot take space ahead.
int ReserveFileSpace(int fd, std::uint64_t size);
// The running program's file (/proc/self/exe); "" when it cannot be read.
std::string OwnExecutablePath();

}  // namespace vel
