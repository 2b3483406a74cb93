#include "engine/HttpClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "engine/RequestHeaders.h"

namespace vel {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr long kConnectTimeoutSeconds = 30;
constexpr auto kWorkInterval = std::chrono::milliseconds(50);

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

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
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

// What the headers of one answer said.
struct Answer {
  long status = 0;
  std::string statusLine;
  bool location = false;
  bool chunked = false;
  std::int64_t contentLength = -1;
  bool headersDone = false;

  bool Success() const { return status >= 200 && status <= 299 && !location; }
  bool Redirect() const { return status >= 300 && status <= 399 && location; }
};

}  // namespace

struct HttpClient::Impl {
  enum class Sink { Memory, File };

  HttpClient& owner;
  HttpOptions options;
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // One answer at a time; reset before each request of a redirect chain.
  Answer answer;
  Sink sink = Sink::Memory;
  std::string* body = nullptr;
  int fd = -1;
  int writeErrno = 0;
  std::uint64_t bytes = 0;
  bool begun = false;
  std::chrono::steady_clock::time_point lastWork;
  std::exception_ptr callbackError;

  Impl(HttpClient& o, HttpOptions opts) : owner(o), options(opts) {
    GlobalInit();
    curl = curl_easy_init();
    if (!curl) throw std::runtime_error("libcurl could not create a transfer handle");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory only
    // Redirects are followed here, not by libcurl, so every request of a chain gets
    // its own Host header and the chain length is counted in one place.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  }

  ~Impl() { curl_easy_cleanup(curl); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
      impl->answer = Answer{};
      impl->answer.statusLine = std::string(TrimLineEnd(line));
      std::size_t space = line.find(' ');
      if (space != std::string_view::npos)
        impl->answer.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      return line.size();
    }
    Answer& a = impl->answer;
    if (a.headersDone) return line.size();  // trailers of a chunked body
    if (TrimLineEnd(line).empty()) {
      a.headersDone = true;
      if (impl->sink == Sink::File && a.Success()) return impl->Begin() ? line.size() : 0;
      return line.size();
    }
    if (StartsWithNoCase(line, "location:")) {
      a.location = true;
    } else if (StartsWithNoCase(line, "content-length:")) {
      std::string value(TrimBlanks(TrimLineEnd(line.substr(15))));
      char* end = nullptr;
      long long n = std::strtoll(value.c_str(), &end, 10);
      if (!value.empty() && *end == '\0' && n >= 0) a.contentLength = n;
    } else if (StartsWithNoCase(line, "transfer-encoding:")) {
      a.chunked = line.find("chunked") != std::string_view::npos;
    }
    return line.size();
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const size_t n = size * count;
    // Bodies of redirects and error answers are read to keep the connection usable,
    // and dropped.
    if (!impl->answer.Success()) return n;
    if (impl->sink == Sink::Memory) {
      impl->body->append(data, n);
    } else if (!impl->WriteAll(data, n)) {
      return 0;
    }
    impl->bytes += n;
    return impl->MaybeWork() ? n : 0;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this also while no data arrives, so a window pumping its events
    // in onWork stays alive during a stall.
    auto* impl = static_cast<Impl*>(self);
    return impl->MaybeWork() ? 0 : 1;
  }

  bool WriteAll(const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        writeErrno = errno;
        return false;
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  // Callbacks run inside libcurl (C code): exceptions stop there and travel on after.
  bool Begin() {
    begun = true;
    lastWork = std::chrono::steady_clock::now();
    std::int64_t total = (answer.chunked || answer.contentLength < 0) ? 0 : answer.contentLength;
    return Call(owner.onWorkBegin, total);
  }

  bool MaybeWork() {
    if (!begun) return true;
    auto now = std::chrono::steady_clock::now();
    if (now - lastWork < kWorkInterval) return true;
    lastWork = now;
    return Call(owner.onWork, static_cast<std::int64_t>(bytes));
  }

  bool Call(const std::function<void(std::int64_t)>& f, std::int64_t value) {
    if (!f || callbackError) return !callbackError;
    try {
      f(value);
      return true;
    } catch (...) {
      callbackError = std::current_exception();
      return false;
    }
  }

  std::string ErrorText(CURLcode code) const {
    if (code == CURLE_WRITE_ERROR && writeErrno != 0)
      return std::string("Failed writing received data: ") + std::strerror(writeErrno);
    if (errorBuffer[0] != '\0') return errorBuffer;
    return curl_easy_strerror(code);
  }

  HttpResult Run(const std::string& url) {
    HttpResult result;
    std::string current = url;
    begun = false;
    callbackError = nullptr;
    for (int redirects = 0;; ++redirects) {
      answer = Answer{};
      bytes = 0;
      writeErrno = 0;
      errorBuffer[0] = '\0';
      Slist headers;
      for (const std::string& h : RequestHeaders(current)) {
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown) throw std::bad_alloc();
        headers.release();
        headers.reset(grown);
      }
      curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
      CURLcode code = curl_easy_perform(curl);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
      if (callbackError) std::rethrow_exception(callbackError);

      result.status = answer.status;
      result.statusLine = answer.statusLine;
      result.bytes = bytes;
      // Into memory, a body cut short by the server closing the connection counts as
      // the whole body.
      if (code == CURLE_PARTIAL_FILE && sink == Sink::Memory) code = CURLE_OK;
      if (code != CURLE_OK) {
        result.error = ErrorText(code);
        break;
      }
      if (answer.Success()) {
        result.ok = true;
        break;
      }
      if (!options.followRedirects || !answer.Redirect()) {
        result.error = answer.statusLine;
        break;
      }
      if (redirects == options.maxRedirects) {
        result.redirectLimit = true;
        result.error = "Maximum (" + std::to_string(options.maxRedirects) + ") redirects followed";
        break;
      }
      char* next = nullptr;
      if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) {
        result.error = answer.statusLine;
        break;
      }
      current = next;
    }
    if (begun) {
      Call(owner.onWork, static_cast<std::int64_t>(bytes));
      if (callbackError) std::rethrow_exception(callbackError);
    }
    return result;
  }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(*this, options)) {}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Get(const std::string& url, std::string& body) {
  body.clear();
  impl_->sink = Impl::Sink::Memory;
  impl_->body = &body;
  impl_->fd = -1;
  return impl_->Run(url);
}

HttpResult HttpClient::Download(const std::string& url, int fd, const DownloadCheck& /*check*/) {
  impl_->sink = Impl::Sink::File;
  impl_->body = nullptr;
  impl_->fd = fd;
  return impl_->Run(url);
}

}  // namespace vel
