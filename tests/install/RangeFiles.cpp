/*
 * Answers HTTP requests from contents held in memory: Add stores them by path, and Answer builds a
 * whole, partial or error reply. The settings for cutting and pacing are read anew for each
 * request, so a test can change them between two downloads. One mutex guards them together with
 * the files and the counters.
 */
#include "RangeFiles.h"

#include <cstdlib>

namespace vel::test {

RangeFiles::RangeFiles(LoopbackServer& server) {
  server.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
}

void RangeFiles::Add(const std::string& path, std::string content, std::string etag) {
  std::lock_guard<std::mutex> lock(mu_);
  files_[path] = File{std::move(content), std::move(etag), false};
}

void RangeFiles::CutFirstAnswersAt(double share) {
  std::lock_guard<std::mutex> lock(mu_);
  cutShare_ = share;
}

void RangeFiles::Pace(int pieces, std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(mu_);
  pieces_ = pieces < 1 ? 1 : pieces;
  pause_ = pause;
}

std::vector<RangeFiles::Seen> RangeFiles::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

std::uint64_t RangeFiles::BodyBytesSent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_;
}

void RangeFiles::ResetCounts() {
  std::lock_guard<std::mutex> lock(mu_);
  seen_.clear();
  sent_ = 0;
}

Reply RangeFiles::Answer(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string range = request.Header("Range");
  seen_.push_back(Seen{request.path, range});
  const auto found = files_.find(request.path);
  if (found == files_.end()) return Reply::Status(404, "nicht da");
  File& file = found->second;
  const std::uint64_t size = file.content.size();
  std::uint64_t from = 0;
  const std::string ifRange = request.Header("If-Range");
  // An empty header fails the first test, so back() is not called on it. Another form than
  // "bytes=N-", or an If-Range that differs from the ETag, leaves from at 0 and the whole file is
  // sent.
  if (range.rfind("bytes=", 0) == 0 && range.back() == '-' && (ifRange.empty() || ifRange == file.etag))
    from = std::strtoull(range.c_str() + 6, nullptr, 10);
  if (from >= size && from > 0) return Reply::Status(416);
  std::string head;
  if (from > 0) {
    head = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(size - from) +
           "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
           std::to_string(size) + "\r\n";
  } else {
    head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
  }
  head += "ETag: " + file.etag + "\r\nAccept-Ranges: bytes\r\n\r\n";
  std::uint64_t length = size - from;
  const bool cut = cutShare_ > 0 && !file.cut;
  // Content-Length still announces the uncut length: with 1000 bytes and a share of 0.5, 500 are
  // sent before the close, and the client can tell that the rest is missing.
  if (cut) {
    file.cut = true;
    length = static_cast<std::uint64_t>(static_cast<double>(length) * cutShare_);
  }
  sent_ += length;
  const std::string body = file.content.substr(from, length);
  if (pieces_ == 1) return Reply::Raw(head + body, cut);
  Reply reply;
  reply.head = head;
  // Rounded up: 10 bytes in 4 pieces go as 3, 3, 3 and 1.
  const std::size_t step = (body.size() + pieces_ - 1) / pieces_;
  for (std::size_t at = 0; at < body.size(); at += step) reply.trickle.push_back(body.substr(at, step));
  reply.pause = pause_;
  reply.close = cut;
  return reply;
}

}  // namespace vel::test
