#pragma once
// Every operating-system operation the program's own logic uses, behind one interface.
// The process holds one current Platform (see platform()); tests install their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel {

// The outcome of a file operation: kind is the portable system error number (ENOENT,
// EACCES, ...; 0 on success, see Outcome.h) and reason its German text, for the log line
// that says why. Windows errors arrive translated to these numbers; nothing is left in
// errno for a caller to read.
struct FileResult {
  int kind = 0;        // the system's error number; 0 on success
  std::string reason;  // German text of kind; "" on success
  // LinkFile only: the file system cannot give a file a second name (no hard links).
  bool unsupported = false;
  explicit operator bool() const { return kind == 0; }

  static FileResult Failed(int error, std::string text) {
    FileResult result;
    result.kind = error;
    result.reason = std::move(text);
    return result;
  }
};

// A FileResult that also carries what the operation found; value is its default (0, "")
// on failure.
template <class T>
struct FileValue : FileResult {
  T value{};

  static FileValue Failed(int error, std::string text) {
    FileValue result;
    result.kind = error;
    result.reason = std::move(text);
    return result;
  }
  static FileValue Of(T found) {
    FileValue result;
    result.value = std::move(found);
    return result;
  }
};

// One directory entry as it is, never followed: a symbolic link (Windows: a reparse
// point) is reported as a link.
struct EntryFacts {
  enum class Kind {
    Missing,     // no entry of that name
    File,        // a regular file
    Directory,
    Link,        // a symbolic link or reparse point, not followed
    Other,       // a device, a pipe, a socket
    Unreachable  // the way to it leads through a link or something that is no directory
  };
  Kind kind = Kind::Missing;
  std::uint32_t mode = 0;    // permission bits
  std::uint64_t links = 0;   // how many names the file has
  std::uint64_t device = 0;  // with inode: the file's identity on this machine
  std::uint64_t inode = 0;
  std::string reason;        // German, for Unreachable
};

// True when both name one and the same existing file.
bool SameFile(const EntryFacts& a, const EntryFacts& b);

// A folder held open (Platform::HoldPrivateFolder) until the object goes.
class HeldFolder {
 public:
  virtual ~HeldFolder() = default;
};

struct FolderHold {
  std::unique_ptr<HeldFolder> hold;  // set when result is ok
  FileResult result;                 // why the folder is not held: German
};

// An advisory lock held on a file until the object goes; the kernel drops it when the
// process dies, so a dead holder never blocks.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

enum class LockState {
  Held,        // this process holds the lock now
  Busy,        // another living process holds it
  Unavailable  // the lock file cannot be made (no permission, read-only file system)
};

struct LockAttempt {
  LockState state = LockState::Unavailable;
  std::unique_ptr<HeldLock> lock;  // set when Held
  std::string reason;              // German, when Unavailable
};

// A file's bytes mapped into memory, for as long as the object lives. The pages are the
// file's own (the page cache): mapping a large file costs address space, not memory.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  virtual const char* Data() const = 0;
  virtual std::size_t Size() const = 0;
};

// A new file of a fixed size mapped for writing (Platform::MapNewFile).
class MappedNewFile {
 public:
  // Unmapped and closed without a word; Finish reports what went wrong.
  virtual ~MappedNewFile() = default;
  virtual char* Data() = 0;
  virtual std::size_t Size() const = 0;
  // Unmaps and closes the file, and starts writing its content back as CloseDownload
  // does; nothing is flushed. A write error that shows this late is the result.
  virtual FileResult Finish() = 0;
};

struct FileMapping {
  std::unique_ptr<MappedFile> map;  // set when result is ok
  FileResult result;                // German reason when not
};

struct NewFileMapping {
  std::unique_ptr<MappedNewFile> map;  // set when result is ok
  FileResult result;
};

// The end of the name a file in use is moved aside to (see Platform::RemoveFile).
inline constexpr char kInUseSuffix[] = ".in-use";

// Four 16-bit halves of a file version, most significant first.
struct FileVersion {
  std::uint16_t part[4] = {0, 0, 0, 0};
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- files -------------------------------------------------------------
  // True only for an existing file that is not a directory (links count by their target).
  virtual bool FileExists(const std::string& path) = 0;
  // Most callers need the result for information only and test existence afterwards.
  virtual FileResult DeleteFile(const std::string& path) = 0;
  // Creates every missing level. Fails (EINVAL) for an empty path; the reason names the
  // folder: "Verzeichnis '<path>' kann nicht erstellt werden".
  virtual FileResult ForceDirectories(const std::string& path) = 0;
  // Size in bytes of a file that can be opened for reading; the reason names the file.
  virtual FileValue<std::uint64_t> FileSize(const std::string& path) = 0;
  // Permission bits (e.g. 0755).
  virtual FileValue<std::uint32_t> FileMode(const std::string& path) = 0;
  virtual FileResult SetFileMode(const std::string& path, std::uint32_t mode) = 0;
  // The process's umask (e.g. 022), read without changing it.
  virtual std::uint32_t Umask() = 0;
  // Makes a file's content durable (fsync), and its directory entry.
  virtual FileResult SyncFile(const std::string& path) = 0;
  // Makes everything written to the file systems that hold these paths durable: one
  // flush per file system, however many files were written to it.
  virtual FileResult SyncFileSystems(const std::vector<std::string>& paths) = 0;
  // --- files an installation run writes, renames and flushes ------------------------
  // The operations below are the installation's. Their paths are absolute (or relative
  // to the working folder) and already resolved: no name on the way may be a symbolic
  // link, a Windows reparse point or "..", and the last name is never followed either.
  // A path that breaks this fails with ELOOP, whatever was swapped in when: an elevated
  // run never reaches through a link that someone planted in the program folder.
  //
  // The entry at path, not followed.
  virtual EntryFacts Examine(const std::string& path) = 0;
  // Gives the regular file existing a second name, link (which must not exist). Fails
  // with unsupported set where the file system has no hard links.
  virtual FileResult LinkFile(const std::string& existing, const std::string& link) = 0;
  // Creates a symbolic link at path (which must not exist) holding content exactly as
  // given; nothing is resolved or checked here. Windows: fails (ENOSYS), the run makes
  // no links there.
  virtual FileResult MakeSymbolicLink(const std::string& content, const std::string& path) = 0;
  // The content of the symbolic link at path, not followed; EINVAL when path is no link.
  virtual FileValue<std::string> ReadSymbolicLink(const std::string& path) = 0;
  // Makes one directory (its parent must exist), readable by everyone, writable by
  // its owner.
  virtual FileResult MakeDirectory(const std::string& dir) = 0;
  // Whether dir is a folder only this user (or the system's administrators) can change:
  // a real directory, not a link; Linux: owned by this user or root and writable by
  // nobody else; Windows: owned by this user or the Administrators. The reason is German.
  virtual FileResult CheckPrivateFolder(const std::string& dir) = 0;
  // Holds dir while the result's hold lives, when it is private by CheckPrivateFolder's
  // rules, checked on the folder held. Names directly in it are then reached through
  // what is held and never by their path again, so a folder that someone renames in
  // under its name later is not used. Windows: the check alone (each operation holds
  // the folders on its way itself).
  virtual FolderHold HoldPrivateFolder(const std::string& dir) = 0;
  // Creates path new and exclusively (mode 0600) for a download to be written into;
  // fd receives the open descriptor (on Windows a C runtime descriptor over a handle
  // that no other opener may share).
  virtual FileResult OpenForDownload(const std::string& path, int& fd) = 0;
  // Opens the existing download at path to go on with it: a regular file with exactly
  // one name (a link, a folder, a pipe or a file with a second name fails: ELOOP,
  // EISDIR, EINVAL, EMLINK), cut to keep bytes when it holds more, for reading from its
  // start and writing at its end, shared with no other opener. fd receives the
  // descriptor; the value is how many bytes the file holds now. Close it with
  // CloseDownload.
  virtual FileValue<std::uint64_t> OpenForResume(const std::string& path, std::uint64_t keep,
                                                 int& fd) = 0;
  // Closes a descriptor from OpenForDownload or OpenForResume; the kernel starts writing
  // back the content of a file of some size at once, so that a later flush finds little
  // left to do. A late write error shows here.
  virtual FileResult CloseDownload(int fd, const std::string& path) = 0;
  // Starts writing back what was written to fd so far, without waiting for it, so that
  // a large download is mostly on disk by the time it must be flushed.
  virtual void StartWriteback(int fd) = 0;
  // Maps the regular file at path for reading, reached without following a link in its
  // last component (a link ELOOP, a folder EISDIR, a pipe or device EINVAL, so nothing
  // can make the caller wait). An empty file gives an empty mapping. Someone who can
  // write the file can change what the mapping shows: callers check what they read.
  virtual FileMapping MapForReading(const std::string& path) = 0;
  // Reads the regular file at path, reached as MapForReading reaches it, from its first
  // byte to its last and hands every piece to take, in order (nothing for an empty file).
  // Cheaper than a mapping for a reader that goes through the file once. Someone who can
  // write the file can change it while it is read: callers check what they read.
  virtual FileResult ReadInPieces(const std::string& path,
                                  const std::function<void(const char*, std::size_t)>& take) = 0;
  // Creates path new and exclusively (as OpenForDownload: mode 0600, not through a link)
  // with size bytes, and maps it for writing. Fails with ENOSPC where the file system
  // cannot hold it (the space is taken at once where the file system can). A failure
  // after the file was made removes it again.
  virtual NewFileMapping MapNewFile(const std::string& path, std::uint64_t size) = 0;
  // Creates or truncates path (mode 0600) with exactly content. Not flushed.
  virtual FileResult WriteNewFile(const std::string& path, const std::string& content) = 0;
  // The whole content of a small file (up to 64 MiB); a pipe or device fails (EINVAL).
  virtual FileValue<std::string> ReadSmallFile(const std::string& path) = 0;
  // Gives from the name to (replacing a file there) in one step that a crash cannot cut
  // in half. Both must lie on one file system. A file at to that is in use is moved
  // aside first, into from's folder, to a name ending in kInUseSuffix (see RemoveFile).
  virtual FileResult RenameFile(const std::string& from, const std::string& to) = 0;
  // Deletes a file and says why when it could not. A file the system holds in use
  // (Windows: a running program, a loaded library) is renamed beside itself to a name
  // ending in kInUseSuffix instead, so that its name is free; the system removes it at
  // the next restart where it may, otherwise whoever finds it later.
  virtual FileResult RemoveFile(const std::string& path) = 0;
  // Removes dir only when it is an empty directory.
  virtual FileResult RemoveEmptyDirectory(const std::string& dir) = 0;
  // Makes a directory's entries (names created, renamed, removed in it) durable.
  virtual FileResult SyncDirectory(const std::string& dir) = 0;
  // The names of the entries directly in dir (not "." or ".."), sorted; empty when dir
  // cannot be read.
  virtual std::vector<std::string> ListDirectory(const std::string& dir) = 0;
  // Bytes an unprivileged writer may still use on the file system holding path.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) = 0;
  // Takes the advisory lock on path (creating the file when missing) without waiting.
  // Releasing it removes the file.
  virtual LockAttempt LockFile(const std::string& path) = 0;
  // German text of a system error number.
  virtual std::string ErrorText(int error) = 0;

  // --- the end of the process ----------------------------------------------------
  // While held, a request to end the process (SIGTERM, SIGHUP, SIGINT) is only noted, so
  // that an installation run can reach a consistent state first. Once the hold is
  // released, whoever holds the process ends it in order when such a request came.
  virtual void HoldTermination(bool hold) = 0;
  virtual bool TerminationRequested() = 0;

  // Absolute path with ".", ".." and symbolic links resolved as far as the path exists.
  virtual std::string ResolvePath(const std::string& path) = 0;

  // --- temporary files ---------------------------------------------------
  // The temp directory with a trailing '/'.
  virtual std::string TempDirectory() = 0;
  // Creates a new empty file (exclusively, mode 0600) in dir whose name starts with
  // prefix; the value is its full name.
  virtual FileValue<std::string> CreateTempFile(const std::string& dir, const std::string& prefix) = 0;

  // --- program information ------------------------------------------------
  // Full path of the running program's own file.
  virtual std::string OwnProgramFile() = 0;
  // The fixed file version of a program file, or nothing when it carries none.
  virtual std::optional<FileVersion> ReadVersionResource(const std::string& path) = 0;
  // A string value under HKEY_LOCAL_MACHINE\key; nothing when key or value is missing.
  // A value of another type throws std::runtime_error("Ungültiger Datentyp für '<name>'").
  virtual std::optional<std::string> ReadRegistryString(const std::string& key,
                                                        const std::string& valueName) = 0;
  // True when the caller counts as a member of the local administrators.
  virtual bool IsAdmin() = 0;

  // --- rights ---------------------------------------------------------------
  // Whether this process can change the folder dir: tried by creating a new file of a
  // name nobody else uses in it, renaming it and removing it again, every name reached
  // as the installation's operations reach it (never through a link). Nothing stays
  // behind. The reason is the system's German text alone (the caller names the folder):
  // "Keine Berechtigung" for EACCES and EPERM.
  virtual FileResult ProbeWritable(const std::string& dir) = 0;
  // Whether RestartElevated can ask for administrator rights on this system (Linux:
  // pkexec in /usr/bin and the polkit action installed for this program's file;
  // Windows: always).
  virtual bool ElevationAvailable() = 0;
  // Starts this program's own file again with administrator rights and these
  // arguments (numbered from 1), after the system has asked for them; the caller ends
  // itself then. Success says the request went out: a user who refuses the password
  // afterwards is not reported (Windows: a refusal of the prompt is ECANCELED).
  virtual FileResult RestartElevated(const std::vector<std::string>& args) = 0;

  // --- processes -----------------------------------------------------------
  // Both start a program (the desktop's opener or the file itself), which is why they are
  // here and not with the user interface (UserInterface.h).
  // Opens a document or URL with the desktop's handler, or starts an executable file
  // directly. Never through a shell command line. Result for information only.
  virtual bool ShellOpen(const std::string& fileOrUrl) = 0;
  // Hands a web address (http:// or https://, see IsWebAddress) to the desktop's URL
  // opener as one argument, never to a shell; anything else is refused without starting
  // a program. False when it was refused or no opener could be started.
  virtual bool OpenUrl(const std::string& url) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
};

// The current platform of the process (the native one unless a test installed another).
Platform& platform();

// Installs p as the current platform for the lifetime of this object.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& p);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// The application title: the program file's name without directory and without
// everything from the first '.' on, every character after the first in lower case.
std::string ApplicationTitle(const std::string& programFile);

}  // namespace vel
