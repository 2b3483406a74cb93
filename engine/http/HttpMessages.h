#pragma once
// The German texts of the HTTP client's failures, as users read them in the log and in
// message boxes. A technical detail (the HTTP backend's own English text) goes at the
// end in parentheses.

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/http/HttpClient.h"

namespace vel {

// The text for a failure of this kind with the backend's detail (may be empty). Not for
// kinds whose text needs numbers (Stalled, TooLarge, SizeMismatch, HashMismatch,
// TooManyRedirects: see below) or that have no text of their own (Status).
std::string FailureMessage(HttpErrorKind kind, const std::string& detail);

std::string StalledMessage(std::chrono::milliseconds limit);
// Some bytes, but fewer than the stall rule asks for, arrived within the stall limit.
std::string TrickleMessage(std::chrono::milliseconds limit, std::uint64_t minimum);
// The whole answer did not arrive within the total limit.
std::string TotalLimitMessage(std::chrono::milliseconds limit);
std::string TooLargeMessage(std::uint64_t limit);
std::string TooManyRedirectsMessage(int followed);
std::string InsecureRedirectMessage(const std::string& target);
// A 2xx answer to a download that is not the plain 200 it must be.
std::string NotTheFileMessage(const std::string& statusLine);
std::string EncodedMessage(const std::string& encoding);
// received: the bytes that arrived; atLeast when the transfer was stopped because
// more arrived; announced when the server's Content-Length already said so.
enum class SizeSeen { Received, AtLeast, Announced };
std::string SizeMismatchMessage(std::uint64_t expected, std::uint64_t seen, SizeSeen how);
std::string HashMismatchMessage(const std::string& expected, const std::string& received);

// The proxy: a setting the program cannot use (shown: the address without credentials),
// and failures where the proxy, named "host:port", is the one that failed.
std::string UnsupportedProxyMessage(const std::string& setting, const std::string& shown);
// 407: refused is set when credentials were sent and the proxy turned them down.
std::string ProxyAuthMessage(const std::string& proxy, bool refused);
std::string ProxyUnreachableMessage(const std::string& proxy, const std::string& detail);
std::string ProxyNotFoundMessage(const std::string& proxy, const std::string& detail);
// The proxy would not open a connection to the server (its answer to CONNECT).
std::string ProxyTunnelMessage(const std::string& proxy, long status, const std::string& detail);

// 1234567 -> "1.234.567"
std::string GermanCount(std::uint64_t n);

}  // namespace vel
