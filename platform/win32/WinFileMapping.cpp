// Files mapped into memory on Windows (Platform::MapForReading, Platform::MapNewFile) or
// read through once (Platform::ReadInPieces), reached without passing a reparse point
// (ConfinedPath) as every other file of an installation run. Windows cannot map an empty
// file: an empty one gives an empty mapping without asking it to.

#include "platform/win32/Win32.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinError.h"

namespace vel {

namespace {

// What an empty mapping points to: never written (its size is 0), but a valid address
// for the callers' memcmp and memcpy of 0 bytes.
char emptyBytes[1] = {0};

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

// The whole file as one view: Windows keeps the section alive for as long as the view
// is mapped, so its handle does not stay open. nullptr with error set on failure.
void* MapWhole(HANDLE file, DWORD protect, DWORD access, std::uint64_t size, DWORD& error) {
  // CreateFileMappingW fails with NULL, not INVALID_HANDLE_VALUE.
  HANDLE made = CreateFileMappingW(file, nullptr, protect, static_cast<DWORD>(size >> 32),
                                   static_cast<DWORD>(size), nullptr);
  if (made == nullptr) {
    error = GetLastError();
    return nullptr;
  }
  const OwnedHandle section(made);
  void* view = MapViewOfFile(section.get(), access, 0, 0, static_cast<SIZE_T>(size));
  if (!view) error = GetLastError();
  return view;
}

// Holds the file open as long as it is mapped: its share mode is what keeps writers out
// (a view alone does not).
class ReadMapping : public MappedFile {
 public:
  ReadMapping(OwnedHandle file, void* view, std::size_t size)
      : file_(std::move(file)), view_(view), size_(size) {}
  ~ReadMapping() override {
    if (view_) UnmapViewOfFile(view_);
  }  // the handle closes with file_
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  const char* Data() const override { return view_ ? static_cast<const char*>(view_) : emptyBytes; }
  std::size_t Size() const override { return size_; }

 private:
  OwnedHandle file_;
  void* view_;
  std::size_t size_;
};

class NewMapping : public MappedNewFile {
 public:
  NewMapping(OwnedHandle file, void* view, std::size_t size)
      : file_(std::move(file)), view_(view), size_(size) {}
  ~NewMapping() override {
    if (view_) UnmapViewOfFile(view_);
  }  // the handle closes with file_
  NewMapping(const NewMapping&) = delete;
  NewMapping& operator=(const NewMapping&) = delete;

  char* Data() override { return view_ ? static_cast<char*>(view_) : emptyBytes; }
  std::size_t Size() const override { return size_; }

  FileResult Finish() override {
    if (!file_) return Failed(EBADF);  // finished before
    // The written pages stay in the system's cache, which writes them back by itself;
    // nothing is flushed here.
    void* view = std::exchange(view_, nullptr);
    if (view && !UnmapViewOfFile(view)) {
      const FileResult failed = LastWin32Failure();
      file_.reset();
      return failed;
    }
    if (!CloseHandle(file_.release())) return LastWin32Failure();
    return FileResult{};
  }

 private:
  OwnedHandle file_;
  void* view_;
  std::size_t size_;
};

bool Mappable(std::uint64_t size) { return size <= std::numeric_limits<SIZE_T>::max(); }

// Opens the file at path for reading: readers may share it, nobody may write it while it
// is open, it may be renamed. A folder, a pipe or a device is refused (a pipe or a device
// could make the reader wait). info receives what Windows says of the file.
FileResult OpenPlainFile(const std::string& path, DWORD flags, OwnedHandle& h,
                         BY_HANDLE_FILE_INFORMATION& info) {
  const ConfinedPath way(path);
  if (!way) return way.Failure();
  DWORD error = ERROR_SUCCESS;
  h = way.Open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, flags, error, &info);
  if (!h) return Win32Failure(error);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Win32Failure(ERROR_DIRECTORY_NOT_SUPPORTED);
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return Failed(EINVAL);
  return FileResult{};
}

}  // namespace

FileMapping NativePlatform::MapForReading(const std::string& path) {
  FileMapping mapping;
  OwnedHandle h;
  BY_HANDLE_FILE_INFORMATION info{};
  mapping.result = OpenPlainFile(path, 0, h, info);
  if (!mapping.result) return mapping;
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (!Mappable(size)) {
    mapping.result = Failed(EFBIG);
    return mapping;
  }
  void* view = nullptr;
  if (size > 0) {
    DWORD error = ERROR_SUCCESS;
    view = MapWhole(h.get(), PAGE_READONLY, FILE_MAP_READ, size, error);
    if (!view) {
      mapping.result = Win32Failure(error);
      return mapping;
    }
  }
  mapping.map = std::make_unique<ReadMapping>(std::move(h), view, static_cast<std::size_t>(size));
  return mapping;
}

FileResult NativePlatform::ReadInPieces(const std::string& path,
                                        const std::function<void(const char*, std::size_t)>& take) {
  OwnedHandle h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (const FileResult opened = OpenPlainFile(path, FILE_FLAG_SEQUENTIAL_SCAN, h, info); !opened)
    return opened;
  constexpr DWORD kPiece = 1 << 20;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), piece.get(), kPiece, &got, nullptr)) return LastWin32Failure();
    if (got == 0) return FileResult{};
    take(piece.get(), got);
  }
}

NewFileMapping NativePlatform::MapNewFile(const std::string& path, std::uint64_t size) {
  NewFileMapping mapping;
  if (!Mappable(size) || size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    mapping.result = Failed(EFBIG);
    return mapping;
  }
  const ConfinedPath way(path);
  if (!way) {
    mapping.result = way.Failure();
    return mapping;
  }
  DWORD error = ERROR_SUCCESS;
  // Shared with nobody while it is written, as a download is.
  OwnedHandle h = way.Open(GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
  if (!h) {
    mapping.result = Win32Failure(error);
    return mapping;
  }
  // From here on a failure leaves a file that this call made: it goes again, so that the
  // caller finds the name as it was.
  const auto failed = [&](DWORD why) {
    h.reset();
    DeleteFileW(way.name().c_str());
    mapping.result = Win32Failure(why);
    return std::move(mapping);
  };
  void* view = nullptr;
  if (size > 0) {
    // Setting the end takes the space at once: a full disk fails here (ERROR_DISK_FULL,
    // ENOSPC), not while the mapping is written.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()))
      return failed(GetLastError());
    view = MapWhole(h.get(), PAGE_READWRITE, FILE_MAP_WRITE, size, error);
    if (!view) return failed(error);
  }
  mapping.map = std::make_unique<NewMapping>(std::move(h), view, static_cast<std::size_t>(size));
  return mapping;
}

}  // namespace vel
