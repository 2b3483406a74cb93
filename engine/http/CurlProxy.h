#pragma once
// The proxy of the libcurl backend's requests: the user's proxy put on an easy handle,
// and a failed transfer told apart when the proxy, not the server, is what failed.

#include <curl/curl.h>

#include <string>

#include "engine/http/HttpOptions.h"
#include "engine/http/HttpTransfer.h"
#include "engine/http/ProxySettings.h"

namespace vel::http {

// The proxy of the request a handle is set up for.
struct CurlProxy {
  ProxyRoute route;        // url "" when the request goes direct
  bool loginSent = false;  // a login typed in this run is on the handle
  long methods = 0;        // the authentication methods offered (CURLAUTH_*)
};

// Chooses the proxy of url (ProxyUse::System: LibProxy.h) and puts it on the handle,
// with what every proxied request keeps: the address's credentials or a login typed in
// this run, sent as Basic at once, any other method the proxy asks for after (Digest,
// NTLM, Negotiate),
// the proxy's answer to CONNECT kept from the header callback (the answer's head is
// the server's alone), an https:// proxy's certificate checked against caFile ("" the
// built-in store) like the server's. Fails when the setting cannot be used; the handle
// then goes direct and must not be used for this request.
Transfer::Outcome UseProxy(CURL* curl, ProxyUse use, const std::string& url, const std::string& caFile,
                           CurlProxy& proxy);

// After a transfer through a proxy: the failure naming the proxy when it is the one
// that failed (unreachable, unknown, a 407, a refused CONNECT); success otherwise, and
// the caller reports as for a direct request. answer: the head fed to the transfer.
Transfer::Outcome ProxyFailure(CURL* curl, CURLcode code, const Answer& answer, const char* detail,
                               const CurlProxy& proxy);

// After a ProxyAuth failure: what to offer the proxy next, put on the handle. Without a
// login, the one for this run (the user is asked once per run); with one sent as Basic
// to a proxy that asks for another method (Digest, NTLM, Negotiate), that method. True
// when the request is to be sent again; false once nothing is left to offer.
bool AnswerProxyLogin(CURL* curl, CurlProxy& proxy);

}  // namespace vel::http
