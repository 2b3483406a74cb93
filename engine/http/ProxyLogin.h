#pragma once
// The login a user typed for a proxy that asked for one (407), for this run only: asked
// through the current UserInterface at most once per run, kept in memory while the
// process runs, never written, logged or shown, and wiped when the process ends. Every
// client of the process shares it, so the downloads use what the update-information
// request was given. Safe to call from any thread: a second caller waits for the
// answer to the first question.

#include <string>

namespace vel {

struct ProxyLogin {
  std::string user;
  std::string password;
};

// The run's login for proxy ("host:port"): the one typed earlier in this run, else,
// when nobody was asked yet, the user's answer to the question. False when the user
// declined, now or before.
bool ProxyLoginForRun(const std::string& proxy, ProxyLogin& login);

// The login typed earlier in this run, without asking; false when there is none.
bool TypedProxyLogin(ProxyLogin& login);

// Forgets the run's login and that it was asked (tests).
void ForgetProxyLogin();

// Overwrites the string's bytes before it is emptied.
void Wipe(std::string& secret);

}  // namespace vel
