#pragma once
// The Linux user's proxy for one request: the environment first, as libcurl reads it
// (ProxySettings.h: EnvironmentProxy), and where the environment names none, the
// desktop's setting through libproxy, which also runs a PAC script or auto-detection
// (WPAD) when the desktop says so. Safe to call from any thread.

#include <string>

#include "engine/http/ProxySettings.h"

namespace vel::http {

ProxyRoute SystemProxyFor(const std::string& url);

}  // namespace vel::http
