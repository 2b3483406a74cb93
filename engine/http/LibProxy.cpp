// libproxy, wrapped once: one factory for the process, asked under a lock.
#include "engine/http/LibProxy.h"

#include <proxy.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/WebUrl.h"

namespace vel::http {

namespace {

std::optional<std::string> Getenv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

struct FactoryDeleter {
  void operator()(pxProxyFactory* f) const { px_proxy_factory_free(f); }
};

struct ProxiesDeleter {
  void operator()(char** list) const { px_proxy_factory_free_proxies(list); }
};

std::vector<std::string> DesktopProxies(const std::string& url) {
  static std::mutex mu;
  static std::unique_ptr<pxProxyFactory, FactoryDeleter> factory;
  std::lock_guard<std::mutex> lock(mu);
  if (!factory) factory.reset(px_proxy_factory_new());
  std::vector<std::string> out;
  if (!factory) return out;
  std::unique_ptr<char*, ProxiesDeleter> list(px_proxy_factory_get_proxies(factory.get(), url.c_str()));
  for (char** p = list.get(); p && *p; ++p) out.emplace_back(*p);
  return out;
}

}  // namespace

ProxyRoute SystemProxyFor(const std::string& url) {
  if (std::optional<ProxyRoute> fromEnvironment = EnvironmentProxy(url, Getenv)) return *fromEnvironment;
  std::vector<std::string> list = DesktopProxies(url);
  // libproxy reads the environment too, the upper-case HTTP_PROXY included, which a web
  // server's request can set for the programs it starts; that one is not the user's.
  const std::optional<WebUrl> parsed = ParseWebUrl(url);
  const std::optional<std::string> upper = Getenv("HTTP_PROXY");
  if (parsed && parsed->scheme == "http" && upper && !upper->empty()) {
    const std::string planted = ProxyName(*upper);
    for (std::string& entry : list)
      if (entry.rfind("direct://", 0) != 0 && ProxyName(entry) == planted) entry = "direct://";
  }
  return FirstUsableProxy(list, "des Systems");
}

}  // namespace vel::http
