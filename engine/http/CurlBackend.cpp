// The libcurl backend of HttpClient. One object holds one multi handle whose connections
// every request of the client shares: consecutive requests to a server reuse the
// connection, and DownloadMany's transfers run at once on it, as HTTP/2 streams where
// the server offers HTTP/2 over TLS, else on up to kParallelDownloads connections.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/http/CurlProxy.h"
#include "engine/http/HttpMessages.h"
#include "engine/http/HttpTransfer.h"

namespace vel::http {

namespace {

constexpr long kBufferSize = 512 * 1024;
constexpr long kSmallBufferSize = 64 * 1024;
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
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpErrorKind::ConnectionLost;
    default: return HttpErrorKind::Other;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* transfer) {
  const size_t n = size * count;
  return static_cast<Transfer*>(transfer)->HeadLine(std::string_view(data, n)) ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* transfer) {
  const size_t n = size * count;
  return static_cast<Transfer*>(transfer)->Body(data, n) ? n : 0;
}

// libcurl calls this also while no data arrives.
int OnProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(transfer)->Tick() ? 0 : 1;
}

// One easy handle and what its request needs while it runs.
struct CurlRequest {
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Slist headers;
  CurlProxy proxy;
  Transfer* transfer = nullptr;  // of the request under way
  bool inUse = false;   // taken by a transfer
  bool active = false;  // in the multi handle
  bool done = false;    // ended; outcome says how
  Transfer::Outcome outcome;
};

// Everything every easy handle of the program carries, whatever request it makes: the
// one place that sets a handle up. Per request come the CA file, the transfer, the
// address, the proxy and the headers (CurlBackend::Send).
void ConfigureHandle(CURL* curl, char* errorBuffer, CURLSH* share, void* request) {
  curl_easy_setopt(curl, CURLOPT_PRIVATE, request);
  curl_easy_setopt(curl, CURLOPT_SHARE, share);  // cookies, names and TLS sessions of the client
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // HTTP/2 where the server offers it over TLS (ALPN); plain http stays HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory only
  // Redirects are followed by the transfer, not by libcurl, so every request of a
  // chain gets its own Host header and the chain length and its schemes are checked
  // in one place.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
}

// Every transfer runs through one multi handle: Perform drives one request, PerformMany
// a whole batch, and Wake ends a wait at once (a cancel).
class CurlBackend : public Transfer::Backend {
 public:
  explicit CurlBackend(ProxyUse proxyUse) : proxyUse_(proxyUse) {
    GlobalInit();
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    if (!multi_ || !share_) throw std::runtime_error("libcurl could not create a transfer handle");
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kParallelDownloads));
    CurlRequest& first = Take();
    char* builtIn = nullptr;
    if (curl_easy_getinfo(first.curl, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) systemCaFile_ = builtIn;
    first.inUse = false;
  }

  ~CurlBackend() override {
    for (auto& r : requests_) {
      if (r->active) curl_multi_remove_handle(multi_, r->curl);
      curl_easy_cleanup(r->curl);
    }
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
  }

  Transfer::Outcome Perform(const std::string& url, const std::vector<std::string>& headerLines,
                            Transfer& transfer) override {
    if (single_) single_->inUse = false;
    single_ = &Take();
    CurlRequest& r = *single_;
    if (Transfer::Outcome sent = Send(r, url, headerLines, transfer); !sent) return sent;
    try {
      while (!r.done) {
        Step(kPoll);
        if (!r.done && !transfer.Tick()) Abort(r);
      }
    } catch (...) {
      Abort(r);
      throw;
    }
    return r.outcome;
  }

  std::string RedirectTarget(const std::string&, const Answer&) override {
    return single_ ? RedirectOf(*single_) : std::string();
  }

  void Wake() override { curl_multi_wakeup(multi_); }

  bool PerformMany(Batch& batch) override {
    struct Slot {
      std::size_t job;
      CurlRequest* request;
      bool waiting = false;  // a pause before the next request
      Clock::time_point sendAt;
    };
    std::vector<Slot> slots;
    // HTTP/1.1: one transfer per connection, so no more than there are connections, or
    // the ones waiting in libcurl's queue would look stalled. Raised once an answer
    // comes over HTTP/2.
    std::size_t limit = kParallelDownloads;
    const auto send = [&](Slot& slot) {
      Transfer& t = batch.At(slot.job);
      t.Sending();
      const Transfer::Request& next = t.NextRequest();
      if (Transfer::Outcome sent = Send(*slot.request, next.url, next.headers, t); !sent) {
        slot.request->done = true;
        slot.request->outcome = sent;
      }
    };
    try {
      for (;;) {
        std::size_t job = 0;
        while (slots.size() < limit && batch.StartNext(job)) {
          Transfer& t = batch.At(job);
          if (t.Start(batch.Job(job).url, batch.Options()).done) {
            batch.Finished(job, t.Finish());
            continue;
          }
          slots.push_back(Slot{job, &Take(), false, {}});
          send(slots.back());
        }
        if (slots.empty() && batch.AllDone()) return true;
        auto wait = kPoll;
        const auto now = Clock::now();
        for (const Slot& s : slots)
          if (s.waiting)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::max(s.sendAt - now, Clock::duration::zero())));
        Step(wait);
        for (std::size_t i = 0; i < slots.size();) {
          Slot& s = slots[i];
          Transfer& t = batch.At(s.job);
          CurlRequest& r = *s.request;
          Transfer::Next next{false, {}};
          if (s.waiting) {
            if (t.Cancelled()) {
              next = t.Abandon();
            } else if (Clock::now() >= s.sendAt) {
              s.waiting = false;
              send(s);
              ++i;
              continue;
            } else {
              ++i;
              continue;
            }
          } else {
            if (!r.done && !t.Tick()) Abort(r);
            if (t.CurrentAnswer().statusLine.rfind("HTTP/2", 0) == 0) limit = kStreamsInFlight;
            if (!r.done) {
              ++i;
              continue;
            }
            next = t.Ended(r.outcome, [&] { return RedirectOf(r); });
          }
          if (!next.done) {
            if (next.pause > Clock::duration::zero()) {
              s.waiting = true;
              s.sendAt = Clock::now() + next.pause;
            } else {
              send(s);
            }
            ++i;
            continue;
          }
          r.inUse = false;
          const std::size_t ended = s.job;
          slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
          batch.Finished(ended, t.Finish());
        }
      }
    } catch (...) {
      batch.StopAll();
      for (Slot& s : slots) {
        Abort(*s.request);
        s.request->inUse = false;
      }
      throw;
    }
  }

 private:
  static constexpr std::chrono::milliseconds kPoll{100};
  static constexpr std::size_t kStreamsInFlight = 64;

  // An easy handle no transfer uses, set up once.
  CurlRequest& Take() {
    for (auto& r : requests_)
      if (!r->inUse) {
        r->inUse = true;
        return *r;
      }
    auto r = std::make_unique<CurlRequest>();
    r->curl = curl_easy_init();
    if (!r->curl) throw std::runtime_error("libcurl could not create a transfer handle");
    ConfigureHandle(r->curl, r->errorBuffer, share_, r.get());
    // Dozens of HTTP/2 streams may be in flight: past the first few handles a smaller
    // receive buffer keeps the memory bounded; one stream still gets the large one.
    if (requests_.size() >= static_cast<std::size_t>(kParallelDownloads))
      curl_easy_setopt(r->curl, CURLOPT_BUFFERSIZE, kSmallBufferSize);
    r->inUse = true;
    requests_.push_back(std::move(r));
    return *requests_.back();
  }

  // Puts one request of a transfer on the handle and into the multi handle.
  Transfer::Outcome Send(CurlRequest& r, const std::string& url, const std::vector<std::string>& headerLines,
                         Transfer& transfer) {
    r.done = false;
    r.outcome = {};
    r.transfer = &transfer;
    // NULL would not mean the default but no CA file at all.
    const std::string& caFile = TrustedCaFileForTests().empty() ? systemCaFile_ : TrustedCaFileForTests();
    curl_easy_setopt(r.curl, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
    curl_easy_setopt(r.curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(r.curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(r.curl, CURLOPT_XFERINFODATA, &transfer);
    r.errorBuffer[0] = '\0';
    Slist headers;
    for (const std::string& h : headerLines) {
      curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
      if (!grown) throw std::bad_alloc();
      headers.release();
      headers.reset(grown);
    }
    curl_easy_setopt(r.curl, CURLOPT_URL, url.c_str());
    // Over https a request waits for a connection being set up to learn whether it
    // multiplexes (HTTP/2), instead of opening one of its own; plain http never does.
    curl_easy_setopt(r.curl, CURLOPT_PIPEWAIT, url.rfind("https://", 0) == 0 ? 1L : 0L);
    r.proxy = CurlProxy{};
    if (Transfer::Outcome chosen = UseProxy(r.curl, proxyUse_, url, caFile, r.proxy); !chosen) return chosen;
    r.headers = std::move(headers);
    curl_easy_setopt(r.curl, CURLOPT_HTTPHEADER, r.headers.get());
    if (curl_multi_add_handle(multi_, r.curl) != CURLM_OK) throw std::runtime_error("libcurl could not start a transfer");
    r.active = true;
    return {};
  }

  // One round: moves what is ready, and unless a request ended on that, waits for the
  // sockets (at most `wait`, or until Wake) and moves what is ready then. True when a
  // request ended.
  bool Step(std::chrono::milliseconds wait) {
    int running = 0;
    // Requests added since the last round have no socket to wait for yet: started first.
    curl_multi_perform(multi_, &running);
    if (EndFinished()) return true;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    curl_multi_perform(multi_, &running);
    return EndFinished();
  }

  // Ends the requests libcurl has finished; true when there were any.
  bool EndFinished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* own = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &own);
      Completed(*static_cast<CurlRequest*>(own), msg->data.result);
      any = true;
    }
    return any;
  }

  void Completed(CurlRequest& r, CURLcode code) {
    curl_multi_remove_handle(multi_, r.curl);
    r.active = false;
    Transfer::Outcome proxyFailed = ProxyFailure(r.curl, code, r.transfer->CurrentAnswer(), r.errorBuffer, r.proxy);
    // A proxy that asks for a login the request did not carry, or for another method:
    // again with what is left to offer (AnswerProxyLogin says when nothing is).
    if (proxyFailed.kind == HttpErrorKind::ProxyAuth && AnswerProxyLogin(r.curl, r.proxy)) {
      r.errorBuffer[0] = '\0';
      if (curl_multi_add_handle(multi_, r.curl) == CURLM_OK) {
        r.active = true;
        return;
      }
    }
    curl_easy_setopt(r.curl, CURLOPT_HTTPHEADER, nullptr);
    r.headers.reset();
    r.done = true;
    if (!proxyFailed) {
      r.outcome = proxyFailed;
    } else if (code != CURLE_OK) {
      const HttpErrorKind kind = KindOf(code);
      r.outcome = {kind, FailureMessage(kind, r.errorBuffer[0] != '\0' ? r.errorBuffer : curl_easy_strerror(code))};
    }
  }

  // The transfer ended the request itself (its reason is its own).
  void Abort(CurlRequest& r) {
    if (r.active) curl_multi_remove_handle(multi_, r.curl);
    r.active = false;
    curl_easy_setopt(r.curl, CURLOPT_HTTPHEADER, nullptr);
    r.headers.reset();
    r.done = true;
    r.outcome = {};
  }

  static std::string RedirectOf(CurlRequest& r) {
    char* next = nullptr;
    if (curl_easy_getinfo(r.curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) return {};
    return next;
  }

  ProxyUse proxyUse_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::vector<std::unique_ptr<CurlRequest>> requests_;
  CurlRequest* single_ = nullptr;  // Perform's, kept for RedirectTarget
  std::string systemCaFile_;  // libcurl's built-in CA bundle, put back after a test's own
};

}  // namespace

std::unique_ptr<Transfer::Backend> MakeBackend(const HttpOptions& options) {
  return std::make_unique<CurlBackend>(options.proxy);
}

}  // namespace vel::http
