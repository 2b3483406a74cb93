// The WinHTTP backend of HttpClient: the system's own HTTP and TLS stack, certificates
// checked against the system's store. One object holds one WinHTTP session, so cookies
// stay with the client and consecutive requests to a server reuse the connection.
//
// WinHTTP runs asynchronously here: its completions arrive on its own threads and are
// handed to the calling thread, which waits for them in short slices. So the progress
// events and the stall limit run on the caller's thread, also while nothing arrives,
// as with the libcurl backend.
//
// On the wire, against the libcurl backend: the request line and the four headers are
// byte for byte the same and in the same order (all four are given to WinHTTP, which
// keeps them in place of its own Host and User-Agent); WinHTTP then adds
// "Connection: Keep-Alive" before the blank line. Seen under Wine; the raw-bytes tests
// check it. A chunked body is joined by WinHTTP, which does not tell a body whose
// connection closed before the last chunk from a complete one.
//
// winhttp.dll is no KnownDLL, so it is not imported: the first client loads it from the
// system folder (platform/win32/WinSystemLibrary.h), and its functions are called through the
// table WinHttp().
#include "platform/win32/WinSystemLibrary.h"
#include "platform/win32/WinText.h"

#include <winhttp.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/http/HttpMessages.h"
#include "engine/http/HttpTransfer.h"
#include "engine/http/WinHttpApi.h"
#include "engine/http/WinHttpProxy.h"
#include "engine/WebUrl.h"

namespace vel::http {

namespace {

constexpr int kConnectTimeoutMs = 30 * 1000;
constexpr DWORD kReadSize = 256 * 1024;
constexpr auto kSlice = std::chrono::milliseconds(20);
// Beyond the stall limit, for WinHTTP's own receive limit: ours ends a transfer first.
constexpr auto kReceiveMargin = std::chrono::seconds(5);
constexpr const wchar_t* kAgent = L"Mozilla/3.0 (compatible; Indy Library)";

// WinHTTP widens the answer's head byte by byte with the ANSI code page; this gives
// the bytes back as the server sent them, so a status line reads the same as with the
// libcurl backend whatever its encoding (Windows-1252 as well as UTF-8). Not a text
// conversion: the program's own UTF-8 goes through Wide and Narrow (WinText.h).
std::string HeadBytes(const std::wstring& head) {
  if (head.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, head.data(), static_cast<int>(head.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, head.data(), static_cast<int>(head.size()), out.data(), n, nullptr, nullptr);
  return out;
}


struct HandleCloser {
  void operator()(void* h) const { WinHttp().CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

const char* ErrorName(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "ERROR_WINHTTP_TIMEOUT";
    case ERROR_WINHTTP_INVALID_URL: return "ERROR_WINHTTP_INVALID_URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "ERROR_WINHTTP_UNRECOGNIZED_SCHEME";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "ERROR_WINHTTP_NAME_NOT_RESOLVED";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "ERROR_WINHTTP_CANNOT_CONNECT";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "ERROR_WINHTTP_CONNECTION_ERROR";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "ERROR_WINHTTP_SECURE_CERT_CN_INVALID";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "ERROR_WINHTTP_SECURE_INVALID_CA";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return "ERROR_WINHTTP_SECURE_CERT_REV_FAILED";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "ERROR_WINHTTP_SECURE_CHANNEL_ERROR";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "ERROR_WINHTTP_SECURE_INVALID_CERT";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "ERROR_WINHTTP_SECURE_CERT_REVOKED";
    case ERROR_WINHTTP_SECURE_FAILURE: return "ERROR_WINHTTP_SECURE_FAILURE";
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return "ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "ERROR_WINHTTP_INVALID_SERVER_RESPONSE";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "ERROR_WINHTTP_HEADER_SIZE_OVERFLOW";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "ERROR_WINHTTP_OPERATION_CANCELLED";
    default: return nullptr;
  }
}

// Why the certificate was refused, from WinHTTP's secure-failure flags.
std::string SecureFailureText(DWORD flags) {
  static const std::pair<DWORD, const char*> kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revocation check failed"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid certificate"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "unknown certificate authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "certificate name does not match the host"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "certificate not meant for servers"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "secure channel error"},
  };
  std::string text;
  for (const auto& [flag, words] : kFlags)
    if (flags & flag) text += (text.empty() ? "" : ", ") + std::string(words);
  return text;
}

HttpErrorKind KindOf(DWORD code, bool inKeptBody) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return HttpErrorKind::Refused;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpErrorKind::HostNotFound;
    case ERROR_WINHTTP_TIMEOUT: return HttpErrorKind::ConnectTimeout;  // the only limit WinHTTP enforces here
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return HttpErrorKind::Tls;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return inKeptBody ? HttpErrorKind::CutShort : HttpErrorKind::ConnectionLost;
    default: return HttpErrorKind::Other;
  }
}

// What WinHTTP's threads report about one request; the caller's thread waits for it.
struct Completions {
  std::mutex mu;
  std::condition_variable changed;
  enum class Step { None, Sent, Headers, Available, Read, Error };
  Step step = Step::None;
  DWORD readBytes = 0;  // of Available and Read
  DWORD error = 0;
  DWORD secureFlags = 0;
  std::vector<char> buffer = std::vector<char>(kReadSize);

  void Report(Step s, DWORD bytes = 0, DWORD code = 0) {
    {
      std::lock_guard<std::mutex> lock(mu);
      step = s;
      readBytes = bytes;
      error = code;
    }
    changed.notify_all();
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  // The context is a heap-held shared_ptr that lives until the handle's closing call.
  auto* holder = reinterpret_cast<std::shared_ptr<Completions>*>(context);
  if (!holder) return;
  Completions& c = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE: c.Report(Completions::Step::Sent); break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: c.Report(Completions::Step::Headers); break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      c.Report(Completions::Step::Available, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: c.Report(Completions::Step::Read, length); break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      c.Report(Completions::Step::Error, 0, result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE: {
      std::lock_guard<std::mutex> lock(c.mu);
      if (info && length >= sizeof(DWORD)) c.secureFlags |= *static_cast<DWORD*>(info);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: delete holder; break;
    default: break;
  }
}

class WinHttpBackend : public Transfer::Backend {
 public:
  explicit WinHttpBackend(ProxyUse proxyUse) : proxyUse_(proxyUse) {
    session_.reset(proxyUse == ProxyUse::System
                       ? OpenProxySession(kAgent, WINHTTP_FLAG_ASYNC)
                       : WinHttp().Open(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_) throw std::runtime_error("WinHTTP could not open a session (" + std::to_string(GetLastError()) + ")");
    // The stall limit is ours; WinHTTP limits the connection's set-up, and its receive
    // limit (set per request) only frees its threads after ours has struck.
    WinHttp().SetTimeouts(session_.get(), 0, kConnectTimeoutMs, kConnectTimeoutMs, 0);
    RequireModernTls(session_.get());
    // HTTP/2 where the server offers it over TLS; a Windows (or Wine) that does not know
    // the option keeps HTTP/1.1.
    DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
    WinHttp().SetOption(session_.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  }

  // Bytes as they arrive: no CR LF translation, whatever mode the caller opened it in.
  void PrepareFile(int fd) override {
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }

  Transfer::Outcome Perform(const std::string& url, const std::vector<std::string>& headerLines,
                            Transfer& transfer) override {
    const std::optional<WebUrl> parsed = ParseWebUrl(url);
    if (!parsed) return Failure(HttpErrorKind::Other, "unsupported or malformed address: " + url);
    place_ = parsed->host + " port " + std::to_string(parsed->port);

    std::wstring host = Wide(parsed->host);
    if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);
    Handle connection(WinHttp().Connect(session_.get(), host.c_str(), static_cast<INTERNET_PORT>(parsed->port), 0));
    if (!connection) return ApiFailure(GetLastError(), false);

    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (parsed->scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
    HINTERNET request = WinHttp().OpenRequest(connection.get(), L"GET", Wide(parsed->target).c_str(), L"HTTP/1.1",
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request) return ApiFailure(GetLastError(), false);

    auto completions = std::make_shared<Completions>();
    auto* holder = new std::shared_ptr<Completions>(completions);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
    if (!WinHttp().SetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttp().SetStatusCallback(request, &OnStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                     WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD error = GetLastError();
      WinHttp().CloseHandle(request);
      delete holder;
      return ApiFailure(error, false);
    }
    // From here on, the closing call frees the holder.
    Request open{request, completions};

    // Redirects are followed by the transfer, so that every request of a chain gets its
    // own Host header and the chain length and its schemes are checked in one place.
    DWORD receiveMs = static_cast<DWORD>((transfer.StallLimit() + kReceiveMargin).count());
    WinHttp().SetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttp().SetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttp().SetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);

    std::wstring headers;
    for (const std::string& line : headerLines) headers += Wide(line) + L"\r\n";
    if (!WinHttp().AddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(-1L),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return ApiFailure(GetLastError(), false);

    proxy_ = WinProxy{};
    if (proxyUse_ == ProxyUse::System) UseSystemProxy(request, url, proxy_);
    // A proxy that asks for a login (407) gets what is left to offer, on the same request.
    for (;;) {
      if (!WinHttp().SendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context))
        return ApiFailure(GetLastError(), false);
      if (auto failed = Await(open, Completions::Step::Sent, transfer, false)) return *failed;
      if (!WinHttp().ReceiveResponse(request, nullptr)) return ApiFailure(GetLastError(), false);
      if (auto failed = Await(open, Completions::Step::Headers, transfer, false)) return *failed;
      if (AnswerStatus(request) != 407) break;
      if (!AnswerProxyAuth(request, proxy_)) {
        FeedHead(request, transfer);
        const std::string name = proxy_.name.empty() ? "des Systems" : proxy_.name;
        return {HttpErrorKind::ProxyAuth, ProxyAuthMessage(name, proxy_.loginSent)};
      }
    }

    if (!FeedHead(request, transfer)) return {};
    // Asked first how much has arrived, and then only that much read: a read of more
    // can wait for it in the calling thread (Wine does), out of reach of the stall limit.
    for (;;) {
      if (!WinHttp().QueryDataAvailable(request, nullptr)) return ApiFailure(GetLastError(), transfer.KeepsBody());
      if (auto failed = Await(open, Completions::Step::Available, transfer, transfer.KeepsBody())) return *failed;
      const DWORD available = std::min<DWORD>(completions->readBytes, kReadSize);
      if (available == 0) break;
      if (!WinHttp().ReadData(request, completions->buffer.data(), available, nullptr))
        return ApiFailure(GetLastError(), transfer.KeepsBody());
      if (auto failed = Await(open, Completions::Step::Read, transfer, transfer.KeepsBody())) return *failed;
      const DWORD got = completions->readBytes;
      if (got == 0) break;
      if (!transfer.Body(completions->buffer.data(), got)) return {};
    }
    const Answer& answer = transfer.CurrentAnswer();
    if (transfer.KeepsBody() && !answer.chunked && answer.contentLength >= 0 &&
        transfer.BodyBytes() < static_cast<std::uint64_t>(answer.contentLength))
      return Failure(HttpErrorKind::CutShort, "connection closed after " + std::to_string(transfer.BodyBytes()) +
                                                  " of " + std::to_string(answer.contentLength) + " bytes");
    return {};
  }

  std::string RedirectTarget(const std::string& url, const Answer& answer) override {
    const std::optional<WebUrl> base = ParseWebUrl(url);
    if (!base) return {};
    return ResolveLocation(*base, answer.locationValue).value_or("");
  }

 private:
  // An open request handle. An operation still under way when it closes ends on
  // WinHTTP's side; the buffer it writes into lives until the handle's closing call.
  struct Request {
    HINTERNET handle;
    std::shared_ptr<Completions> completions;
    ~Request() { WinHttp().CloseHandle(handle); }
  };

  Transfer::Outcome Failure(HttpErrorKind kind, const std::string& detail) const {
    return {kind, FailureMessage(kind, detail)};
  }

  Transfer::Outcome ApiFailure(DWORD code, bool inKeptBody, DWORD secureFlags = 0) const {
    std::string detail = "WinHTTP " + std::to_string(code);
    if (const char* name = ErrorName(code)) detail += " " + std::string(name);
    if (secureFlags) detail += ": " + SecureFailureText(secureFlags);
    detail += ", " + place_;
    // Through a proxy, not reaching it is not the server's doing.
    if (!proxy_.name.empty() && code == ERROR_WINHTTP_CANNOT_CONNECT)
      return {HttpErrorKind::Refused, ProxyUnreachableMessage(proxy_.name, detail)};
    if (!proxy_.name.empty() && code == ERROR_WINHTTP_NAME_NOT_RESOLVED)
      return {HttpErrorKind::HostNotFound, ProxyNotFoundMessage(proxy_.name, detail)};
    return Failure(KindOf(code, inKeptBody), detail);
  }

  // Waits for the step the request is at, giving the transfer its ticks meanwhile.
  // Nothing when the step completed; else why the request ends (an empty outcome when
  // the transfer itself ended it).
  std::optional<Transfer::Outcome> Await(Request& request, Completions::Step step, Transfer& transfer,
                                         bool inKeptBody) {
    Completions& c = *request.completions;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(c.mu);
        c.changed.wait_for(lock, kSlice, [&] { return c.step != Completions::Step::None; });
        if (c.step == step) {
          c.step = Completions::Step::None;
          return std::nullopt;
        }
        if (c.step == Completions::Step::Error) {
          // WinHTTP's receive limit lies beyond ours; should it strike first all the same.
          if (c.error == ERROR_WINHTTP_TIMEOUT && step != Completions::Step::Sent)
            return Transfer::Outcome{HttpErrorKind::Stalled, StalledMessage(transfer.StallLimit())};
          return ApiFailure(c.error, inKeptBody, c.secureFlags);
        }
      }
      if (!transfer.Tick()) return Transfer::Outcome{};
    }
  }

  // The answer's head, line by line, as the server sent it.
  bool FeedHead(HINTERNET request, Transfer& transfer) {
    DWORD size = 0;
    WinHttp().QueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttp().QueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      raw.clear();
    raw.resize(size / sizeof(wchar_t));
    const std::string head = HeadBytes(raw);
    std::size_t pos = 0;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      if (end > pos && !transfer.HeadLine(std::string_view(head).substr(pos, end - pos))) return false;
      pos = end + 2;
    }
    return transfer.HeadLine("\r\n");
  }

  ProxyUse proxyUse_;
  WinProxy proxy_;  // of the request under way
  Handle session_;
  std::string place_;  // "host port N" of the request under way, for the messages
};

}  // namespace

std::unique_ptr<Transfer::Backend> MakeBackend(const HttpOptions& options) {
  return std::make_unique<WinHttpBackend>(options.proxy);
}

}  // namespace vel::http
