#include "wizard/ErrorReport.h"

#include <cstdio>

#include "platform/Platform.h"
#include "platform/UserInterface.h"

namespace vel {

std::string ErrorReportText(const std::string& message) {
  // Compared as unsigned bytes, as the 8-bit character codes were: a final umlaut
  // (a UTF-8 byte above 0x7F) gets its full stop too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ReportError(const std::string& message) {
  const std::string text = ErrorReportText(message);
  try {
    ui().MessageBox(text, ApplicationTitle(platform().OwnProgramFile()), MsgIcon::Error,
                    MsgButtons::Ok);
  } catch (...) {
    // The box itself failed: standard error is all that is left.
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace vel
