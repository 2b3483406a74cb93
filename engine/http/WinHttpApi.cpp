/*
 * Resolves WinHTTP's entry points at run time into one table shared by the whole process, and
 * narrows a session's TLS versions through a setter passed in, so that step can run without the
 * real DLL.
 */
#include "engine/http/WinHttpApi.h"

#include "platform/win32/WinSystemLibrary.h"

namespace vel::http {

const WinHttpApi& WinHttp() {
  // Built on the first call, with concurrent callers waiting; if loading throws, nothing is kept
  // and the next call tries again.
  static const WinHttpApi api = [] {
    const SystemLibrary dll(L"winhttp.dll");
    // Filled by position: the entries must keep the order of WinHttpApi's fields.
    return WinHttpApi{
        VEL_SYSTEM_FUNCTION(dll, WinHttpOpen),
        VEL_SYSTEM_FUNCTION(dll, WinHttpSetTimeouts),
        VEL_SYSTEM_FUNCTION(dll, WinHttpConnect),
        VEL_SYSTEM_FUNCTION(dll, WinHttpOpenRequest),
        VEL_SYSTEM_FUNCTION(dll, WinHttpSetOption),
        VEL_SYSTEM_FUNCTION(dll, WinHttpSetStatusCallback),
        VEL_SYSTEM_FUNCTION(dll, WinHttpAddRequestHeaders),
        VEL_SYSTEM_FUNCTION(dll, WinHttpSendRequest),
        VEL_SYSTEM_FUNCTION(dll, WinHttpReceiveResponse),
        VEL_SYSTEM_FUNCTION(dll, WinHttpQueryHeaders),
        VEL_SYSTEM_FUNCTION(dll, WinHttpQueryDataAvailable),
        VEL_SYSTEM_FUNCTION(dll, WinHttpReadData),
        VEL_SYSTEM_FUNCTION(dll, WinHttpCloseHandle),
        VEL_SYSTEM_FUNCTION(dll, WinHttpGetIEProxyConfigForCurrentUser),
        VEL_SYSTEM_FUNCTION(dll, WinHttpGetProxyForUrl),
        VEL_SYSTEM_FUNCTION(dll, WinHttpQueryAuthSchemes),
        VEL_SYSTEM_FUNCTION(dll, WinHttpSetCredentials),
    };
  }();
  return api;
}

DWORD RequireModernTls(HINTERNET session, decltype(&::WinHttpSetOption) setOption) {
  // Widest set first: where 0x2800 is refused as an invalid parameter, the second pass tries
  // 0x800.
  for (DWORD flags : {DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3},
                      DWORD{WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2}}) {
    if (setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &flags, sizeof flags)) return flags;
    // Any other error isn't about the flags, so fewer wouldn't help.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return 0;
  }
  return 0;
}

}  // namespace vel::http
