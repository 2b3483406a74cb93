/*
 * Serves a regular file through a content provider that the library calls repeatedly while it
 * sends the answer. The open descriptor, the buffer and the counter live in one shared object
 * captured by that provider, so they outlast StreamFile and are released with the provider.
 */
#include "tools/server/FileStream.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace vel::serve {

namespace {

struct OpenFile {
  UniqueFd fd;
  std::vector<char> buffer;  // allocated on the first read: HEAD never reads
  std::shared_ptr<std::atomic<std::uint64_t>> sent;
};

// Fills buf from offset; false on a read error or when the file got shorter.
bool ReadAt(int fd, char* buf, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buf + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size taken at the start, so the promised length can no
    // longer be met.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool StreamFile(const std::string& path, const std::string& contentType, httplib::Response& res,
                std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  auto file = std::make_shared<OpenFile>();
  file->fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read later. On
  // false, res is still unchanged.
  if (!file->fd || fstat(file->fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file->sent = std::move(sent);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) {
    res.set_content("", contentType);
    return true;
  }
  posix_fadvise(file->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  res.set_content_provider(
      static_cast<std::size_t>(size), contentType,
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (file->buffer.empty()) file->buffer.resize(kChunkSize);
        // A file of 2.5 MiB goes out in pieces of 1, 1 and 0.5 MiB.
        const std::size_t n = std::min(length, file->buffer.size());
        if (!ReadAt(file->fd.get(), file->buffer.data(), n, offset)) return false;
        if (!sink.write(file->buffer.data(), n)) return false;
        // Counted only after the sink took the piece, so a failed write adds nothing.
        if (file->sent) *file->sent += n;
        return true;
      });
  return true;
}

}  // namespace vel::serve
