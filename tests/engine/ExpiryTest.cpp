// The expiry moment of signed update information.
#include <gtest/gtest.h>

#include "engine/Expiry.h"

namespace vel {
namespace {

// Each text must give its seconds since 1970 UTC or nothing at all.
TEST(ExpiryTest, ReadsUtcMomentsAndDays) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // A bare date counts from midnight UTC: "2026-12-15" is 1797292800, and 10:30 later (37800 s) is
  // the 1797330600 above it. 2000 has a 29 February, 2100 has none, because a century is a leap
  // year only when 400 divides it.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-15T10:30:00Z", 1797330600},
      {"2026-12-15", 1797292800},
      {"2000-02-29T23:59:59Z", 951868799},
      {"2100-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-12-15T24:00:00Z", std::nullopt},
      {"2026-12-15T10:30:00", std::nullopt},
      {"2026-12-15 10:30:00Z", std::nullopt},
      {"2026-12-15T10:30:00+01:00", std::nullopt},
      {"15.12.2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseExpires(c.text), c.seconds) << c.text;
  EXPECT_EQ(FormatExpires(1797330600), "2026-12-15T10:30:00Z");
  EXPECT_EQ(FormatExpires(951868799), "2000-02-29T23:59:59Z");
}

TEST(ExpiryTest, RefusesFromTheMomentOn) {
  const std::int64_t at = *ParseExpires("2026-12-15T10:30:00Z");
  struct Case {
    const char* expires;
    std::int64_t now;
    ExpiryKind kind;
    std::string reason;
  };
  // The two rows around "at" fix the boundary: one second earlier is still in force, the named
  // second itself is already expired.
  const Case cases[] = {
      {"", at, ExpiryKind::InForce, ""},
      {"2026-12-15T10:30:00Z", at - 1, ExpiryKind::InForce, ""},
      {"2026-12-15T10:30:00Z", at, ExpiryKind::Expired,
       "Die Update-Informationen sind am 2026-12-15 10:30:00 UTC abgelaufen."},
      {"morgen", at, ExpiryKind::Unreadable, "Das Ablaufdatum der Update-Informationen (Expires) ist ungültig."},
  };
  for (const Case& c : cases) {
    const ExpiryCheck check = CheckExpiry(c.expires, c.now);
    EXPECT_EQ(check.kind, c.kind) << c.expires;
    // The result converts to bool, so a caller may test it directly; Expired and Unreadable must
    // both come out false.
    EXPECT_EQ(static_cast<bool>(check), c.kind == ExpiryKind::InForce) << c.expires;
    EXPECT_EQ(check.reason, c.reason) << c.expires;
  }
}

}  // namespace
}  // namespace vel
