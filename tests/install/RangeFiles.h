#pragma once
// Files served as a real web server serves them, for tests of downloads that are cut off
// and continued: each answer carries an ETag, a "Range: bytes=N-" is answered with 206
// and the rest of the file when If-Range names that ETag (or is absent). It counts the
// body bytes it sends and keeps every request's Range header, and it can cut the first
// answer for each file after a share of its body (the connection closes early), as a
// dropped link does.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace vel::test {

class RangeFiles {
 public:
  // Answers every request of server that has no route of its own.
  explicit RangeFiles(LoopbackServer& server);

  // Serves content at path (as "/name") with etag (quoted, as sent).
  void Add(const std::string& path, std::string content, std::string etag = "\"v1\"");
  // From now on the first answer for each file ends after this share of what it would
  // send (0: never cut).
  void CutFirstAnswersAt(double share);
  // From now on every body is sent in this many pieces, pause apart (1: at once).
  void Pace(int pieces, std::chrono::milliseconds pause);

  struct Seen {
    std::string path;
    std::string range;  // the Range header; "" when none
  };
  std::vector<Seen> Requests() const;
  std::uint64_t BodyBytesSent() const;
  void ResetCounts();

 private:
  Reply Answer(const RecordedRequest& request);

  struct File {
    std::string content;
    std::string etag;
    bool cut = false;  // its first answer was cut already
  };
  mutable std::mutex mu_;
  std::map<std::string, File> files_;
  double cutShare_ = 0;
  int pieces_ = 1;
  std::chrono::milliseconds pause_{0};
  std::vector<Seen> seen_;
  std::uint64_t sent_ = 0;
};

}  // namespace vel::test
