#pragma once
// One line per answered request on the server's output:
//   <UTC time> <client ip:port> <method> <target> <status> <body bytes sent>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace vel::serve {

struct RequestRecord {
  std::chrono::system_clock::time_point time;
  std::string client;  // ip:port
  std::string method;
  std::string target;  // as requested, query included
  int status = 0;
  std::uint64_t bytes = 0;
};

// The line without its end; control characters and blanks in the target are escaped
// (%XX) so one request is always one line with six fields.
std::string FormatRequestLine(const RequestRecord& record);

// Writes lines from any thread, each flushed at once (the log is often a pipe).
class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}
  void Write(const RequestRecord& record);
  void Note(const std::string& line);

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace vel::serve
