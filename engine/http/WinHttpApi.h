#pragma once
// WinHTTP's functions, loaded once from the system folder (platform/win32/WinSystemLibrary.h)
// for the backend and its proxy choice alike. A missing DLL or function throws a German
// text, so no client is made.

#include "platform/win32/Win32.h"

#include <winhttp.h>

namespace vel::http {

struct WinHttpApi {
  decltype(&::WinHttpOpen) Open;
  decltype(&::WinHttpSetTimeouts) SetTimeouts;
  decltype(&::WinHttpConnect) Connect;
  decltype(&::WinHttpOpenRequest) OpenRequest;
  decltype(&::WinHttpSetOption) SetOption;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback;
  decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders;
  decltype(&::WinHttpSendRequest) SendRequest;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse;
  decltype(&::WinHttpQueryHeaders) QueryHeaders;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable;
  decltype(&::WinHttpReadData) ReadData;
  decltype(&::WinHttpCloseHandle) CloseHandle;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser;
  decltype(&::WinHttpGetProxyForUrl) GetProxyForUrl;
  decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes;
  decltype(&::WinHttpSetCredentials) SetCredentials;
};

const WinHttpApi& WinHttp();

// Limits a session to TLS 1.2 and 1.3: Windows 7 and 8.1 offer only older versions
// unless told. A system that does not know TLS 1.3's flag refuses the pair
// (ERROR_INVALID_PARAMETER); it gets TLS 1.2 alone. Gives the flags the session took,
// 0 when it took neither (the system's own choice stays then).
DWORD RequireModernTls(HINTERNET session, decltype(&::WinHttpSetOption) setOption = WinHttp().SetOption);

}  // namespace vel::http
