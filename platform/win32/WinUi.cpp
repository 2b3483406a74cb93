/*
 * Shows message boxes, fills the clipboard and asks for a proxy login through plain Win32 calls,
 * without an owner window. Both box methods end in Show, which falls back to standard error when
 * no box appears. The login runs as a modal dialog: LoginTemplate describes it in memory,
 * LoginProc handles its messages, and a LoginAnswer on the caller's stack carries the question in
 * and the typed text out. WindowsLineBreaks prepares text for the boxes and the clipboard.
 */
#include "platform/win32/WinUi.h"

#include "platform/win32/Win32.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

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

// Closes the clipboard on every way out of the scope, exceptions included, but only if this object
// managed to open it.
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
  // MessageBoxW returns 0 when it fails and a positive button id otherwise, so 0 is what leads to
  // the fallback below.
  const int r = MessageBoxW(nullptr, Wide(WindowsLineBreaks(text)).c_str(), Wide(caption).c_str(), flags);
  if (r > 0) return r;
  AttachParentConsole();
  // Standard error is a text stream: it writes each "\n" as "\r\n" itself.
  std::string line = caption + ": ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The "\r" of a "\r\n" pair is dropped and a lone "\r" becomes "\n", so each break reaches the
    // stream as a single "\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\r' ? '\n' : text[i];
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 0;
}

// The proxy login dialog, built in memory (the program has no resource script): the
// question, two labelled fields (the second hidden), OK and Abbrechen.
class LoginTemplate {
 public:
  enum : WORD { kUser = 101, kPassword = 102, kText = 103 };

  // Writes the words in the order Windows reads a DLGTEMPLATE: style, extended style, item count,
  // rectangle, menu, class, title, then the font, which is expected because DS_SETFONT is set.
  // Positions and sizes are in dialog units, not pixels.
  LoginTemplate() {
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND |
                        DS_SETFONT;
    Dword(style);
    Dword(0);
    // Must equal the number of Item calls below; Windows reads exactly that many items from the
    // memory.
    words_.push_back(7);  // items
    Rect(0, 0, 240, 96);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    String(L"Proxy-Anmeldung");
    words_.push_back(9);
    String(L"Segoe UI");
    Item(kText, 0x0082, L"", SS_LEFT, 8, 8, 224, 18);
    Item(0xFFFF, 0x0082, L"Benutzername:", SS_LEFT, 8, 32, 60, 10);
    Item(kUser, 0x0081, L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 72, 30, 160, 12);
    Item(0xFFFF, 0x0082, L"Kennwort:", SS_LEFT, 8, 50, 60, 10);
    Item(kPassword, 0x0081, L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 72, 48, 160, 12);
    Item(IDOK, 0x0080, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 128, 74, 50, 14);
    Item(IDCANCEL, 0x0080, L"Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 182, 74, 50, 14);
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  // The low word goes first, as a DWORD lies in memory on Windows.
  void Dword(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void Rect(short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  }
  void String(const std::wstring& s) {
    for (wchar_t c : s) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }
  void Item(WORD id, WORD atom, const std::wstring& text, DWORD style, short x, short y, short cx, short cy) {
    // The strings before an item can leave an odd count. Ahead of the first one there are 11 words
    // of header, 16 of title, 1 of font size and 9 of font name, 37 together, so one zero is added
    // and the item starts at word 38.
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Rect(x, y, cx, cy);
    words_.push_back(id);
    // 0xFFFF announces that a predefined window class follows as a number instead of a class name
    // as text.
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    String(text);
    words_.push_back(0);  // no creation data
  }

  std::vector<WORD> words_;
};

struct LoginAnswer {
  std::wstring question;
  std::wstring user;
  std::wstring password;
};

// GetWindowTextW also writes a NUL, hence the one extra character; the final resize cuts the text
// to what was really copied. An empty field gives an empty string.
std::wstring FieldText(HWND dialog, int id) {
  HWND field = GetDlgItem(dialog, id);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR CALLBACK LoginProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Keeps the pointer to the LoginAnswer with the dialog, because WM_COMMAND does not carry it
      // and has to fetch it from there.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* answer = reinterpret_cast<LoginAnswer*>(lParam);
      SetDlgItemTextW(dialog, LoginTemplate::kText, answer->question.c_str());
      SetFocus(GetDlgItem(dialog, LoginTemplate::kUser));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* answer = reinterpret_cast<LoginAnswer*>(GetWindowLongPtrW(dialog, DWLP_USER));
        // The fields must be read before EndDialog, as their windows go away with the dialog.
        answer->user = FieldText(dialog, LoginTemplate::kUser);
        answer->password = FieldText(dialog, LoginTemplate::kPassword);
        SetDlgItemTextW(dialog, LoginTemplate::kPassword, L"");
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Escape and the close button of the title bar arrive here as IDCANCEL too. The answer's
      // user and password stay empty.
      if (LOWORD(wParam) == IDCANCEL) {
        SetDlgItemTextW(dialog, LoginTemplate::kPassword, L"");
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default: break;
  }
  return FALSE;
}

class Win32Ui : public UserInterface {
 public:
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override {
    const int r = Show(text, caption, Flags(icon, buttons));
    // A box with only OK counts as confirmed even when it could not be shown. For a question,
    // Show's 0 is not IDYES and so means No.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return r == IDYES ? MsgResult::Yes : MsgResult::No;
  }

  void ShowMessage(const std::string& text, const std::string& caption) override {
    Show(text, caption, MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
  }

  void SetClipboardText(const std::string& text) override {
    const std::wstring wide = Wide(WindowsLineBreaks(text));
    // Counts the closing NUL, which CF_UNICODETEXT requires: "ab\n" becomes 4 characters with its
    // "\r\n", so 10 bytes are copied.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    // The clipboard takes only movable memory, which has to be locked to get an address to write
    // to.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
    void* target = GlobalLock(memory);
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    ClipboardOpen clipboard;
    // The memory changes owner only when SetClipboardData succeeds. If any of the three steps
    // fails it still belongs to this method and is freed here; freeing it after a success would
    // take it from the clipboard.
    if (!clipboard || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
      GlobalFree(memory);
      throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
    }
    // The clipboard owns the memory now.
  }

  // A dialog of the calling thread with its own message loop, without owner like the
  // boxes: a worker thread waits in it while the window's thread goes on.
  bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) override {
    // Built once and then only read, so later calls and other threads share the same template.
    static const LoginTemplate dialog;
    LoginAnswer answer;
    answer.question = Wide("Der Proxy " + proxy + " verlangt eine Anmeldung.");
    // Returns only when the dialog has ended, so the pointer to the local answer stays valid for
    // LoginProc throughout.
    const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), nullptr, &LoginProc,
                                              reinterpret_cast<LPARAM>(&answer));
    // The caller's user and password are touched only on OK. After a cancel, or when the dialog
    // could not be created, they keep their values and the result is false.
    if (r == IDOK) {
      user = Narrow(answer.user);
      password = Narrow(answer.password);
    }
    // Writing through volatile keeps the compiler from dropping these stores as ones that nobody
    // reads.
    for (wchar_t& c : answer.password) static_cast<volatile wchar_t&>(c) = 0;
    return r == IDOK;
  }
};

}  // namespace

// Makes "a\r\nb\rc\n" into "a\r\nb\r\nc\r\n": a complete pair is consumed as one break, so text
// that already has Windows breaks is not doubled.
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
