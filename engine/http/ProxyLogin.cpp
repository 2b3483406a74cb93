/*
 * Keeps one proxy login for the whole process and hands out copies of it. The first
 * ProxyLoginForRun asks the user and records the outcome; later calls, and TypedProxyLogin, answer
 * from that record. One mutex guards the state.
 */
#include "engine/http/ProxyLogin.h"

#include <mutex>

#include "platform/UserInterface.h"

namespace vel {

namespace {

struct RunLogin {
  std::mutex mu;
  bool asked = false;
  bool given = false;
  ProxyLogin login;

  void Clear() {
    Wipe(login.user);
    Wipe(login.password);
    asked = false;
    given = false;
  }
  ~RunLogin() { Clear(); }
};

RunLogin& runLogin() {
  static RunLogin r;
  return r;
}

}  // namespace

void Wipe(std::string& secret) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

bool ProxyLoginForRun(const std::string& proxy, ProxyLogin& login) {
  RunLogin& r = runLogin();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.asked) {
    // Set before the question, so a refusal counts as an answer and is not followed by another
    // question. The lock is held meanwhile, so AskProxyCredentials must not call back into these
    // functions.
    r.asked = true;
    ProxyLogin typed;
    r.given = ui().AskProxyCredentials(proxy, typed.user, typed.password) && !typed.user.empty();
    if (r.given) {
      r.login.user.swap(typed.user);
      r.login.password.swap(typed.password);
    }
    Wipe(typed.user);
    Wipe(typed.password);
  }
  if (!r.given) return false;
  login = r.login;
  return true;
}

bool TypedProxyLogin(ProxyLogin& login) {
  RunLogin& r = runLogin();
  std::lock_guard<std::mutex> lock(r.mu);
  if (!r.given) return false;
  login = r.login;
  return true;
}

void ForgetProxyLogin() {
  RunLogin& r = runLogin();
  std::lock_guard<std::mutex> lock(r.mu);
  r.Clear();
}

}  // namespace vel
