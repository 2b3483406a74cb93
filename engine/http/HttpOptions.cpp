#include "engine/http/HttpOptions.h"

namespace vel {

HttpOptions ProductHttpOptions(HttpUse use) {
  HttpOptions options;
  options.followRedirects = use == HttpUse::Download;
  // The information request ends after five minutes even while a server trickles.
  if (use == HttpUse::UpdateInformation) options.totalLimit = std::chrono::minutes(5);
  options.proxy = ProxyUse::System;
  return options;
}

}  // namespace vel
