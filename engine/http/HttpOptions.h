#pragma once
// How the program's HTTP clients behave, chosen in one place for every client the
// program makes: the update-information request and the downloads of an installation
// run differ only in what ProductHttpOptions says.

namespace vel {

struct HttpOptions {
  bool followRedirects = false;
  int maxRedirects = 14;  // redirects followed in a row, when followRedirects is set
};

// What a client is for.
enum class HttpUse {
  UpdateInformation,  // the one request for the update information: no redirect
  Download            // the release's files: redirects followed (a mirror, a CDN)
};

// The options of every client the program makes for that use.
HttpOptions ProductHttpOptions(HttpUse use);

}  // namespace vel
