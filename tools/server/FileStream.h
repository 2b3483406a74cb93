#pragma once
// Answers a request with a file's content, read in large chunks while it is sent, so
// a file of any size costs the server one chunk of memory per download.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
struct Response;
}

namespace vel::serve {

inline constexpr std::size_t kChunkSize = 1 << 20;

// Sets res to stream path (Content-Length from the file's size; ranges are served by
// the library from the same provider). sent, when given, counts the bytes handed to
// the connection. False when the file cannot be opened.
bool StreamFile(const std::string& path, const std::string& contentType, httplib::Response& res,
                std::shared_ptr<std::atomic<std::uint64_t>> sent = nullptr);

}  // namespace vel::serve
