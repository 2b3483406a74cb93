#include "engine/http/HttpClient.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/http/HttpMessages.h"
#include "engine/http/HttpTransfer.h"
#include "engine/RequestHeaders.h"

namespace vel {

namespace {

constexpr auto kWorkInterval = std::chrono::milliseconds(50);

struct ProcessSettings {
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  std::string caFile;
};

ProcessSettings& settings() {
  static ProcessSettings s;
  return s;
}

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

void Transfer::ForMemory(std::string* body) {
  sink_ = Sink::Memory;
  body_ = body;
  fd_ = -1;
  check_ = DownloadCheck{};
}

void Transfer::ForFile(int fd, const DownloadCheck& check) {
  sink_ = Sink::File;
  body_ = nullptr;
  fd_ = fd;
  check_ = check;
}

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
    if (!callbackError_) callbackError_ = std::current_exception();
    return false;
  }
}

bool Transfer::HeadLine(std::string_view line) {
  lastByte_ = Clock::now();
  return Guarded([&] { return Header(line); });
}

bool Transfer::Header(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    answer_ = Answer{};
    answer_.statusLine = std::string(TrimLineEnd(line));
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
    if (a.locationValue.empty()) a.locationValue = std::string(TrimBlanks(TrimLineEnd(line.substr(9))));
  } else if (StartsWithNoCase(line, "content-length:")) {
    std::string value(TrimBlanks(TrimLineEnd(line.substr(15))));
    char* end = nullptr;
    long long n = std::strtoll(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0' && n >= 0) a.contentLength = n;
  } else if (StartsWithNoCase(line, "transfer-encoding:")) {
    a.chunked = line.find("chunked") != std::string_view::npos;
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    std::string value = LowerCopy(TrimBlanks(TrimLineEnd(line.substr(17))));
    if (!value.empty() && value != "identity") {
      if (!a.contentEncoding.empty()) a.contentEncoding += ", ";
      a.contentEncoding += value;
    }
  }
  return true;
}

// The head of an answer is complete: decide whether its body is wanted at all.
bool Transfer::HeadersDone() {
  if (!answer_.Success()) return true;  // read on and dropped; see Body
  if (sink_ == Sink::Memory) {
    if (answer_.contentLength > static_cast<std::int64_t>(kMaxGetBytes))
      return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
    if (answer_.contentLength > 0) body_->reserve(static_cast<std::size_t>(answer_.contentLength));
    return true;
  }
  if (answer_.status != 200) return Fail(HttpErrorKind::Status, NotTheFileMessage(answer_.statusLine));
  if (!answer_.contentEncoding.empty())
    return Fail(HttpErrorKind::Encoded, EncodedMessage(answer_.contentEncoding));
  if (check_.size && !answer_.chunked && answer_.contentLength >= 0 &&
      static_cast<std::uint64_t>(answer_.contentLength) != *check_.size)
    return Fail(HttpErrorKind::SizeMismatch,
                SizeMismatchMessage(*check_.size, static_cast<std::uint64_t>(answer_.contentLength),
                                    SizeSeen::Announced));
  if (!check_.sha256.empty()) {
    std::optional<std::uint64_t> expected = check_.size;
    if (!expected && !answer_.chunked && answer_.contentLength >= 0)
      expected = static_cast<std::uint64_t>(answer_.contentLength);
    hasher_.Start(expected);
  }
  return Begin();
}

bool Transfer::Body(const char* data, std::size_t size) {
  lastByte_ = Clock::now();
  // Bodies of redirects and error answers are read to keep the connection usable,
  // and dropped.
  if (!answer_.Success()) return true;
  return Guarded([&] { return Keep(data, size) && MaybeWork(); });
}

bool Transfer::Keep(const char* data, std::size_t n) {
  if (sink_ == Sink::Memory) {
    if (body_->size() + n > kMaxGetBytes) return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
    // Grown by hand so that the buffer never exceeds the bound either: a fresh string
    // gets exactly the capacity asked for, where reserve may double the old one.
    if (body_->size() + n > body_->capacity()) {
      std::string grown;
      grown.reserve(std::min<std::size_t>(kMaxGetBytes, std::max(body_->size() + n, 2 * body_->capacity())));
      grown.append(*body_);
      body_->swap(grown);
    }
    body_->append(data, n);
  } else {
    if (check_.size && bytes_ + n > *check_.size)
      return Fail(HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check_.size, bytes_ + n, SizeSeen::AtLeast));
    if (!check_.sha256.empty()) hasher_.Update(data, n);
    if (!WriteAll(data, n)) return false;
  }
  bytes_ += n;
  return true;
}

bool Transfer::Tick() {
  // Also called while no data arrives: the place to notice a stall, and to keep a
  // window that pumps its events in onWork alive meanwhile.
  if (Clock::now() - lastByte_ >= stallLimit_) return Fail(HttpErrorKind::Stalled, StalledMessage(stallLimit_));
  return MaybeWork();
}

bool Transfer::WriteAll(const char* data, std::size_t n) {
  while (n > 0) {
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

bool Transfer::Begin() {
  begun_ = true;
  lastWork_ = Clock::now();
  std::int64_t total = (answer_.chunked || answer_.contentLength < 0) ? 0 : answer_.contentLength;
  return Call(owner_.onWorkBegin, total);
}

bool Transfer::MaybeWork() {
  if (!begun_) return true;
  auto now = Clock::now();
  if (now - lastWork_ < kWorkInterval) return true;
  lastWork_ = now;
  return Call(owner_.onWork, static_cast<std::int64_t>(bytes_));
}

bool Transfer::Call(const std::function<void(std::int64_t)>& f, std::int64_t value) {
  if (!f || callbackError_) return !callbackError_;
  try {
    f(value);
    return true;
  } catch (...) {
    callbackError_ = std::current_exception();
    return false;
  }
}

namespace {

void SetFailure(HttpResult& result, HttpErrorKind kind, std::string text) {
  result.kind = kind;
  result.reason = std::move(text);
}

}  // namespace

// The end of a successful answer: is it what the download was to be?
void Transfer::CheckDownload(HttpResult& result) {
  if (check_.size && bytes_ != *check_.size)
    return SetFailure(result, HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check_.size, bytes_, SizeSeen::Received));
  if (!check_.sha256.empty()) {
    const std::string got = hasher_.FinishHex();
    const std::string want = LowerCopy(check_.sha256);
    if (got != want) return SetFailure(result, HttpErrorKind::HashMismatch, HashMismatchMessage(want, got));
  }
}

HttpResult Transfer::Run(const std::string& url, const HttpOptions& options, Backend& backend) {
  HttpResult result;
  std::string current = url;
  begun_ = false;
  callbackError_ = nullptr;
  stallLimit_ = settings().stallLimit;
  if (sink_ == Sink::File) backend.PrepareFile(fd_);
  for (int redirects = 0;; ++redirects) {
    answer_ = Answer{};
    bytes_ = 0;
    failure_ = HttpErrorKind::None;
    failureText_.clear();
    lastByte_ = Clock::now();
    if (sink_ == Sink::Memory) body_->clear();
    const Outcome outcome = backend.Perform(current, RequestHeaders(current), *this);
    if (callbackError_) std::rethrow_exception(callbackError_);

    result.status = answer_.status;
    result.statusLine = answer_.statusLine;
    result.bytes = bytes_;
    if (failure_ != HttpErrorKind::None) {
      SetFailure(result, failure_, failureText_);
      break;
    }
    if (!outcome) {
      SetFailure(result, outcome.kind, outcome.reason);
      break;
    }
    if (answer_.Success()) {
      if (sink_ == Sink::File) CheckDownload(result);
      break;
    }
    if (!options.followRedirects || !answer_.Redirect()) {
      SetFailure(result, HttpErrorKind::Status, answer_.statusLine);
      break;
    }
    if (redirects == options.maxRedirects) {
      result.redirectLimit = true;
      SetFailure(result, HttpErrorKind::TooManyRedirects, TooManyRedirectsMessage(options.maxRedirects));
      break;
    }
    const std::string next = backend.RedirectTarget(current, answer_);
    if (next.empty()) {
      SetFailure(result, HttpErrorKind::Status, answer_.statusLine);
      break;
    }
    // What came encrypted must not go on in the clear.
    if (StartsWithNoCase(current, "https://") && !StartsWithNoCase(next, "https://")) {
      SetFailure(result, HttpErrorKind::InsecureRedirect, InsecureRedirectMessage(next));
      break;
    }
    current = next;
  }
  if (!result && sink_ == Sink::Memory) body_->clear();
  if (begun_) {
    Call(owner_.onWork, static_cast<std::int64_t>(bytes_));
    if (callbackError_) std::rethrow_exception(callbackError_);
  }
  return result;
}

}  // namespace http

struct HttpClient::Impl {
  HttpOptions options;
  http::Transfer transfer;
  std::unique_ptr<http::Transfer::Backend> backend;

  Impl(HttpClient& owner, HttpOptions opts)
      : options(opts), transfer(owner), backend(http::MakeBackend(opts)) {}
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

}  // namespace vel
