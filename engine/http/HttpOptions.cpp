#include "engine/http/HttpOptions.h"

namespace vel {

HttpOptions ProductHttpOptions(HttpUse use) {
  HttpOptions options;
  options.followRedirects = use == HttpUse::Download;
  return options;
}

}  // namespace vel
