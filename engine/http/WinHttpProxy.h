#pragma once
// The Windows user's proxy for the WinHTTP backend: the proxy of each request from the
// user's Internet settings (a fixed proxy with its bypass list, or auto-detection and a
// PAC script through WinHttpGetProxyForUrl), and the answer to a proxy that asks for a
// login (407): first the logged-on user's own credentials (NTLM, Negotiate), then Basic
// or Digest with a login the user typed for this run (ProxyLogin.h).

#include "platform/win32/Win32.h"

#include <winhttp.h>

#include <string>

namespace vel::http {

// A session for the backend: the fixed proxy of the user's settings where they name one
// and no script; else the system's automatic proxy where Windows has it (8.1 and
// later), else without a proxy of its own. Each request gets the user's proxy with
// UseSystemProxy. nullptr with GetLastError when none opens.
HINTERNET OpenProxySession(const wchar_t* agent, DWORD flags);

// What one request was given.
struct WinProxy {
  std::string name;  // "host:port" of a proxy named by the settings; "" direct or unknown
  bool logonOffered = false;  // the logged-on user's credentials (NTLM/Negotiate)
  bool loginSent = false;     // a login typed in this run
};

// Puts the user's proxy for url on the request, as the Internet settings say.
void UseSystemProxy(HINTERNET request, const std::string& url, WinProxy& proxy);

// The status code of the answer whose head has arrived (0 when unreadable).
DWORD AnswerStatus(HINTERNET request);

// After a 407: what to offer next put on the request (the logged-on user's credentials
// once, then the run's typed login once). True when the request is to be sent again.
bool AnswerProxyAuth(HINTERNET request, WinProxy& proxy);

}  // namespace vel::http
