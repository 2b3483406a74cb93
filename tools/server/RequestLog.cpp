/*
 * Writes one line per request with space-separated fields: time, client, method, target, status
 * and bytes. The text fields are escaped so that none can add a field or a line.
 */
#include "tools/server/RequestLog.h"

#include <cstdio>
#include <ctime>

namespace vel::serve {

namespace {

std::string FormatTime(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  // 1500 ms after the epoch gives second 1 and ".500Z".
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms.count() % 1000));
  return std::string(text, n) + millis;
}

std::string Escaped(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // A space becomes %20 and a line feed %0A. A '%' already in the text stays as it is.
    if (c <= 0x20 || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  // An empty field would shift the ones after it.
  return out.empty() ? "-" : out;
}

}  // namespace

std::string FormatRequestLine(const RequestRecord& record) {
  return FormatTime(record.time) + " " + Escaped(record.client) + " " + Escaped(record.method) +
         " " + Escaped(record.target) + " " + std::to_string(record.status) + " " +
         std::to_string(record.bytes);
}

void RequestLog::Write(const RequestRecord& record) { Note(FormatRequestLine(record)); }

void RequestLog::Note(const std::string& line) {
  // Held through the flush, so lines from several threads never mix.
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << line << '\n';
  out_.flush();
}

}  // namespace vel::serve
