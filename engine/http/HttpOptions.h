#pragma once
// How the program's HTTP clients behave, chosen in one place for every client the
// program makes: the update-information request and the downloads of an installation
// run differ only in what ProductHttpOptions says.

#include <chrono>

namespace vel {

// Which way requests leave the machine.
enum class ProxyUse {
  Direct,  // straight to the server, whatever the settings say (a client made bare)
  System   // the user's proxy: Linux the environment (http_proxy, https_proxy,
           // no_proxy), else the desktop's setting through libproxy; Windows the
           // automatic proxy or the user's Internet settings (ProxySettings.h)
};

struct HttpOptions {
  bool followRedirects = false;
  int maxRedirects = 14;  // redirects followed in a row, when followRedirects is set
  ProxyUse proxy = ProxyUse::Direct;
  // How long one Get or Download may take in all, whatever arrives (0: no limit).
  std::chrono::milliseconds totalLimit{0};
};

// What a client is for.
enum class HttpUse {
  UpdateInformation,  // the one request for the update information: no redirect
  Download            // the release's files: redirects followed (a mirror, a CDN)
};

// The options of every client the program makes for that use: both go through the
// user's proxy.
HttpOptions ProductHttpOptions(HttpUse use);

}  // namespace vel
