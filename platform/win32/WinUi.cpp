#include "platform/win32/WinUi.h"

#include "platform/win32/Win32.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/ProgramStart.h"
#include "platform/win32/WinText.h"

namespace vel {

namespace {

UINT Flags(MsgIcon icon, MsgButtons buttons) {
  UINT flags = buttons == MsgButtons::YesNo ? MB_YESNO : MB_OK;
  switch (icon) {
    case MsgIcon::Error: flags |= MB_ICONERROR; break;
    case MsgIcon::Question: flags |= MB_ICONQUESTION; break;
    case MsgIcon::Information: flags |= MB_ICONINFORMATION; break;
  }
  // No owner window: in front, and modal for the whole program.
  return flags | MB_TASKMODAL | MB_SETFOREGROUND;
}

class ClipboardOpen {
 public:
  ClipboardOpen() : open_(OpenClipboard(nullptr) != 0) {}
  ~ClipboardOpen() {
    if (open_) CloseClipboard();
  }
  ClipboardOpen(const ClipboardOpen&) = delete;
  ClipboardOpen& operator=(const ClipboardOpen&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

// A box that cannot be shown (no desktop, as for a service or under Wine without a
// display) is not lost: "<caption>: <text>" goes to standard error, and a question is
// answered No.
int Show(const std::string& text, const std::string& caption, UINT flags) {
  const int r = MessageBoxW(nullptr, Wide(WindowsLineBreaks(text)).c_str(), Wide(caption).c_str(), flags);
  if (r > 0) return r;
  AttachParentConsole();
  // Standard error is a text stream: it writes each "\n" as "\r\n" itself.
  std::string line = caption + ": ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\r' ? '\n' : text[i];
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 0;
}

class Win32Ui : public UserInterface {
 public:
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override {
    const int r = Show(text, caption, Flags(icon, buttons));
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return r == IDYES ? MsgResult::Yes : MsgResult::No;
  }

  void ShowMessage(const std::string& text, const std::string& caption) override {
    Show(text, caption, MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
  }

  void SetClipboardText(const std::string& text) override {
    const std::wstring wide = Wide(WindowsLineBreaks(text));
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
    void* target = GlobalLock(memory);
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    ClipboardOpen clipboard;
    if (!clipboard || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
      GlobalFree(memory);
      throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
    }
    // The clipboard owns the memory now.
  }
};

}  // namespace

std::string WindowsLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

UserInterface& WindowsUi() {
  static Win32Ui ui;
  return ui;
}

}  // namespace vel
