#pragma once
// The one shape of an error that a caller acts on, in every layer: a kind the caller
// branches on and the reason in German, whole, for the log line or the box that shows
// it. Each domain names its kinds in an enum whose first value, Kind{}, means success
// (HttpErrorKind::None, UndoOutcome::Kind::Done, a system error number 0). A result that
// also carries a value adds it as a member beside these two.
//
// Not for this: a broken promise inside the program, or the end of memory. Those are
// thrown and reach the top-level report, which shows them with the log.

#include <string>
#include <utility>

namespace vel {

template <class Kind>
struct Outcome {
  Kind kind{};
  std::string reason;  // "" on success

  explicit operator bool() const { return kind == Kind{}; }

  static Outcome Failed(Kind why, std::string text) {
    Outcome outcome;
    outcome.kind = why;
    outcome.reason = std::move(text);
    return outcome;
  }
};

}  // namespace vel
