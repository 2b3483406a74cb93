#include "engine/http/WinHttpProxy.h"

#include "platform/win32/WinText.h"

#include <memory>
#include <mutex>

#include "engine/http/ProxyLogin.h"
#include "engine/http/WinHttpApi.h"
#include "engine/http/ProxySettings.h"

namespace vel::http {

namespace {


// WinHTTP's strings of the settings, freed with GlobalFree.
std::wstring Take(LPWSTR s) {
  if (!s) return {};
  std::wstring out(s);
  GlobalFree(s);
  return out;
}

// The proxy a WinHTTP proxy list names for a scheme: "http=a:1;https=b:2" or "a:1 b:2".
std::string ProxyForScheme(const std::wstring& list, const std::string& scheme) {
  const std::string text = Narrow(list);
  std::string plain;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("; ", pos);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (plain.empty()) plain = entry;
    } else if (entry.substr(0, eq) == scheme) {
      return entry.substr(eq + 1);
    }
  }
  return plain;
}

// "host:port" of a proxy of the settings; WinHTTP's own port is 80.
std::string WinProxyName(const std::string& named) {
  if (named.empty()) return {};
  const std::string name = ProxyName(named);
  const bool portGiven = named.rfind(':') != std::string::npos && named.rfind(':') > named.rfind(']') + 1 &&
                         named.compare(named.rfind(':'), 3, "://") != 0;
  return portGiven ? name : name.substr(0, name.rfind(':')) + ":80";
}

// A synchronous session of its own for WinHttpGetProxyForUrl, which may fetch a PAC
// script and run it.
HINTERNET LookupSession() {
  static HINTERNET session = WinHttp().Open(L"Mozilla/3.0 (compatible; Indy Library)", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}

}  // namespace

HINTERNET OpenProxySession(const wchar_t* agent, DWORD flags) {
  // A fixed proxy of the settings goes on the session (Wine applies no proxy set on a
  // single request); what a script or auto-detection finds goes on each request.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (WinHttp().GetIEProxyConfigForCurrentUser(&ie)) {
    const std::wstring fixed = Take(ie.lpszProxy);
    const std::wstring bypass = Take(ie.lpszProxyBypass);
    const std::wstring pac = Take(ie.lpszAutoConfigUrl);
    if (!fixed.empty() && !ie.fAutoDetect && pac.empty()) {
      if (HINTERNET session = WinHttp().Open(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, fixed.c_str(),
                                         bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), flags))
        return session;
    }
  }
  HINTERNET session = WinHttp().Open(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, flags);
  if (session) return session;
  return WinHttp().Open(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags);
}

void UseSystemProxy(HINTERNET request, const std::string& url, WinProxy& proxy) {
  proxy = WinProxy{};
  const std::string scheme = url.rfind("https://", 0) == 0 ? "https" : "http";
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttp().GetIEProxyConfigForCurrentUser(&ie)) return;  // the session's own choice stays
  const std::wstring fixed = Take(ie.lpszProxy);
  const std::wstring bypass = Take(ie.lpszProxyBypass);
  const std::wstring pac = Take(ie.lpszAutoConfigUrl);

  if ((ie.fAutoDetect || !pac.empty()) && LookupSession()) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = pac.empty() ? WINHTTP_AUTOPROXY_AUTO_DETECT : WINHTTP_AUTOPROXY_CONFIG_URL;
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.lpszAutoConfigUrl = pac.empty() ? nullptr : pac.c_str();
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttp().GetProxyForUrl(LookupSession(), Wide(url).c_str(), &options, &found)) {
      const std::wstring list = Take(found.lpszProxy);
      const std::wstring except = Take(found.lpszProxyBypass);
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = found.dwAccessType;
      info.lpszProxy = list.empty() ? nullptr : const_cast<LPWSTR>(list.c_str());
      info.lpszProxyBypass = except.empty() ? nullptr : const_cast<LPWSTR>(except.c_str());
      WinHttp().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !list.empty())
        proxy.name = WinProxyName(ProxyForScheme(list, scheme));
      return;
    }
    // No script found or it failed: the fixed proxy, if any, as a browser falls back.
  }
  if (fixed.empty()) return;
  // Set once more on the request: the session has it already where it was opened with
  // these settings, and a request made after the settings changed gets them too.
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = const_cast<LPWSTR>(fixed.c_str());
  info.lpszProxyBypass = bypass.empty() ? nullptr : const_cast<LPWSTR>(bypass.c_str());
  WinHttp().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
  proxy.name = WinProxyName(ProxyForScheme(fixed, scheme));
}

DWORD AnswerStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttp().QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return status;
}

bool AnswerProxyAuth(HINTERNET request, WinProxy& proxy) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttp().QueryAuthSchemes(request, &supported, &first, &target)) return false;
  if (!proxy.logonOffered && (supported & (WINHTTP_AUTH_SCHEME_NEGOTIATE | WINHTTP_AUTH_SCHEME_NTLM))) {
    proxy.logonOffered = true;
    // The logged-on user's own credentials, to the proxy only.
    DWORD low = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttp().SetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &low, sizeof low);
    const DWORD scheme =
        (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE : WINHTTP_AUTH_SCHEME_NTLM;
    if (WinHttp().SetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr, nullptr)) return true;
  }
  if (proxy.loginSent) return false;
  DWORD scheme = 0;
  if (supported & WINHTTP_AUTH_SCHEME_DIGEST) scheme = WINHTTP_AUTH_SCHEME_DIGEST;
  else if (supported & WINHTTP_AUTH_SCHEME_BASIC) scheme = WINHTTP_AUTH_SCHEME_BASIC;
  else if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
  else if (supported & WINHTTP_AUTH_SCHEME_NTLM) scheme = WINHTTP_AUTH_SCHEME_NTLM;
  if (scheme == 0) return false;
  ProxyLogin login;
  if (!ProxyLoginForRun(proxy.name.empty() ? std::string("des Systems") : proxy.name, login)) return false;
  proxy.loginSent = true;
  std::wstring user = Wide(login.user);
  std::wstring password = Wide(login.password);
  Wipe(login.user);
  Wipe(login.password);
  const bool set = WinHttp().SetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, user.c_str(), password.c_str(),
                                        nullptr) != FALSE;
  for (wchar_t& c : user) static_cast<volatile wchar_t&>(c) = 0;
  for (wchar_t& c : password) static_cast<volatile wchar_t&>(c) = 0;
  return set;
}

}  // namespace vel::http
