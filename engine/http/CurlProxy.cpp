#include "engine/http/CurlProxy.h"

#include "engine/http/HttpMessages.h"
#include "engine/http/LibProxy.h"
#include "engine/http/ProxyLogin.h"

namespace vel::http {

namespace {

void PutLogin(CURL* curl, const ProxyLogin& login) {
  // libcurl copies both; ours are wiped by the caller.
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, login.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, login.password.c_str());
}

// A known login goes with the first request as Basic, as curl and wget send the one in
// http_proxy. Letting libcurl probe for the best method first costs a round trip and,
// behind a proxy that answers its 407 in HTTP/1.0 (tinyproxy), turns the request that
// follows into an HTTP/1.0 one: the server would no longer get the request line the
// program sends. A proxy that wants another method says so in its 407 (PROXYAUTH_AVAIL).
void OfferLogin(CURL* curl, long methods, CurlProxy& proxy) {
  curl_easy_setopt(curl, CURLOPT_PROXYAUTH, methods);
  proxy.methods = methods;
}

}  // namespace

Transfer::Outcome UseProxy(CURL* curl, ProxyUse use, const std::string& url, const std::string& caFile,
                           CurlProxy& proxy) {
  proxy = CurlProxy{};
  if (use == ProxyUse::System) proxy.route = SystemProxyFor(url);
  // Set even when empty: libcurl reads the environment itself for a handle without a
  // proxy of its own, and no_proxy has been applied by the rules already.
  const bool direct = !proxy.route || proxy.route.url.empty();
  curl_easy_setopt(curl, CURLOPT_PROXY, direct ? "" : proxy.route.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);
  if (!proxy.route) return {HttpErrorKind::Other, proxy.route.reason};
  if (direct) return {};
  OfferLogin(curl, proxy.route.credentials ? static_cast<long>(CURLAUTH_BASIC) : static_cast<long>(CURLAUTH_ANY), proxy);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
  // A login the user typed for an earlier request of this run is offered at once.
  ProxyLogin login;
  if (!proxy.route.credentials && TypedProxyLogin(login)) {
    PutLogin(curl, login);
    OfferLogin(curl, CURLAUTH_BASIC, proxy);
    proxy.loginSent = true;
  }
  Wipe(login.user);
  Wipe(login.password);
  return {};
}

Transfer::Outcome ProxyFailure(CURL* curl, CURLcode code, const Answer& answer, const char* detail,
                               const CurlProxy& proxy) {
  if (proxy.route.url.empty()) return {};
  const std::string& name = proxy.route.name;
  long connectCode = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  const bool loginSent = proxy.route.credentials || proxy.loginSent;
  // Some proxies (tinyproxy) turn a wrong login down with 401 instead of 407; to CONNECT
  // only the proxy answers, so there it can mean nothing else.
  if (connectCode == 407 || (connectCode == 401 && loginSent) || (code == CURLE_OK && answer.status == 407))
    return {HttpErrorKind::ProxyAuth, ProxyAuthMessage(name, loginSent)};
  if (code == CURLE_OK) return {};
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY: return {HttpErrorKind::HostNotFound, ProxyNotFoundMessage(name, detail)};
    case CURLE_COULDNT_CONNECT:
      // Through a SOCKS proxy the server's refusal comes as CURLE_PROXY; this one is the
      // proxy's own.
      return {HttpErrorKind::Refused, ProxyUnreachableMessage(name, detail)};
    default: break;
  }
  if (connectCode >= 300) return {HttpErrorKind::Refused, ProxyTunnelMessage(name, connectCode, detail)};
  return {};
}

bool AnswerProxyLogin(CURL* curl, CurlProxy& proxy) {
  long offered = 0;
  curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &offered);
  const long others = offered & ~static_cast<long>(CURLAUTH_BASIC);
  const bool haveLogin = proxy.route.credentials || proxy.loginSent;
  if (haveLogin) {
    // Basic was turned down by a proxy that asks for another method: that one, once.
    if (proxy.methods == CURLAUTH_BASIC && others != 0) {
      OfferLogin(curl, others, proxy);
      return true;
    }
    return false;
  }
  ProxyLogin login;
  const bool given = ProxyLoginForRun(proxy.route.name, login);
  if (given) {
    PutLogin(curl, login);
    OfferLogin(curl, (offered == 0 || (offered & CURLAUTH_BASIC)) ? static_cast<long>(CURLAUTH_BASIC) : others, proxy);
    proxy.loginSent = true;
  }
  Wipe(login.user);
  Wipe(login.password);
  return given;
}

}  // namespace vel::http
