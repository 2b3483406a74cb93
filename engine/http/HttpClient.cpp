/*
 * Runs HTTP requests as a state machine that a backend drives. Start prepares the first request,
 * Sending clears the state of the one before, the backend feeds HeadLine, Body and Tick while data
 * moves, and Ended chooses between stopping, following a redirect and resuming; Finish then hands
 * over the result. Body bytes go to a string or a file descriptor, and for a file they are counted
 * and hashed on the way. An exception thrown by an event is held until the backend has let go of
 * the request, then rethrown by Finish. For several downloads, Batch hands out jobs in list order
 * and stops the later ones after a failure; either the backend runs them together in PerformMany,
 * or ThreadDriver spreads them over threads and brings their events back to the calling thread.
 */
#include "engine/http/HttpClient.h"

#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/http/HttpMessages.h"
#include "engine/http/HttpTransfer.h"
#include "engine/RequestHeaders.h"

namespace vel {

namespace {

// The least time between two work events of a transfer, so that small chunks arriving quickly do
// not each cause one.
constexpr auto kWorkInterval = std::chrono::milliseconds(50);

// Shared by the whole process, not held per client. Start copies stallLimit into the transfer, so
// a change reaches the next run and leaves one under way as it was.
struct ProcessSettings {
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  std::string caFile;
};

ProcessSettings& settings() {
  // Built on first use, so a caller that runs during static initialisation still finds it
  // constructed.
  static ProcessSettings s;
  return s;
}

// ASCII only and independent of the locale, which is what header names, URL schemes and hex digits
// need.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Returns a view into the argument: nothing is copied, and the result lives only as long as the
// caller's buffer.
std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void SetTransferStallLimit(std::chrono::milliseconds limit) { settings().stallLimit = limit; }

std::chrono::milliseconds TransferStallLimit() { return settings().stallLimit; }

void SetTrustedCaFileForTests(const std::string& path) { settings().caFile = path; }

namespace http {

const std::string& TrustedCaFileForTests() { return settings().caFile; }

namespace {

// A transfer that receives less than this within the stall limit is stalled.
constexpr std::uint64_t kStallMinimum = 1024;
// Before the first, second and third resumption of a download.
constexpr std::chrono::milliseconds kResumePauses[kResumeAttempts] = {
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
// A pause before a resumption is slept in slices of this length, so a cancel is noticed soon and
// work events keep coming meanwhile.
constexpr auto kPauseSlice = std::chrono::milliseconds(20);

void SetFailure(HttpResult& result, HttpErrorKind kind, std::string text) {
  result.kind = kind;
  result.reason = std::move(text);
}

std::string CancelledMessage() { return FailureMessage(HttpErrorKind::Cancelled, ""); }

// "bytes <first>-<last>/<total>": false when it is not that shape.
bool ParseContentRange(std::string_view value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
  value = TrimBlanks(TrimLineEnd(value));
  if (!StartsWithNoCase(value, "bytes ")) return false;
  const std::string rest(TrimBlanks(value.substr(6)));
  unsigned long long a = 0, b = 0, t = 0;
  char tail = 0;
  if (std::sscanf(rest.c_str(), "%llu-%llu/%llu%c", &a, &b, &t, &tail) != 3) return false;
  // Both positions are inclusive and count from 0, so the last byte of a 1000-byte file is 999 and
  // b must stay below t.
  if (a > b || b >= t) return false;
  first = a;
  last = b;
  total = t;
  return true;
}

// Sets the file's length and moves the position to its new end. Changing the length leaves the
// position where it was, so without the seek the next write after a cut would land beyond the end
// and leave a gap of zeros.
bool Truncate(int fd, std::uint64_t size) {
#ifdef _WIN32
  if (_chsize_s(fd, static_cast<long long>(size)) != 0) return false;
  return _lseeki64(fd, static_cast<long long>(size), SEEK_SET) >= 0;
#else
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  return ::lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0;
#endif
}

}  // namespace

// Sets where the next run's body goes and clears what a file download left behind, since one
// Transfer serves Get and Download in turn. The string is borrowed and must outlive the run.
void Transfer::ForMemory(std::string* body) {
  sink_ = Sink::Memory;
  body_ = body;
  fd_ = -1;
  check_ = DownloadCheck{};
  resumable_ = false;
  base_ = 0;
  validator_.clear();
}

// Leaves the download not resumable: a failure then ends it at once. Resumable must be called
// after this, because this resets base_ and validator_.
void Transfer::ForFile(int fd, const DownloadCheck& check) {
  sink_ = Sink::File;
  body_ = nullptr;
  fd_ = fd;
  check_ = check;
  resumable_ = false;
  base_ = 0;
  validator_.clear();
}

void Transfer::Resumable(std::uint64_t resumeFrom, const std::string& validator) {
  resumable_ = true;
  // Without a validator nothing tells whether the bytes in the file belong to the server's present
  // version, so the offset is dropped and the download starts from 0.
  base_ = validator.empty() ? 0 : resumeFrom;
  validator_ = validator;
}

// Returns false so that a callback can note its reason and end the transfer in one statement.
// Ended prefers this reason to the backend's, which knows only that a callback stopped it.
bool Transfer::Fail(HttpErrorKind kind, std::string text) {
  failure_ = kind;
  failureText_ = std::move(text);
  return false;
}

// Backends call in from C code (libcurl's callbacks, WinHTTP's loop): no exception may
// pass. One is kept, ends the transfer and travels on after it.
template <typename F>
bool Transfer::Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    // The first exception wins; a later one would hide the cause.
    if (!callbackError_) callbackError_ = std::current_exception();
    return false;
  }
}

// An event; what it throws is kept and ends the transfer.
template <typename F>
bool Transfer::Call(F&& f) {
  // After one event has thrown no further event runs, since the caller's code has already given
  // up.
  if (callbackError_) return false;
  try {
    f();
    return true;
  } catch (...) {
    callbackError_ = std::current_exception();
    return false;
  }
}

bool Transfer::HeadLine(std::string_view line) {
  const auto now = Clock::now();
  lastByte_ = now;
  // A stall window opens with the first bytes after the last one closed and closes once
  // kStallMinimum is reached. With 600 bytes and then 500, the sum of 1100 sets windowBytes_ back
  // to 0, and the next arrival starts a new window. Limits measures the age of an open one.
  if (windowBytes_ == 0) windowStart_ = now;
  windowBytes_ += line.size();
  if (windowBytes_ >= kStallMinimum) windowBytes_ = 0;
  if (Cancelled()) return Fail(HttpErrorKind::Cancelled, CancelledMessage());
  return Guarded([&] { return Header(line); });
}

// Takes one line of the head. A status line starts a fresh Answer even after a finished head, so
// when several heads arrive for one request, such as an interim 1xx before the real one, the last
// counts.
bool Transfer::Header(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    answer_ = Answer{};
    answer_.statusLine = std::string(TrimLineEnd(line));
    // Only the three characters after the first space are parsed: "HTTP/1.1 206 Partial Content"
    // gives 206. Without a space the status stays as Answer sets it.
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos)
      answer_.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return true;
  }
  Answer& a = answer_;
  if (a.headersDone) return true;  // trailers of a chunked body
  if (TrimLineEnd(line).empty()) {
    a.headersDone = true;
    return HeadersDone();
  }
  if (StartsWithNoCase(line, "location:")) {
    a.location = true;
    // The first Location that is not empty is kept; a repeated header does not replace it.
    if (a.locationValue.empty()) a.locationValue = std::string(TrimBlanks(TrimLineEnd(line.substr(9))));
  } else if (StartsWithNoCase(line, "content-length:")) {
    std::string value(TrimBlanks(TrimLineEnd(line.substr(15))));
    char* end = nullptr;
    long long n = std::strtoll(value.c_str(), &end, 10);
    // Taken only when the whole value is a number that is not negative. Otherwise the length stays
    // as it was, and the checks on an announced size do not apply.
    if (!value.empty() && *end == '\0' && n >= 0) a.contentLength = n;
  } else if (StartsWithNoCase(line, "transfer-encoding:")) {
    a.chunked = line.find("chunked") != std::string_view::npos;
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    std::string value = LowerCopy(TrimBlanks(TrimLineEnd(line.substr(17))));
    if (!value.empty() && value != "identity") {
      // Several headers are joined in order, for example "gzip, br", so the message for a refused
      // encoding names them all. "identity" means unchanged bytes and is left out.
      if (!a.contentEncoding.empty()) a.contentEncoding += ", ";
      a.contentEncoding += value;
    }
  } else if (StartsWithNoCase(line, "etag:")) {
    a.etag = std::string(TrimBlanks(TrimLineEnd(line.substr(5))));
  } else if (StartsWithNoCase(line, "last-modified:")) {
    a.lastModified = std::string(TrimBlanks(TrimLineEnd(line.substr(14))));
  } else if (StartsWithNoCase(line, "content-range:")) {
    a.contentRange = std::string(TrimBlanks(TrimLineEnd(line.substr(14))));
  }
  return true;
}

// The head of an answer is complete: decide whether its body is wanted at all.
bool Transfer::HeadersDone() {
  if (!answer_.Success()) return true;  // read on and dropped; see Body
  if (sink_ == Sink::Memory) {
    // Refuses an oversized body before any of it is read. A body without an announced length is
    // caught by the same bound in Keep.
    if (answer_.contentLength > static_cast<std::int64_t>(kMaxGetBytes))
      return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
    if (answer_.contentLength > 0) body_->reserve(static_cast<std::size_t>(answer_.contentLength));
    return true;
  }
  // A 206 counts only when a range was asked for; an unrequested one would be a fragment taken for
  // the file and falls through to the check for 200.
  if (ranged_ && answer_.status == 206) {
    if (!answer_.contentEncoding.empty())
      return Fail(HttpErrorKind::Encoded, EncodedMessage(answer_.contentEncoding));
    return ContinueAt(base_);
  }
  if (answer_.status != 200) return Fail(HttpErrorKind::Status, NotTheFileMessage(answer_.statusLine));
  // Size and hash describe the plain file and the bytes are written as they come, so an encoded
  // body could match neither.
  if (!answer_.contentEncoding.empty())
    return Fail(HttpErrorKind::Encoded, EncodedMessage(answer_.contentEncoding));
  // The whole file: a server that ignored the range, or whose file changed since the
  // validator, starts it over.
  if (base_ > 0 && !StartOver()) return false;
  // Compares the announced length before any byte is written. With a chunked body the length is
  // not known yet, and Keep and CheckDownload do the comparing.
  if (check_.size && !answer_.chunked && answer_.contentLength >= 0 &&
      static_cast<std::uint64_t>(answer_.contentLength) != *check_.size)
    return Fail(HttpErrorKind::SizeMismatch,
                SizeMismatchMessage(*check_.size, static_cast<std::uint64_t>(answer_.contentLength),
                                    SizeSeen::Announced));
  if (!check_.sha256.empty()) {
    std::optional<std::uint64_t> expected = check_.size;
    if (!expected && !answer_.chunked && answer_.contentLength >= 0)
      expected = static_cast<std::uint64_t>(answer_.contentLength);
    // Started anew for a whole file, which also discards what ReadBack or an earlier attempt had
    // hashed.
    hasher_.Start(expected);
  }
  // What a later range request must match: the strong ETag, else the date.
  validator_ = !answer_.etag.empty() && answer_.etag.rfind("W/", 0) != 0 ? answer_.etag : answer_.lastModified;
  // After redirects this is the address that really gave the file; a resumption goes straight
  // there, where the validator belongs.
  keptUrl_ = current_;
  // A total of 0 tells the event that the length is unknown.
  return Begin(answer_.chunked || answer_.contentLength < 0 ? 0 : answer_.contentLength);
}

// A 206 to a range request: only the range asked for, of a file of the expected size.
bool Transfer::ContinueAt(std::uint64_t have) {
  std::uint64_t first = 0, last = 0, total = 0;
  // The range must start where the file ends and run to the last byte. With 500 bytes held of
  // 1000, only "bytes 500-999/1000" passes, and a Content-Length, if given, must be 500. Any other
  // offset would leave a gap or an overlap in the file.
  if (!ParseContentRange(answer_.contentRange, first, last, total) || first != have || last + 1 != total ||
      (answer_.contentLength >= 0 && static_cast<std::uint64_t>(answer_.contentLength) != total - first))
    return Fail(HttpErrorKind::Status,
                NotTheFileMessage(answer_.statusLine + (answer_.contentRange.empty()
                                                            ? std::string()
                                                            : ", Content-Range: " + answer_.contentRange)));
  if (check_.size && total != *check_.size)
    return Fail(HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check_.size, total, SizeSeen::Announced));
  // The hasher is deliberately not started here: it already holds the bytes before base_, from
  // ReadBack or from the attempt that failed, and goes on from them. The begun event does fire
  // again, with the size of the whole file.
  keptUrl_ = current_;
  return Begin(static_cast<std::int64_t>(total));
}

// The file from its first byte again: what is in it goes, the hash starts anew.
bool Transfer::StartOver() {
  if (!Truncate(fd_, 0))
    return Fail(HttpErrorKind::Write, FailureMessage(HttpErrorKind::Write, std::strerror(errno)));
  base_ = 0;
  return true;
}

// The bytes an earlier answer left in the file, hashed, and the file positioned after
// them. False when they cannot be read: the download then starts over.
bool Transfer::ReadBack() {
#ifdef _WIN32
  if (_lseeki64(fd_, 0, SEEK_SET) != 0) return false;
#else
  if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
#endif
  if (!check_.sha256.empty()) hasher_.Start(check_.size);
  std::vector<char> buffer(256 * 1024);
  std::uint64_t left = base_;
  while (left > 0) {
    const auto want = static_cast<unsigned>(std::min<std::uint64_t>(left, buffer.size()));
    const auto got = ::read(fd_, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    // End of file before base_ bytes were read means the file is shorter than the caller said, so
    // there is nothing reliable to continue.
    if (got <= 0) return false;
    if (!check_.sha256.empty()) hasher_.Update(buffer.data(), static_cast<std::size_t>(got));
    left -= static_cast<std::uint64_t>(got);
  }
  // Cuts off whatever lies beyond base_, which was not hashed, and leaves the position where the
  // next byte belongs.
  return Truncate(fd_, base_);
}

bool Transfer::Body(const char* data, std::size_t size) {
  const auto now = Clock::now();
  lastByte_ = now;
  if (windowBytes_ == 0) windowStart_ = now;
  windowBytes_ += size;
  if (windowBytes_ >= kStallMinimum) windowBytes_ = 0;
  if (Cancelled()) return Fail(HttpErrorKind::Cancelled, CancelledMessage());
  // Bodies of redirects and error answers are read to keep the connection usable,
  // and dropped.
  if (!answer_.Success()) return true;
  return Guarded([&] { return Keep(data, size) && MaybeWork(); });
}

// Stores one piece of a wanted body. bytes_ grows only after the piece was stored, so base_ +
// bytes_ is the length of the file that a resumption may count on.
bool Transfer::Keep(const char* data, std::size_t n) {
  if (sink_ == Sink::Memory) {
    if (body_->size() + n > kMaxGetBytes) return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
    // Grown by hand so that the buffer never exceeds the bound either: a fresh string
    // gets exactly the capacity asked for, where reserve may double the old one.
    if (body_->size() + n > body_->capacity()) {
      std::string grown;
      // Doubles the capacity, so that many small pieces do not each copy the body. With 100 bytes
      // held at capacity 100, 50 more ask for 200; near the bound kMaxGetBytes caps it, which is
      // still enough because the sum was checked above.
      grown.reserve(std::min<std::size_t>(kMaxGetBytes, std::max(body_->size() + n, 2 * body_->capacity())));
      grown.append(*body_);
      body_->swap(grown);
    }
    body_->append(data, n);
  } else {
    const std::uint64_t held = base_ + bytes_ + n;
    // Checked before writing, so the file never grows past its listed size even when the server
    // announced no length.
    if (check_.size && held > *check_.size)
      return Fail(HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check_.size, held, SizeSeen::AtLeast));
    // Hashing comes before writing, and a failed write is a failure that Passing does not retry,
    // so a resumption never goes on with a hash that is ahead of the file.
    if (!check_.sha256.empty()) hasher_.Update(data, n);
    if (!WriteAll(data, n)) return false;
  }
  bytes_ += n;
  return true;
}

bool Transfer::Tick() {
  // Also called while no data arrives: the place to notice a stall, and to keep a
  // window that pumps its events in onWork alive meanwhile.
  if (Cancelled()) return Fail(HttpErrorKind::Cancelled, CancelledMessage());
  return Limits() && MaybeWork();
}

// The stall rule (less than kStallMinimum within the stall limit: counted from the
// first byte after the last full KiB, or nothing at all since then) and the total limit.
bool Transfer::Limits() {
  const auto now = Clock::now();
  // started_ is set once per run, so redirects, pauses and resumptions all count towards this
  // limit. A limit of 0 means none.
  if (options_.totalLimit.count() > 0 && now - started_ >= options_.totalLimit)
    return Fail(HttpErrorKind::Stalled, TotalLimitMessage(options_.totalLimit));
  if (now - lastByte_ >= stallLimit_) return Fail(HttpErrorKind::Stalled, StalledMessage(stallLimit_));
  // Example with a limit of 30 s: 200 bytes arrive and the window turns 30 s old. If the last byte
  // came 15 s ago or more, this is reported as silence, otherwise as a trickle.
  if (windowBytes_ > 0 && now - windowStart_ >= stallLimit_) {
    // Bytes came until lately, but too few: a trickle. Gone quiet for most of the
    // limit: silence.
    if (now - lastByte_ >= stallLimit_ / 2) return Fail(HttpErrorKind::Stalled, StalledMessage(stallLimit_));
    return Fail(HttpErrorKind::Stalled, TrickleMessage(stallLimit_, kStallMinimum));
  }
  return true;
}

bool Transfer::WriteAll(const char* data, std::size_t n) {
  while (n > 0) {
    // One write may take fewer bytes than offered, hence the loop. The cap of 1 GiB keeps the
    // count within the unsigned type that write takes on Windows.
    const auto w = ::write(fd_, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail(HttpErrorKind::Write, FailureMessage(HttpErrorKind::Write, std::strerror(errno)));
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Called once an answer is accepted as the file, so the begun event never reports an error page or
// a redirect. begun_ stays set through resumptions, which keeps work events coming during the
// pauses.
bool Transfer::Begin(std::int64_t total) {
  begun_ = true;
  lastWork_ = Clock::now();
  if (!events_.begun) return true;
  return Call([&] { events_.begun(total, validator_); });
}

bool Transfer::MaybeWork() {
  if (!begun_) return true;
  auto now = Clock::now();
  if (now - lastWork_ < kWorkInterval) return true;
  // Set before the event runs, so the interval counts from the event's start.
  lastWork_ = now;
  if (!events_.work) return true;
  // Reports what the file holds in total, including bytes from earlier attempts, not just those of
  // this request.
  return Call([&] { events_.work(static_cast<std::int64_t>(base_ + bytes_)); });
}

// The end of a successful answer: is it what the download was to be?
void Transfer::CheckDownload() {
  const std::uint64_t held = base_ + bytes_;
  // Too many bytes were already stopped in Keep, so for a body that ended normally this finds a
  // file that is too short. The size is compared first because it explains more than a wrong hash.
  if (check_.size && held != *check_.size)
    return SetFailure(result_, HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check_.size, held, SizeSeen::Received));
  if (!check_.sha256.empty()) {
    const std::string got = hasher_.FinishHex();
    const std::string want = LowerCopy(check_.sha256);
    if (got != want) return SetFailure(result_, HttpErrorKind::HashMismatch, HashMismatchMessage(want, got));
  }
}

// Whether a failed request of a resumable download is worth another: the link or the
// server failed, and there is a validator that says what the file's bytes so far are.
bool Transfer::Passing(const Outcome& outcome) const {
  // The validator comes from the caller or from an accepted answer. A new download whose first
  // request never got one is therefore not tried again.
  if (!resumable_ || validator_.empty() || attempts_ >= kResumeAttempts || Cancelled()) return false;
  switch (outcome.kind) {
    case HttpErrorKind::CutShort:
    case HttpErrorKind::ConnectionLost:
    case HttpErrorKind::Stalled:
    case HttpErrorKind::Refused:
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::HostNotFound: return true;
    // A server error such as 503 may pass; a 404 or a failed check would only repeat itself.
    case HttpErrorKind::Status: return answer_.status >= 500 && answer_.status <= 599;
    default: return false;
  }
}

void Transfer::Prepare(const std::string& url, bool ranged) {
  current_ = url;
  ranged_ = ranged;
  request_.url = url;
  request_.headers = RequestHeaders(url);
  if (ranged) {
    // Asks for everything from base_ on: with 500 bytes held, "bytes=500-". If-Range makes the
    // server send the whole file with a 200 when the validator no longer matches, and HeadersDone
    // then starts over.
    request_.headers.push_back("Range: bytes=" + std::to_string(base_) + "-");
    request_.headers.push_back("If-Range: " + validator_);
  }
}

// Resets what belongs to a whole run; Sending resets what belongs to one request. The sink must
// have been set before. When this already returns done, no request may be sent and the caller goes
// straight to Finish.
Transfer::Next Transfer::Start(const std::string& url, const HttpOptions& options) {
  options_ = options;
  result_ = HttpResult{};
  callbackError_ = nullptr;
  begun_ = false;
  redirects_ = 0;
  attempts_ = 0;
  keptUrl_ = url;
  stallLimit_ = settings().stallLimit;
  started_ = Clock::now();
  answer_ = Answer{};
  bytes_ = 0;
  if (Cancelled()) {
    SetFailure(result_, HttpErrorKind::Cancelled, CancelledMessage());
    return Done();
  }
  // A file that already has the listed size leaves no range to ask for: with 1000 of 1000 bytes,
  // "bytes=1000-" could not be satisfied. It is fetched again from the start, as is one that
  // cannot be read back.
  if (sink_ == Sink::File && base_ > 0 && ((check_.size && base_ >= *check_.size) || !ReadBack())) {
    validator_.clear();
    base_ = 0;
    if (!Truncate(fd_, 0)) {
      SetFailure(result_, HttpErrorKind::Write, FailureMessage(HttpErrorKind::Write, std::strerror(errno)));
      return Done();
    }
  }
  Prepare(url, base_ > 0);
  return Next{false, {}};
}

// Must run before each request, or the last answer's status, failure and byte count would be taken
// for the new one's. The silence limit starts here too, so the time spent connecting counts
// towards it.
void Transfer::Sending() {
  answer_ = Answer{};
  bytes_ = 0;
  failure_ = HttpErrorKind::None;
  failureText_.clear();
  lastByte_ = Clock::now();
  windowBytes_ = 0;
  if (sink_ == Sink::Memory) body_->clear();
}

Transfer::Next Transfer::Ended(const Outcome& outcome, const std::function<std::string()>& redirectTarget) {
  // An event threw: no retry or redirect, since Finish will rethrow.
  if (callbackError_) return Done();
  // What the file holds now, for the result and for a range request.
  const std::uint64_t kept = KeepsBody() ? bytes_ : 0;
  result_.status = answer_.status;
  result_.statusLine = answer_.statusLine;
  result_.bytes = base_ + kept;
  // Like the other outcomes it tests true for success, so "!failed" below means that something did
  // fail.
  Outcome failed;
  // The transfer's own reason comes first, then the backend's, then a 5xx status, which is made a
  // failure here so that Passing can retry it. Other statuses go on to the redirect handling
  // below.
  if (failure_ != HttpErrorKind::None) failed = Outcome{failure_, failureText_};
  else if (!outcome) failed = outcome;
  else if (answer_.status >= 500 && answer_.status <= 599) failed = Outcome{HttpErrorKind::Status, answer_.statusLine};
  // Whatever ended a request that was cancelled, the cancel is the reason; an answer
  // that arrived whole stays.
  if (Cancelled() && (!failed || !answer_.Success())) failed = Outcome{HttpErrorKind::Cancelled, CancelledMessage()};
  if (!failed) {
    if (Passing(failed)) {
      // Go on from what the file holds, where the kept answer came from.
      base_ += kept;
      ++attempts_;
      // Example: 700 bytes of 1000 arrive and the link drops, so base_ becomes 700 and the rest is
      // requested. Had all 1000 arrived, a range request would have nothing to ask for, and the
      // file is checked as it stands.
      if (check_.size && base_ == *check_.size) {
        // Everything arrived before the connection failed.
        bytes_ = 0;
        // Clears the failed request's values so that only the checks decide the result.
        result_ = HttpResult{};
        result_.status = answer_.status;
        result_.statusLine = answer_.statusLine;
        result_.bytes = base_;
        CheckDownload();
        return Done();
      }
      const std::uint64_t from = base_;
      const int attempt = attempts_;
      if (events_.resuming && !Call([&] { events_.resuming(from, attempt, failed.reason); })) return Done();
      Prepare(keptUrl_, true);
      // The resumption is a new chain from keptUrl_ and gets the full number of redirects again.
      redirects_ = 0;
      bytes_ = 0;
      // attempts_ was raised above and Passing keeps it from exceeding kResumeAttempts, so the
      // index runs from 0 to the last entry: the first resumption waits 500 ms.
      return Next{false, kResumePauses[attempts_ - 1]};
    }
    SetFailure(result_, failed.kind, failed.reason);
    return Done();
  }
  if (answer_.Success()) {
    if (sink_ == Sink::File) CheckDownload();
    return Done();
  }
  if (!options_.followRedirects || !answer_.Redirect()) {
    SetFailure(result_, HttpErrorKind::Status, answer_.statusLine);
    return Done();
  }
  // Compared before counting up: with a maximum of 5, five redirects are followed and the sixth
  // redirect answer fails.
  if (redirects_ == options_.maxRedirects) {
    result_.redirectLimit = true;
    SetFailure(result_, HttpErrorKind::TooManyRedirects, TooManyRedirectsMessage(options_.maxRedirects));
    return Done();
  }
  // The backend resolves the target, so a relative Location arrives here as a full address. An
  // empty one cannot be followed, and the redirect status becomes the failure.
  const std::string next = redirectTarget ? redirectTarget() : std::string();
  if (next.empty()) {
    SetFailure(result_, HttpErrorKind::Status, answer_.statusLine);
    return Done();
  }
  // What came encrypted must not go on in the clear.
  if (StartsWithNoCase(current_, "https://") && !StartsWithNoCase(next, "https://")) {
    SetFailure(result_, HttpErrorKind::InsecureRedirect, InsecureRedirectMessage(next));
    return Done();
  }
  ++redirects_;
  // The range headers go along with the redirect, otherwise a resumed download would get the whole
  // file from the final server.
  Prepare(next, ranged_);
  return Next{false, {}};
}

// Ends a transfer that is waiting in a pause, with no request under way. Sending first clears the
// state of the failed request; the Cancelled outcome is not one that Passing retries, so Ended
// always returns done.
Transfer::Next Transfer::Abandon() {
  Sending();
  return Ended(Outcome{HttpErrorKind::Cancelled, CancelledMessage()}, nullptr);
}

HttpResult Transfer::Finish() {
  // A failed Get leaves no partial body behind.
  if (!result_ && sink_ == Sink::Memory) body_->clear();
  if (sink_ == Sink::File) result_.validator = validator_;
  // A last report outside the interval, so the receiver learns the final count. It comes before
  // the rethrow, so an exception from it travels on as well.
  if (begun_ && events_.work) Call([&] { events_.work(static_cast<std::int64_t>(base_ + bytes_)); });
  if (callbackError_) std::rethrow_exception(callbackError_);
  return result_;
}

HttpResult Transfer::Run(const std::string& url, const HttpOptions& options, Backend& backend) {
  if (sink_ == Sink::File) backend.PrepareFile(fd_);
  Next next = Start(url, options);
  while (!next.done) {
    if (next.pause.count() > 0) {
      const auto until = Clock::now() + next.pause;
      while (!Cancelled() && Clock::now() < until) {
        std::this_thread::sleep_for(std::min<Clock::duration>(kPauseSlice, until - Clock::now()));
        // The empty call does nothing but report whether an earlier event has thrown.
        if (!Call([] {}) || !MaybeWork()) break;
      }
      if (Cancelled() || callbackError_) {
        // Makes next done, so the loop ends and Finish reports the cancel or rethrows the
        // exception.
        next = Abandon();
        continue;
      }
    }
    Sending();
    const Outcome outcome = backend.Perform(request_.url, request_.headers, *this);
    next = Ended(outcome, [&] { return backend.RedirectTarget(current_, answer_); });
  }
  return Finish();
}

Batch::Batch(std::vector<DownloadJob>& jobs, const DownloadEvents& events, const HttpOptions& options,
             const std::atomic<bool>& cancelled)
    : jobs_(jobs), events_(events), options_(options), cancelled_(cancelled), results_(jobs.size()),
      ended_(jobs.size(), false), stopFrom_(jobs.size()) {
  // Each transfer gets its job's sink and events that add the job's index. The events capture
  // this, so the Batch must stay in place while they can fire. An event the caller left empty
  // stays empty and costs nothing.
  transfers_.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto transfer = std::make_unique<Transfer>(cancelled);
    transfer->ForFile(jobs[i].fd, jobs[i].check);
    transfer->Resumable(jobs[i].resumeFrom, jobs[i].validator);
    TransferEvents own;
    if (events.begun) own.begun = [this, i](std::int64_t total, const std::string& v) { events_.begun(i, total, v); };
    if (events.work) own.work = [this, i](std::int64_t received) { events_.work(i, received); };
    if (events.resuming)
      own.resuming = [this, i](std::uint64_t from, int attempt, const std::string& reason) {
        events_.resuming(i, from, attempt, reason);
      };
    transfer->SetEvents(std::move(own));
    transfers_.push_back(std::move(transfer));
  }
}

// Hands out jobs in list order. A job handed out counts as running until Finished is called for
// it, and AllDone stays false until then.
bool Batch::StartNext(std::size_t& job) {
  if (next_ >= stopFrom_ || cancelled_) return false;
  job = next_++;
  ++running_;
  if (events_.started) events_.started(job);
  return true;
}

void Batch::Finished(std::size_t job, HttpResult result) {
  --running_;
  ++done_;
  ended_[job] = true;
  // Jobs before the failed one carry on. Example: jobs 0 to 5 are started and 3 fails, so 4 and 5
  // are told to stop and stopFrom_ becomes 4. When those two then end as failures themselves, 4 +
  // 1 is not below 4 and nothing changes; a later failure of job 1 would lower it to 2.
  if (!result && job + 1 < stopFrom_) {
    for (std::size_t later = job + 1; later < next_; ++later) transfers_[later]->Stop();
    stopFrom_ = job + 1;
  }
  results_[job] = std::move(result);
  if (events_.finished) events_.finished(job, results_[job]);
}

void Batch::StopAll() {
  stopFrom_ = 0;
  for (auto& transfer : transfers_) transfer->Stop();
}

// The cancel flag counts as the end of the list, because StartNext hands out nothing more once it
// is set.
bool Batch::AllDone() const { return running_ == 0 && (next_ >= stopFrom_ || cancelled_); }

std::vector<HttpResult> Batch::TakeResults() {
  // Jobs that never ran or never ended would otherwise show an empty result that reads as success.
  // The results are moved out, so this works once.
  for (std::size_t job = 0; job < results_.size(); ++job)
    if (!ended_[job]) SetFailure(results_[job], HttpErrorKind::Cancelled, CancelledMessage());
  return std::move(results_);
}

}  // namespace http

namespace {

// DownloadMany for a backend that sends one request at a time: kParallelDownloads
// threads, each with a backend of its own. Their transfers' events come back through a
// queue that the calling thread empties, so events run there, one at a time.
class ThreadDriver {
 public:
  ThreadDriver(http::Batch& batch, std::vector<std::unique_ptr<http::Transfer::Backend>>& backends)
      : batch_(batch), backends_(backends) {}

  void Run() {
    std::vector<std::thread> threads;
    threads.reserve(backends_.size());
    for (std::size_t w = 0; w < backends_.size(); ++w) threads.emplace_back([this, w] { Work(w); });
    std::exception_ptr error;
    try {
      Drive();
    } catch (...) {
      // The exception waits until the threads are joined: destroying a joinable std::thread ends
      // the program, and the workers still use batch_ and the queues.
      error = std::current_exception();
      batch_.StopAll();
    }
    {
      // Set under the lock so that a worker between its test and its wait cannot miss the change.
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads) t.join();
    if (error) std::rethrow_exception(error);
  }

 private:
  // What a worker reports. value is the total for Begun, the bytes received for Work and the
  // offset for Resuming; text is the validator or the reason.
  struct Event {
    enum class What { Begun, Work, Resuming, Finished } what;
    std::size_t job = 0;
    std::int64_t value = 0;
    int attempt = 0;
    std::string text;
    HttpResult result;
    std::exception_ptr error;
  };

  void Post(Event event) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(event));
    }
    // Workers and the calling thread wait on the same condition, so waking only one might wake the
    // wrong side.
    changed_.notify_all();
  }

  // The calling thread: starts jobs in order as threads are free, and runs the events.
  void Drive() {
    std::size_t inFlight = 0;
    for (;;) {
      std::size_t job = 0;
      while (inFlight < backends_.size() && batch_.StartNext(job)) {
        ++inFlight;
        {
          std::lock_guard<std::mutex> lock(mu_);
          todo_.push_back(job);
        }
        changed_.notify_all();
      }
      // If this is false, a job is in flight, and each job ends by posting Finished, so the wait
      // below does end.
      if (batch_.AllDone()) return;
      std::deque<Event> ready;
      {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&] { return !events_.empty(); });
        // Takes the whole queue at once so that the events run without the lock and workers can
        // post meanwhile.
        ready.swap(events_);
      }
      for (Event& e : ready) {
        const DownloadEvents& events = batch_.Events();
        switch (e.what) {
          case Event::What::Begun: events.begun(e.job, e.value, e.text); break;
          case Event::What::Work: events.work(e.job, e.value); break;
          case Event::What::Resuming:
            events.resuming(e.job, static_cast<std::uint64_t>(e.value), e.attempt, e.text);
            break;
          case Event::What::Finished:
            --inFlight;
            // The worker's exception continues on the calling thread; Run catches it, stops the
            // other transfers and joins.
            if (e.error) std::rethrow_exception(e.error);
            batch_.Finished(e.job, std::move(e.result));
            break;
        }
      }
    }
  }

  // A worker: takes jobs and runs each on its own backend.
  void Work(std::size_t worker) {
    for (;;) {
      std::size_t job = 0;
      {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&] { return closing_ || !todo_.empty(); });
        // Closing alone does not end a worker: jobs still queued are taken first.
        if (todo_.empty()) return;
        job = todo_.front();
        todo_.pop_front();
      }
      http::Transfer& transfer = batch_.At(job);
      const DownloadEvents& events = batch_.Events();
      http::TransferEvents own;
      if (events.begun)
        own.begun = [this, job](std::int64_t total, const std::string& v) {
          Post(Event{Event::What::Begun, job, total, 0, v, {}, nullptr});
        };
      if (events.work)
        own.work = [this, job](std::int64_t received) {
          Post(Event{Event::What::Work, job, received, 0, {}, {}, nullptr});
        };
      if (events.resuming)
        own.resuming = [this, job](std::uint64_t from, int attempt, const std::string& reason) {
          Post(Event{Event::What::Resuming, job, static_cast<std::int64_t>(from), attempt, reason, {}, nullptr});
        };
      // Replaces the events Batch installed, which would call the user's functions directly from
      // this thread.
      transfer.SetEvents(std::move(own));
      Event done{Event::What::Finished, job, 0, 0, {}, {}, nullptr};
      try {
        done.result = transfer.Run(batch_.Job(job).url, batch_.Options(), *backends_[worker]);
      } catch (...) {
        done.error = std::current_exception();
      }
      // Posted last, after all other events of the job, and also when Run threw; without it the
      // calling thread would wait forever.
      Post(std::move(done));
    }
  }

  http::Batch& batch_;
  std::vector<std::unique_ptr<http::Transfer::Backend>>& backends_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::size_t> todo_;
  std::deque<Event> events_;
  bool closing_ = false;
};

}  // namespace

struct HttpClient::Impl {
  HttpOptions options;
  // Declared before transfer, which is constructed with a reference to it. Nothing in Impl sets it
  // back, so a cancelled client stays cancelled.
  std::atomic<bool> cancelled{false};
  http::Transfer transfer;
  std::unique_ptr<http::Transfer::Backend> backend;
  // DownloadMany's own backends, where the main one cannot run several transfers.
  std::mutex workersMu;
  std::vector<std::unique_ptr<http::Transfer::Backend>> workers;

  Impl(HttpClient& owner, HttpOptions opts)
      : options(opts), transfer(cancelled), backend(http::MakeBackend(opts)) {
    http::TransferEvents events;
    events.begun = [&owner](std::int64_t total, const std::string&) {
      // Looked up when the event fires, so the owner's callbacks may be set or changed after
      // construction.
      if (owner.onWorkBegin) owner.onWorkBegin(total);
    };
    events.work = [&owner](std::int64_t received) {
      if (owner.onWork) owner.onWork(received);
    };
    transfer.SetEvents(std::move(events));
  }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(*this, options)) {}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Get(const std::string& url, std::string& body) {
  impl_->transfer.ForMemory(&body);
  return impl_->transfer.Run(url, impl_->options, *impl_->backend);
}

HttpResult HttpClient::Download(const std::string& url, int fd, const DownloadCheck& check) {
  impl_->transfer.ForFile(fd, check);
  return impl_->transfer.Run(url, impl_->options, *impl_->backend);
}

std::vector<HttpResult> HttpClient::DownloadMany(std::vector<DownloadJob>& jobs, const DownloadEvents& events) {
  http::Batch batch(jobs, events, impl_->options, impl_->cancelled);
  // False means this backend cannot run a batch, and no job has been started yet.
  if (!impl_->backend->PerformMany(batch)) {
    {
      std::lock_guard<std::mutex> lock(impl_->workersMu);
      // Never more workers than jobs: three downloads need three. They are kept for later calls,
      // which add only what is lacking. The lock is for Cancel, which may walk the list from
      // another thread.
      while (impl_->workers.size() < static_cast<std::size_t>(kParallelDownloads) &&
             impl_->workers.size() < jobs.size())
        impl_->workers.push_back(http::MakeBackend(impl_->options));
    }
    ThreadDriver(batch, impl_->workers).Run();
  }
  return batch.TakeResults();
}

void HttpClient::Cancel() {
  // The flag is set before the wakes, so a wait that ends because of one already sees it.
  impl_->cancelled = true;
  impl_->backend->Wake();
  std::lock_guard<std::mutex> lock(impl_->workersMu);
  for (auto& worker : impl_->workers) worker->Wake();
}

}  // namespace vel
