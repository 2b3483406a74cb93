// Files mapped into memory on POSIX (Platform::MapForReading, Platform::MapNewFile), and
// read through once (Platform::ReadInPieces).
// Both reach their path without following a link (NoFollowPath.h), as the other file
// operations of an installation run do; taking space ahead and starting the write-back
// are Linux calls (LinuxOnly.h).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/posix/LinuxOnly.h"
#include "platform/posix/NoFollowPath.h"
#include "platform/posix/UniqueFd.h"

namespace vel {

namespace {

// What an empty mapping points to: never written (its size is 0), but a valid address
// for the callers' memcmp and memcpy of 0 bytes.
char emptyBytes[1] = {0};

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

// A size that a mapping and the file offsets can both hold.
bool Mappable(std::uint64_t size) {
  return size <= std::numeric_limits<std::size_t>::max() &&
         size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

// Opens the regular file at path for reading, without following a link in its last
// component; st receives what fstat says of it. O_NONBLOCK: a pipe planted under the name
// must not hold the open until a writer comes.
FileResult OpenPlainFile(const std::string& path, UniqueFd& fd, struct stat& st) {
  fd = UniqueFd(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &st) != 0) return Failed(errno);
  if (!S_ISREG(st.st_mode)) return Failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return FileResult{};
}

class ReadMapping : public MappedFile {
 public:
  ReadMapping(void* data, std::size_t size) : data_(data), size_(size) {}
  ~ReadMapping() override {
    if (size_ > 0) ::munmap(data_, size_);
  }
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  const char* Data() const override { return size_ > 0 ? static_cast<const char*>(data_) : emptyBytes; }
  std::size_t Size() const override { return size_; }

 private:
  void* data_;
  std::size_t size_;
};

class NewMapping : public MappedNewFile {
 public:
  NewMapping(UniqueFd fd, void* data, std::size_t size)
      : fd_(std::move(fd)), data_(data), size_(size) {}
  ~NewMapping() override { Unmap(); }  // the descriptor closes with fd_
  NewMapping(const NewMapping&) = delete;
  NewMapping& operator=(const NewMapping&) = delete;

  char* Data() override { return data_ ? static_cast<char*>(data_) : emptyBytes; }
  std::size_t Size() const override { return size_; }

  FileResult Finish() override {
    if (!fd_) return Failed(EBADF);  // finished before
    // munmap hands the written pages to the page cache as dirty; it writes nothing itself.
    if (!Unmap()) {
      const int error = errno;
      fd_.reset();
      return Failed(error);
    }
    StartWritingBack(fd_.get());
    if (!fd_.close()) return Failed(errno);
    return FileResult{};
  }

 private:
  bool Unmap() {
    void* data = std::exchange(data_, nullptr);
    return data == nullptr || ::munmap(data, size_) == 0;
  }

  UniqueFd fd_;
  void* data_;
  std::size_t size_;
};

}  // namespace

FileMapping NativePlatform::MapForReading(const std::string& path) {
  FileMapping mapping;
  UniqueFd fd;
  struct stat st {};
  mapping.result = OpenPlainFile(path, fd, st);
  if (!mapping.result) return mapping;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (!Mappable(size)) {
    mapping.result = Failed(EFBIG);
    return mapping;
  }
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) {
      mapping.result = Failed(errno);
      return mapping;
    }
    // The reader goes through all of it: have the kernel read ahead rather than fault
    // one page at a time. Advice only; its failure changes nothing.
    ::posix_madvise(data, static_cast<std::size_t>(size), POSIX_MADV_WILLNEED);
  }
  // The mapping holds the file; the descriptor closes with fd.
  mapping.map = std::make_unique<ReadMapping>(data, static_cast<std::size_t>(size));
  return mapping;
}

FileResult NativePlatform::ReadInPieces(const std::string& path,
                                        const std::function<void(const char*, std::size_t)>& take) {
  UniqueFd fd;
  struct stat st {};
  if (const FileResult opened = OpenPlainFile(path, fd, st); !opened) return opened;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Small enough to stay in the processor's cache while the reader goes through it:
  // hashing a copy from there beats a mapping, whose page faults cost more than the copy.
  constexpr std::size_t kPiece = 1 << 20;
  std::unique_ptr<char[]> piece(new char[kPiece]);
  for (;;) {
    const ssize_t got = ::read(fd.get(), piece.get(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(errno);
    if (got == 0) return FileResult{};
    take(piece.get(), static_cast<std::size_t>(got));
  }
}

NewFileMapping NativePlatform::MapNewFile(const std::string& path, std::uint64_t size) {
  NewFileMapping mapping;
  if (!Mappable(size)) {
    mapping.result = Failed(EFBIG);
    return mapping;
  }
  UniqueFd fd(OpenNoFollow(path, O_RDWR | O_CREAT | O_EXCL, 0600));
  if (!fd) {
    mapping.result = Failed(errno);
    return mapping;
  }
  // From here on a failure leaves a file that this call made: it goes again, so that the
  // caller finds the name as it was.
  const auto failed = [&](int error) {
    fd.reset();
    NativePlatform::RemoveFile(path);
    mapping.result = Failed(error);
    return std::move(mapping);
  };
  if (size > 0) {
    // Space taken now fails here with ENOSPC, not later as a fault while writing into
    // the mapping; where the file system cannot take it ahead, the file only grows.
    int error = ReserveFileSpace(fd.get(), size);
    if (error == EOPNOTSUPP || error == EINVAL)
      error = ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 ? 0 : errno;
    if (error != 0) return failed(error);
  }
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                  fd.get(), 0);
    if (data == MAP_FAILED) return failed(errno);
  }
  mapping.map = std::make_unique<NewMapping>(std::move(fd), data, static_cast<std::size_t>(size));
  return mapping;
}

}  // namespace vel
