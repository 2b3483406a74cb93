// The libcurl backend of HttpClient. One object holds one easy handle, so consecutive
// requests to the same server reuse the connection.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/http/HttpMessages.h"
#include "engine/http/HttpTransfer.h"

namespace vel::http {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr long kConnectTimeoutSeconds = 30;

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

class CurlBackend : public Transfer::Backend {
 public:
  CurlBackend() {
    GlobalInit();
    curl_ = curl_easy_init();
    if (!curl_) throw std::runtime_error("libcurl could not create a transfer handle");
    char* builtIn = nullptr;
    if (curl_easy_getinfo(curl_, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) systemCaFile_ = builtIn;
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory only
    // Redirects are followed by the transfer, not by libcurl, so every request of a
    // chain gets its own Host header and the chain length and its schemes are checked
    // in one place.
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlBackend::OnHeader);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlBackend::OnBody);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlBackend::OnProgress);
  }

  ~CurlBackend() override { curl_easy_cleanup(curl_); }

  Transfer::Outcome Perform(const std::string& url, const std::vector<std::string>& headerLines,
                            Transfer& transfer) override {
    // NULL would not mean the default but no CA file at all.
    const std::string& caFile = TrustedCaFileForTests().empty() ? systemCaFile_ : TrustedCaFileForTests();
    curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, &transfer);
    errorBuffer_[0] = '\0';
    Slist headers;
    for (const std::string& h : headerLines) {
      curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
      if (!grown) throw std::bad_alloc();
      headers.release();
      headers.reset(grown);
    }
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.get());
    const CURLcode code = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    if (code == CURLE_OK) return {};
    const HttpErrorKind kind = KindOf(code);
    return {kind, FailureMessage(kind, errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code))};
  }

  std::string RedirectTarget(const std::string&, const Answer&) override {
    char* next = nullptr;
    if (curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) return {};
    return next;
  }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* transfer) {
    const size_t n = size * count;
    return static_cast<Transfer*>(transfer)->HeadLine(std::string_view(data, n)) ? n : 0;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* transfer) {
    const size_t n = size * count;
    return static_cast<Transfer*>(transfer)->Body(data, n) ? n : 0;
  }

  // libcurl calls this also while no data arrives.
  static int OnProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(transfer)->Tick() ? 0 : 1;
  }

  CURL* curl_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::string systemCaFile_;  // libcurl's built-in CA bundle, put back after a test's own
};

}  // namespace

std::unique_ptr<Transfer::Backend> MakeBackend(const HttpOptions&) { return std::make_unique<CurlBackend>(); }

}  // namespace vel::http
