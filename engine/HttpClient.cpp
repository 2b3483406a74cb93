/*
 * Runs HTTP GET requests over one libcurl easy handle and delivers the body to a string or a file
 * descriptor. Get and Download note the target in Impl and call Run, which performs one request
 * per redirect. During a transfer libcurl calls OnHeader, OnBody and OnProgress, which fill in the
 * current answer, store body bytes and report progress. A callback that ends the transfer leaves
 * its reason in failure or callbackError, and Run looks at these before libcurl's own code. The
 * stall limit and the CA file are process-wide and read at the start of each Run.
 */
#include "engine/HttpClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "engine/HttpMessages.h"
#include "engine/RequestHeaders.h"
#include "engine/StreamHasher.h"

namespace vel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBufferSize = 512 * 1024;
constexpr long kConnectTimeoutSeconds = 30;
constexpr auto kWorkInterval = std::chrono::milliseconds(50);

struct ProcessSettings {
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  std::string caFile;
};

// Built on first use, so it does not depend on the order in which static objects of other files
// are initialised.
ProcessSettings& settings() {
  static ProcessSettings s;
  return s;
}

// If the initialisation throws, the once flag stays unset and the next client constructed tries
// again.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
  });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// ASCII only and independent of the locale, unlike std::tolower.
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

// Header relies on the empty result for a bare CR LF: that is how it recognises the end of the
// headers.
std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only consulted when no callback gave a reason of its own, so the codes for an aborted write or
// progress call need no case here.
HttpErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return HttpErrorKind::Refused;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpErrorKind::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::ConnectTimeout;  // the only limit libcurl enforces
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_SHUTDOWN_FAILED: return HttpErrorKind::Tls;
    case CURLE_PARTIAL_FILE: return HttpErrorKind::CutShort;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return HttpErrorKind::ConnectionLost;
    default: return HttpErrorKind::Other;
  }
}

// What the headers of one answer said.
struct Answer {
  long status = 0;
  std::string statusLine;
  bool location = false;
  bool chunked = false;
  // -1 means no usable Content-Length was seen; 0 is a real announcement of an empty body.
  std::int64_t contentLength = -1;
  std::string contentEncoding;  // lower case; "" when none or identity
  bool headersDone = false;

  // A 201 with a Location header is neither Success nor Redirect, so Run reports it as a Status
  // failure. So is a 304 without Location.
  bool Success() const { return status >= 200 && status <= 299 && !location; }
  bool Redirect() const { return status >= 300 && status <= 399 && location; }
};

}  // namespace

void SetTransferStallLimit(std::chrono::milliseconds limit) { settings().stallLimit = limit; }

std::chrono::milliseconds TransferStallLimit() { return settings().stallLimit; }

void SetTrustedCaFileForTests(const std::string& path) { settings().caFile = path; }

// The constructor hands this object's address to libcurl as callback data, so it must stay where
// it is; HttpClient keeps it on the heap and cannot be copied.
struct HttpClient::Impl {
  enum class Sink { Memory, File };

  HttpClient& owner;
  HttpOptions options;
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string systemCaFile;  // libcurl's built-in CA bundle, put back after a test's own

  // The request: where the body goes and what it must be.
  Sink sink = Sink::Memory;
  // The caller's string, set by Get and null during a Download.
  std::string* body = nullptr;
  // Borrowed from the caller: written to, never closed here.
  int fd = -1;
  DownloadCheck check;
  StreamHasher hasher;
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;

  // One answer at a time; reset before each request of a redirect chain.
  Answer answer;
  std::uint64_t bytes = 0;
  // Set by Begin for an accepted download and never by Get, which is what keeps onWork silent
  // there.
  bool begun = false;
  Clock::time_point lastWork;
  // Time of the last header line or body chunk, or of the request's start. The stall limit is
  // measured from here, so it also runs while connecting and while waiting for the first header.
  Clock::time_point lastByte;
  // Set by a callback that ended the transfer on its own account.
  HttpErrorKind failure = HttpErrorKind::None;
  std::string failureText;
  std::exception_ptr callbackError;

  Impl(HttpClient& o, HttpOptions opts) : owner(o), options(opts) {
    GlobalInit();
    curl = curl_easy_init();
    if (!curl) throw std::runtime_error("libcurl could not create a transfer handle");
    // The string belongs to libcurl, hence the copy into systemCaFile.
    char* builtIn = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) systemCaFile = builtIn;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty string, unlike an unset option, also switches off proxies named in environment
    // variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory only
    // Redirects are followed here, not by libcurl, so every request of a chain gets
    // its own Host header and the chain length and its schemes are checked in one place.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which would not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Despite its name this must be 0: otherwise libcurl never calls OnProgress, and neither
    // stalls nor waiting windows would be served.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  }

  ~Impl() { curl_easy_cleanup(curl); }

  // Ends the transfer from inside a callback with a reason of our own.
  bool Fail(HttpErrorKind kind, std::string text) {
    failure = kind;
    failureText = std::move(text);
    // False lets callers write "return Fail(...)"; the callbacks turn it into the return value at
    // which libcurl stops.
    return false;
  }

  // Callbacks run inside libcurl (C code): no exception may pass through it. One is
  // kept, ends the transfer and travels on after it.
  template <typename F>
  size_t Guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      if (!callbackError) callbackError = std::current_exception();
      // libcurl takes any count other than the one it passed in as an order to stop.
      return 0;
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    return impl->Guarded([&] { return impl->Header(std::string_view(data, size * count)); });
  }

  size_t Header(std::string_view line) {
    lastByte = Clock::now();
    // A status line starts a new answer and wipes the previous one, so after an interim "100
    // Continue" only the headers of the final answer count.
    if (line.substr(0, 5) == "HTTP/") {
      answer = Answer{};
      answer.statusLine = std::string(TrimLineEnd(line));
      // In "HTTP/1.1 404 Not Found" the space is at 8, and the three characters from 9 give 404.
      // Without a space the status stays 0, which is neither success nor redirect.
      std::size_t space = line.find(' ');
      if (space != std::string_view::npos)
        answer.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      return line.size();
    }
    Answer& a = answer;
    if (a.headersDone) return line.size();  // trailers of a chunked body
    if (TrimLineEnd(line).empty()) {
      a.headersDone = true;
      return HeadersDone() ? line.size() : 0;
    }
    if (StartsWithNoCase(line, "location:")) {
      a.location = true;
    } else if (StartsWithNoCase(line, "content-length:")) {
      // 15 is the length of "content-length:". The number must fill the whole value: "12abc", an
      // empty value or a negative one leaves contentLength as it was.
      std::string value(TrimBlanks(TrimLineEnd(line.substr(15))));
      char* end = nullptr;
      long long n = std::strtoll(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && n >= 0) a.contentLength = n;
    } else if (StartsWithNoCase(line, "transfer-encoding:")) {
      a.chunked = line.find("chunked") != std::string_view::npos;
    } else if (StartsWithNoCase(line, "content-encoding:")) {
      std::string value = LowerCopy(TrimBlanks(TrimLineEnd(line.substr(17))));
      if (!value.empty() && value != "identity") {
        // Repeated headers are joined, so "gzip" and then "br" read "gzip, br".
        if (!a.contentEncoding.empty()) a.contentEncoding += ", ";
        a.contentEncoding += value;
      }
    }
    return line.size();
  }

  // The headers of an answer are complete: decide whether its body is wanted at all.
  bool HeadersDone() {
    if (!answer.Success()) return true;  // read on and dropped; see OnBody
    if (sink == Sink::Memory) {
      // Refuses an oversized body before any of it is read. Keep applies the same bound to bodies
      // of unannounced length, and the reserve below can't exceed it.
      if (answer.contentLength > static_cast<std::int64_t>(kMaxGetBytes))
        return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
      if (answer.contentLength > 0) body->reserve(static_cast<std::size_t>(answer.contentLength));
      return true;
    }
    // Stricter than Success: a 206, for instance, carries only part of a file.
    if (answer.status != 200) return Fail(HttpErrorKind::Status, NotTheFileMessage(answer.statusLine));
    // libcurl isn't asked to decode, so the encoded bytes would land in the file as they came.
    if (!answer.contentEncoding.empty())
      return Fail(HttpErrorKind::Encoded, EncodedMessage(answer.contentEncoding));
    // A wrong announced length ends the download before a byte is written. With chunked transfer
    // Content-Length has no meaning and is ignored.
    if (check.size && !answer.chunked && answer.contentLength >= 0 &&
        static_cast<std::uint64_t>(answer.contentLength) != *check.size)
      return Fail(HttpErrorKind::SizeMismatch,
                  SizeMismatchMessage(*check.size, static_cast<std::uint64_t>(answer.contentLength),
                                      SizeSeen::Announced));
    if (!check.sha256.empty()) {
      std::optional<std::uint64_t> expected = check.size;
      if (!expected && !answer.chunked && answer.contentLength >= 0)
        expected = static_cast<std::uint64_t>(answer.contentLength);
      hasher.Start(expected);
    }
    // Comes last, so that onWorkBegin is never called for an answer that was refused above.
    return Begin();
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const size_t n = size * count;
    impl->lastByte = Clock::now();
    // Bodies of redirects and error answers are read to keep the connection usable,
    // and dropped.
    if (!impl->answer.Success()) return n;
    return impl->Guarded([&] { return impl->Keep(data, n) && impl->MaybeWork() ? n : 0; });
  }

  // Stores one chunk, or fails without storing it. A string of size and capacity 1000 that takes
  // 200 more bytes grows to 2000, not 1200, so appending stays cheap over many chunks.
  bool Keep(const char* data, size_t n) {
    if (sink == Sink::Memory) {
      if (body->size() + n > kMaxGetBytes) return Fail(HttpErrorKind::TooLarge, TooLargeMessage(kMaxGetBytes));
      // Grown by hand so that the buffer never exceeds the bound either.
      if (body->size() + n > body->capacity())
        body->reserve(std::min<std::size_t>(kMaxGetBytes, std::max(body->size() + n, 2 * body->capacity())));
      body->append(data, n);
    } else {
      // Checked before writing: with 1000 bytes expected, 900 stored and 200 arriving, the
      // download fails at 1100 and none of the 200 is written.
      if (check.size && bytes + n > *check.size)
        return Fail(HttpErrorKind::SizeMismatch, SizeMismatchMessage(*check.size, bytes + n, SizeSeen::AtLeast));
      if (!check.sha256.empty()) hasher.Update(data, n);
      if (!WriteAll(data, n)) return false;
    }
    // Counted only once stored, so bytes is also the amount that a failed download left in the
    // file.
    bytes += n;
    return true;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this also while no data arrives: the place to notice a stall, and
    // to keep a window that pumps its events in onWork alive meanwhile.
    auto* impl = static_cast<Impl*>(self);
    // A non-zero return makes libcurl abort; Run then finds Stalled in failure.
    if (Clock::now() - impl->lastByte >= impl->stallLimit) {
      impl->Fail(HttpErrorKind::Stalled, StalledMessage(impl->stallLimit));
      return 1;
    }
    return impl->MaybeWork() ? 0 : 1;
  }

  bool WriteAll(const char* data, size_t n) {
    while (n > 0) {
      // write may take less than it was given: of 10000 bytes it may accept 4096, and the next
      // round offers the other 5904. An interrupted call is simply repeated.
      ssize_t w = ::write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return Fail(HttpErrorKind::Write, FailureMessage(HttpErrorKind::Write, std::strerror(errno)));
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  bool Begin() {
    begun = true;
    // Starts the interval, so the first onWork follows onWorkBegin by at least kWorkInterval.
    lastWork = Clock::now();
    std::int64_t total = (answer.chunked || answer.contentLength < 0) ? 0 : answer.contentLength;
    return Call(owner.onWorkBegin, total);
  }

  bool MaybeWork() {
    if (!begun) return true;
    auto now = Clock::now();
    if (now - lastWork < kWorkInterval) return true;
    // Set before the call, so time spent inside onWork counts towards the next interval.
    lastWork = now;
    return Call(owner.onWork, static_cast<std::int64_t>(bytes));
  }

  bool Call(const std::function<void(std::int64_t)>& f, std::int64_t value) {
    // A missing handler counts as success. Once an exception is kept, no handler runs again in
    // this request.
    if (!f || callbackError) return !callbackError;
    try {
      f(value);
      return true;
    } catch (...) {
      callbackError = std::current_exception();
      return false;
    }
  }

  std::string Detail(CURLcode code) const {
    // The buffer holds the specific text of this transfer, if libcurl wrote one; the fallback only
    // describes the code in general.
    if (errorBuffer[0] != '\0') return errorBuffer;
    return curl_easy_strerror(code);
  }

  void SetFailure(HttpResult& result, HttpErrorKind kind, std::string text) {
    result.ok = false;
    result.kind = kind;
    result.error = std::move(text);
  }

  // The end of a successful answer: is it what the download was to be?
  void CheckDownload(HttpResult& result) {
    // Only a short body gets here, since Keep stops a long one. The hash is not looked at when the
    // size is wrong.
    if (check.size && bytes != *check.size)
      return SetFailure(result, HttpErrorKind::SizeMismatch,
                        SizeMismatchMessage(*check.size, bytes, SizeSeen::Received));
    if (!check.sha256.empty()) {
      const std::string got = hasher.FinishHex();
      const std::string want = LowerCopy(check.sha256);
      if (got != want) return SetFailure(result, HttpErrorKind::HashMismatch, HashMismatchMessage(want, got));
    }
  }

  HttpResult Run(const std::string& url) {
    HttpResult result;
    std::string current = url;
    begun = false;
    callbackError = nullptr;
    stallLimit = settings().stallLimit;
    // NULL would not mean the default but no CA file at all.
    const std::string& caFile = settings().caFile.empty() ? systemCaFile : settings().caFile;
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
    // redirects counts those already followed. With maxRedirects at 14, up to 15 requests go out,
    // and a redirect in the fifteenth answer ends the chain.
    for (int redirects = 0;; ++redirects) {
      answer = Answer{};
      bytes = 0;
      failure = HttpErrorKind::None;
      failureText.clear();
      errorBuffer[0] = '\0';
      lastByte = Clock::now();
      if (sink == Sink::Memory) body->clear();
      Slist headers;
      for (const std::string& h : RequestHeaders(current)) {
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown) throw std::bad_alloc();
        // On failure curl_slist_append returns null and leaves the old list with its owner. On
        // success the returned pointer covers the old list too, so ownership must be released
        // first or reset would free what it is about to keep.
        headers.release();
        headers.reset(grown);
      }
      curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
      CURLcode code = curl_easy_perform(curl);
      // libcurl keeps only the pointer to the list, which is freed at the end of this round; the
      // handle must not go on pointing to it.
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
      if (callbackError) std::rethrow_exception(callbackError);

      result.status = answer.status;
      result.statusLine = answer.statusLine;
      result.bytes = bytes;
      // Before the libcurl code, which would only say that a callback stopped the transfer.
      if (failure != HttpErrorKind::None) {
        SetFailure(result, failure, failureText);
        break;
      }
      if (code != CURLE_OK) {
        const HttpErrorKind kind = KindOf(code);
        SetFailure(result, kind, FailureMessage(kind, Detail(code)));
        break;
      }
      if (answer.Success()) {
        result.ok = true;
        // Can turn ok back to false.
        if (sink == Sink::File) CheckDownload(result);
        break;
      }
      if (!options.followRedirects || !answer.Redirect()) {
        SetFailure(result, HttpErrorKind::Status, answer.statusLine);
        break;
      }
      if (redirects == options.maxRedirects) {
        result.redirectLimit = true;
        SetFailure(result, HttpErrorKind::TooManyRedirects, TooManyRedirectsMessage(options.maxRedirects));
        break;
      }
      // libcurl has already resolved a relative Location against the current URL. The string is
      // its own and lasts only until the handle is used again, so it is copied into current.
      char* next = nullptr;
      if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) {
        SetFailure(result, HttpErrorKind::Status, answer.statusLine);
        break;
      }
      // What came encrypted must not go on in the clear.
      if (StartsWithNoCase(current, "https://") && !StartsWithNoCase(next, "https://")) {
        SetFailure(result, HttpErrorKind::InsecureRedirect, InsecureRedirectMessage(next));
        break;
      }
      current = next;
    }
    // A failed Get returns an empty string rather than part of a body or an error page.
    if (!result.ok && sink == Sink::Memory) body->clear();
    // The closing onWork ignores the interval and also follows a failure, so the last count
    // reported is the final one.
    if (begun) {
      Call(owner.onWork, static_cast<std::int64_t>(bytes));
      if (callbackError) std::rethrow_exception(callbackError);
    }
    return result;
  }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(*this, options)) {}

// Defined here because deleting Impl needs its full definition, which the header does not have.
HttpClient::~HttpClient() = default;

// Every request field is set anew, so nothing of an earlier Download, such as its check, carries
// over.
HttpResult HttpClient::Get(const std::string& url, std::string& body) {
  impl_->sink = Impl::Sink::Memory;
  impl_->body = &body;
  impl_->fd = -1;
  impl_->check = DownloadCheck{};
  return impl_->Run(url);
}

// Writes from the descriptor's current position; nothing here seeks or truncates.
HttpResult HttpClient::Download(const std::string& url, int fd, const DownloadCheck& check) {
  impl_->sink = Impl::Sink::File;
  impl_->body = nullptr;
  impl_->fd = fd;
  impl_->check = check;
  return impl_->Run(url);
}

}  // namespace vel
