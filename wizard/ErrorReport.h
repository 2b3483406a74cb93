#pragma once
// The top-level error report: an error that escapes an event handler is shown in a box
// (application title as caption, error icon, OK) and the window goes on where it was.
// Qt must never see an exception.

#include <exception>
#include <string>

namespace vel {

// The message, with "." added when it is not empty and its last character's code is
// higher than that of ".".
std::string ErrorReportText(const std::string& message);

// Shows the report box through the platform. Never throws.
void ReportError(const std::string& message);

// Runs handler, reporting whatever it throws.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("Unbekannter Fehler");
  }
}

}  // namespace vel
