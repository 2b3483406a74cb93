#pragma once
// The moment after which signed update information is no longer accepted, so that an
// old answer replayed by someone else cannot hide a newer release for ever.
// Written in [General] as Expires=YYYY-MM-DDTHH:MM:SSZ (UTC) or Expires=YYYY-MM-DD
// (the start of that day, UTC).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Outcome.h"

namespace vel {

// Seconds since 1970-01-01T00:00:00Z; nothing for any other text or an impossible date.
std::optional<std::int64_t> ParseExpires(std::string_view text);
// YYYY-MM-DDTHH:MM:SSZ
std::string FormatExpires(std::int64_t seconds);

enum class ExpiryKind {
  InForce,     // the answer may be used
  Unreadable,  // Expires is neither of the two forms
  Expired,
};
using ExpiryCheck = Outcome<ExpiryKind>;

// Whether the answer may be used at `now`; the German reason when not. An empty value
// means the answer does not expire.
ExpiryCheck CheckExpiry(std::string_view expires, std::int64_t now);

}  // namespace vel
