#include "wizard/win32/Win32Form.h"

#include <commctrl.h>
#include <richedit.h>

#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/win32/WinSystemLibrary.h"
#include "platform/win32/WinTermination.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinUi.h"
#include "wizard/win32/WindowDpi.h"

namespace vel::win32 {

namespace {

constexpr wchar_t kClassName[] = L"VellumarkUpdateForm";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr COLORREF ColourOf(form::Rgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

// Windows 10's per-monitor call, looked up so the program still starts on Windows 7.
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <class Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

unsigned DpiOf(HWND hwnd) { return WindowDpi(hwnd); }

SIZE WindowSizeFor(int clientWidth, int clientHeight, unsigned dpi) {
  static const auto adjustForDpi = User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  RECT r{0, 0, clientWidth, clientHeight};
  if (adjustForDpi) adjustForDpi(&r, kStyle, FALSE, kExStyle, dpi);
  else AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// True when the system draws text in that face itself rather than in a substitute; only
// scalable faces count above 96 dpi, where a bitmap face turns coarse.
bool FaceUsable(HDC dc, const wchar_t* face, unsigned dpi) {
  HFONT font = CreateFontW(-MulDiv(form::kForm.font.height, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL,
                           FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
  if (!font) return false;
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t drawn[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, drawn);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  DeleteObject(font);
  const bool scalable = (metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0;
  return _wcsicmp(drawn, face) == 0 && (scalable || dpi == 96);
}

// The form's face, else a face of about its width.
std::wstring ChooseFace(unsigned dpi) {
  static const std::wstring kFaces[] = {Wide(form::kFace), L"Microsoft Sans Serif", L"Tahoma", L"Segoe UI"};
  HDC screen = GetDC(nullptr);
  std::wstring chosen = L"MS Shell Dlg 2";
  for (const std::wstring& face : kFaces) {
    if (FaceUsable(screen, face.c_str(), dpi)) {
      chosen = face;
      break;
    }
  }
  if (screen) ReleaseDC(nullptr, screen);
  return chosen;
}

void EnsureControlClasses() {
  static const bool ready = [] {
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    // RichEdit 4.1 reads the information text's RTF itself; from the system folder only,
    // never one put beside the program.
    LoadSystemLibrary(L"Msftedit.dll");
    return true;
  }();
  (void)ready;
}

ATOM RegisterFormClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

struct StreamSource {
  const char* data;
  std::size_t size;
  std::size_t at = 0;
};

DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), source->size - source->at);
  std::memcpy(buffer, source->data + source->at, n);
  source->at += n;
  *given = static_cast<LONG>(n);
  return 0;
}

// Streams bytes into a RichEdit control; true when it took them without an error.
bool StreamIn(HWND edit, WPARAM format, const void* data, std::size_t size) {
  StreamSource source{static_cast<const char*>(data), size};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = ReadStream;
  const LRESULT read = SendMessageW(edit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0 && (read > 0 || size == 0);
}

bool StartsWithRtf(const std::string& text) { return text.rfind("{\\rtf", 0) == 0; }

Ctl ControlShowing(ViewLabel label) {
  switch (label) {
    case ViewLabel::lblOwnVersion: return Ctl::lblOwnVersion;
    case ViewLabel::lblNewVersion: return Ctl::lblNewVersion;
    case ViewLabel::lblProgramDir: return Ctl::lblProgramDir;
    case ViewLabel::lblDownloadSize: return Ctl::lblDownloadSize;
    case ViewLabel::lblUpdateWebsite: return Ctl::lblUpdateWebsite;
    case ViewLabel::lblStatus: return Ctl::lblStatus;
  }
  throw std::logic_error("unknown label");
}

// The controls that are windows of their own, in tab order (the form paints the panels).
const std::vector<const form::Control*>& ControlWindows() {
  static const std::vector<const form::Control*> windows = [] {
    std::vector<const form::Control*> all;
    for (const form::Control& item : form::Controls())
      if (!form::IsContainer(item.kind)) all.push_back(&item);
    return all;
  }();
  return windows;
}

}  // namespace

Win32Form::Win32Form(FormEvents& events) : events_(events), thread_(GetCurrentThreadId()) {
  EnsureControlClasses();
  postMessage_ = RegisterWindowMessageW(L"Vellumark.Update.PostedCall");
  if (!RegisterFormClass(&Win32Form::WindowProc))
    throw std::runtime_error("Das Fenster des Update-Assistenten konnte nicht angelegt werden.");
  white_ = CreateSolidBrush(ColourOf(form::kHeaderBackground));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Made on the primary monitor first, so that its scale is known before the window shows.
  CreateWindowExW(kExStyle, kClassName, Wide(form::kForm.caption).c_str(), kStyle, work.left, work.top,
                  form::kForm.clientWidth, form::kForm.clientHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                  this);
  if (!hwnd_) {
    DeleteObject(white_);
    throw std::runtime_error("Das Fenster des Update-Assistenten konnte nicht angelegt werden.");
  }
  CreateControls();
  ApplyDpi(DpiOf(hwnd_));
}

Win32Form::~Win32Form() {
  SetBusy(false);
  if (hwnd_) DestroyWindow(hwnd_);
  for (auto& [kind, font] : fonts_) DeleteObject(font);
  DeleteObject(white_);
}

HWND Win32Form::Control(Ctl id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

int Win32Form::Scale(int pixels96) const { return MulDiv(pixels96, static_cast<int>(dpi_), 96); }

RECT Win32Form::ScaledRect(const Rect96& place) const {
  // Edges are scaled rather than sizes, so neighbouring controls never leave a gap.
  return RECT{Scale(place.x), Scale(place.y), Scale(place.x + place.w), Scale(place.y + place.h)};
}

void Win32Form::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const form::Control* item : ControlWindows()) {
    const Creation how = CreationOf(*item);
    const std::wstring text = Wide(WindowsLineBreaks(item->text));
    HWND control = CreateWindowExW(how.exStyle, how.className, text.c_str(), how.style, 0, 0, 0, 0, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandId(item->id))), instance,
                                   nullptr);
    if (!control)
      throw std::runtime_error("Das Fenster des Update-Assistenten konnte nicht angelegt werden.");
    controls_[item->id] = control;
  }
  SendMessageW(Control(Ctl::memoLog), EM_SETLIMITTEXT, 0, 0);  // no limit but memory
  HWND info = Control(Ctl::reInfo);
  SendMessageW(info, EM_SETTARGETDEVICE, 0, 0);  // wraps at the control's width
  SendMessageW(info, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
  UpdateVisibility();
}

void Win32Form::ApplyDpi(unsigned dpi) {
  dpi_ = dpi;
  face_ = ChooseFace(dpi);
  std::map<Font, HFONT> fonts;
  for (const form::Control* item : ControlWindows()) {
    const Font& font = item->font;
    if (fonts.count(font)) continue;
    fonts[font] = CreateFontW(-Scale(font.height), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, font.underline,
                              FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_SWISS, face_.c_str());
  }
  for (const form::Control* item : ControlWindows()) {
    // A RichEdit control takes a font for all its text: formatted text keeps its own.
    if (item->kind == Kind::RichText && infoIsRtf_) continue;
    SendMessageW(Control(item->id), WM_SETFONT, reinterpret_cast<WPARAM>(fonts[item->font]), FALSE);
  }
  for (auto& [kind, font] : fonts_) DeleteObject(font);
  fonts_ = std::move(fonts);
  for (const form::Control* item : ControlWindows()) PlaceControl(*item);
  ZoomInfo();
  FitWindowToClient();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// RichEdit draws RTF's point sizes at the system's scale, not at the monitor's: the
// difference is made up by zooming. Plain text has the form's font, already scaled.
void Win32Form::ZoomInfo() {
  HWND info = Control(Ctl::reInfo);
  HDC screen = GetDC(nullptr);
  const int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (infoIsRtf_ && systemDpi > 0 && static_cast<unsigned>(systemDpi) != dpi_)
    SendMessageW(info, EM_SETZOOM, dpi_, static_cast<LPARAM>(systemDpi));
  else
    SendMessageW(info, EM_SETZOOM, 0, 0);
}

void Win32Form::FitWindowToClient() {
  const int width = Scale(form::kForm.clientWidth), height = Scale(form::kForm.clientHeight);
  const SIZE size = WindowSizeFor(width, height, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame as drawn may differ from the one computed for the scale (a caption drawn at
  // another scale): the client area is what must come out right.
  RECT client;
  GetClientRect(hwnd_, &client);
  if (client.right != width || client.bottom != height)
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx + width - client.right, size.cy + height - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Form::PlaceControl(const form::Control& item) {
  HWND control = Control(item.id);
  const RECT r = ScaledRect(form::ClientPlace(item));
  SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (form::SizedToCaption(item.kind)) FitLabel(item.id);
  InvalidateRect(control, nullptr, TRUE);
}

// A label is as large as its caption, as the form's auto-sized labels are.
void Win32Form::FitLabel(Ctl id) {
  HWND label = Control(id);
  const int length = GetWindowTextLengthW(label);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(label, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, fonts_[form::ControlOf(id).font]);
  RECT r{0, 0, 0, 0};
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (!text.empty()) DrawTextW(dc, text.c_str(), length, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  // A little room for the last glyph's overhang.
  const int width = text.empty() ? 0 : r.right - r.left + Scale(2);
  SetWindowPos(label, nullptr, 0, 0, width, std::max<int>(r.bottom - r.top, metrics.tmHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The versions stand beside their captions, which a face wider than the form's pushes
  // past the versions' places: then they move right to keep a gap.
  if (id == Ctl::Label5 || id == Ctl::Label6)
    PlaceControl(form::ControlOf(id == Ctl::Label5 ? Ctl::lblOwnVersion : Ctl::lblNewVersion));
  if (id == Ctl::lblOwnVersion || id == Ctl::lblNewVersion) {
    RECT caption;
    GetWindowRect(Control(id == Ctl::lblOwnVersion ? Ctl::Label5 : Ctl::Label6), &caption);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&caption), 2);
    RECT own;
    GetWindowRect(label, &own);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&own), 2);
    const int least = caption.right + Scale(4);
    if (own.left < least)
      SetWindowPos(label, nullptr, least, own.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Win32Form::SetControlText(Ctl id, const std::wstring& text) {
  SetWindowTextW(Control(id), text.c_str());
  if (form::SizedToCaption(form::ControlOf(id).kind)) FitLabel(id);
  InvalidateRect(Control(id), nullptr, TRUE);
}

bool Win32Form::ShouldShow(const form::Control& item) const {
  if (item.page && *item.page != page_) return false;
  if (item.id == Ctl::reInfo) return infoVisible_;
  if (item.id == Ctl::btCopyLog) return copyLogVisible_;
  if (item.id == Ctl::btCancel) return cancelVisible_;
  return true;
}

void Win32Form::UpdateVisibility() {
  for (const form::Control* item : ControlWindows())
    ShowWindow(Control(item->id), ShouldShow(*item) ? SW_SHOWNA : SW_HIDE);
}

void Win32Form::Show() {
  if (!hwnd_) return;
  // Centred on the primary monitor's work area, at that monitor's scale.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  FitWindowToClient();
  RECT window;
  GetWindowRect(hwnd_, &window);
  const int x = work.left + (work.right - work.left - (window.right - window.left)) / 2;
  const int y = work.top + (work.bottom - work.top - (window.bottom - window.top)) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  if (!shown_) {
    shown_ = true;
    SetFocus(Control(Ctl::Memo1));
    // The start checks may show boxes and end the program: they run once the window is up.
    Post([this] { events_.FormShow(); });
  }
}

void Win32Form::RunUntilClosed() {
  while (hwnd_) ProcessEvents(true);
}

void Win32Form::RequestClose() {
  if (hwnd_ && events_.FormCloseQuery() && hwnd_) DestroyWindow(hwnd_);
}

bool Win32Form::IsMultiLine(HWND control) const {
  return control && (control == Control(Ctl::Memo1) || control == Control(Ctl::memoLog) ||
                     control == Control(Ctl::reInfo));
}

bool Win32Form::PreTranslate(MSG& msg) {
  if (!hwnd_ || !msg.hwnd || (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_SHIFT) < 0) return false;
    if (msg.wParam == VK_ESCAPE) {
      RequestClose();  // as the close box
      return true;
    }
    // A multi-line text keeps its Enter; a focused button takes it; elsewhere it is Next's.
    HWND focus = GetFocus();
    if (IsMultiLine(focus)) return true;
    for (Ctl button : {Ctl::btCopyLog, Ctl::btCancel}) {
      if (focus == Control(button) && IsWindowEnabled(focus)) {
        Command(CommandId(button), BN_CLICKED);
        return true;
      }
    }
    HWND next = Control(Ctl::btNext);
    if (IsWindowEnabled(next) && (GetWindowLongW(next, GWL_STYLE) & WS_VISIBLE))
      Command(CommandId(Ctl::btNext), BN_CLICKED);
    return true;
  }
  // The read-only texts do not take Tab (an edit control would): it moves on, as in every
  // other control.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 &&
      IsMultiLine(GetFocus())) {
    if (HWND next = GetNextDlgTabItem(hwnd_, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
    return true;
  }
  return IsDialogMessageW(hwnd_, &msg) != 0;
}

void Win32Form::Dispatch(MSG& msg) {
  if (!msg.hwnd && msg.message == postMessage_) {
    RunPosted();
    return;
  }
  if (PreTranslate(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void Win32Form::ProcessEvents(bool wait) {
  if (wait) {
    bool pending;
    {
      std::lock_guard<std::mutex> lock(postMutex_);
      pending = !posted_.empty();
    }
    MSG peek;
    if (!pending && !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // left for the outer loop
      break;
    }
    Dispatch(msg);
  }
  RunPosted();
}

void Win32Form::Post(std::function<void()> call) {
  HWND target;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(call));
    target = hwnd_;
  }
  // To the window, so that the calls also run inside a box's or a drag's own loop; to the
  // thread once the window is gone.
  if (!target || !PostMessageW(target, postMessage_, 0, 0)) PostThreadMessageW(thread_, postMessage_, 0, 0);
}

void Win32Form::RunPosted() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(postMutex_);
      if (posted_.empty()) return;
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    call();
  }
}

void Win32Form::ShowPage(Page page) {
  HWND focus = GetFocus();
  bool focusLeaves = !focus;
  if (focus && page != page_) {
    for (const form::Control* item : ControlWindows())
      if (item->page == page_ && Control(item->id) == focus) focusLeaves = true;
  }
  page_ = page;
  UpdateVisibility();
  focus = GetFocus();
  const bool focusLost =
      !focus || !(GetWindowLongW(focus, GWL_STYLE) & WS_VISIBLE) || !IsWindowEnabled(focus);
  // Focus that left with the old page goes to Next, so that Enter goes on from here.
  if (focusLeaves || focusLost) {
    HWND next = Control(Ctl::btNext);
    if (IsWindowEnabled(next)) SetFocus(next);
    else nextTakesFocus_ = true;  // once it is enabled again
  }
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Form::SetNextEnabled(bool enabled) {
  HWND next = Control(Ctl::btNext);
  if (!enabled && GetFocus() == next) {
    nextTakesFocus_ = true;
    SetFocus(hwnd_);
  }
  EnableWindow(next, enabled);
  if (enabled && nextTakesFocus_) {
    nextTakesFocus_ = false;
    SetFocus(next);
  }
}

void Win32Form::SetNextCaption(const std::string& caption) { SetControlText(Ctl::btNext, Wide(caption)); }

void Win32Form::SetCopyLogVisible(bool visible) {
  copyLogVisible_ = visible;
  UpdateVisibility();
}

void Win32Form::SetCancelVisible(bool visible) {
  cancelVisible_ = visible;
  UpdateVisibility();
}

void Win32Form::SetLabel(ViewLabel label, const std::string& text) {
  SetControlText(ControlShowing(label), Wide(text));
}

void Win32Form::ShowInfo(const std::string& text) {
  infoVisible_ = true;
  UpdateVisibility();
  HWND info = Control(Ctl::reInfo);
  infoIsRtf_ = StartsWithRtf(text) && StreamIn(info, SF_RTF, text.data(), text.size());
  ZoomInfo();
  if (infoIsRtf_) return;
  // As lines: the control itself breaks a line at every "\r".
  SendMessageW(info, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[form::ControlOf(Ctl::reInfo).font]), FALSE);
  const std::wstring wide = Wide(text);
  if (!StreamIn(info, SF_TEXT | SF_UNICODE, wide.data(), wide.size() * sizeof(wchar_t)))
    throw std::runtime_error("Der Informationstext konnte nicht angezeigt werden");
}

void Win32Form::AppendLog(const std::string& line) {
  HWND log = Control(Ctl::memoLog);
  const int length = GetWindowTextLengthW(log);
  const std::wstring text = (length > 0 ? L"\r\n" : L"") + Wide(WindowsLineBreaks(line));
  SendMessageW(log, EM_SETSEL, length, length);
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

void Win32Form::SetProgress(std::int64_t maximum, std::int64_t value) {
  // Totals beyond the bar's int range are scaled down.
  int shift = 0;
  while ((maximum >> shift) > INT_MAX) ++shift;
  HWND bar = Control(Ctl::ProgressBar1);
  SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum >> shift));
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value >> shift), 0);
}

void Win32Form::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
}

void Win32Form::CloseWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Form::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // The header, the page shown and the footer are raised panels; the header is white.
  RECT header = ScaledRect(form::ClientPlace(form::ControlOf(form::kHeader)));
  FillRect(dc, &header, white_);
  for (const form::Control& panel : form::Controls()) {
    if (panel.kind != Kind::Panel || (panel.page && *panel.page != page_)) continue;
    RECT r = ScaledRect(form::ClientPlace(panel));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  }
  EndPaint(hwnd_, &ps);
}

LRESULT Win32Form::ColorStatic(HDC dc, HWND control) {
  const std::optional<Ctl> id = ControlOfCommand(GetDlgCtrlID(control));
  if (id && form::ControlOf(*id).parent == form::kHeader) {
    SetBkColor(dc, ColourOf(form::kHeaderBackground));
    return reinterpret_cast<LRESULT>(white_);
  }
  if (control == Control(Ctl::memoLog)) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
  }
  const bool link = id && form::ControlOf(*id).kind == Kind::Link;
  SetTextColor(dc, link ? ColourOf(form::kLinkColour) : GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Win32Form::Command(int id, int code) {
  const std::optional<Ctl> control = ControlOfCommand(id);
  if (!control) {
    if (id == IDCANCEL) RequestClose();
    return;
  }
  switch (*control) {
    case Ctl::btNext:
      if (code == BN_CLICKED && IsWindowEnabled(Control(Ctl::btNext))) events_.btNextClick();
      return;
    case Ctl::btCopyLog:
      if (code == BN_CLICKED) events_.btCopyLogClick();
      return;
    case Ctl::btCancel:
      if (code == BN_CLICKED) events_.btCancelClick();
      return;
    case Ctl::lblUpdateWebsite:
      if (code == STN_CLICKED) events_.lblUpdateWebsiteClick();
      return;
    default:
      return;
  }
}

LRESULT CALLBACK Win32Form::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    {
      std::lock_guard<std::mutex> lock(form->postMutex_);
      form->hwnd_ = nullptr;
    }
    // Calls still queued for the window run from the thread's queue.
    form->Post([] {});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  return form->Handle(msg, wParam, lParam);
}

LRESULT Win32Form::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = hwnd_;
  if (msg == postMessage_ && postMessage_) {
    RunPosted();
    return 0;
  }
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC:
      return ColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      if (reinterpret_cast<HWND>(wParam) == Control(Ctl::lblUpdateWebsite)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the window and comes back with it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) savedFocus_ = focus;
      } else if (savedFocus_ && IsWindow(savedFocus_) && IsWindowEnabled(savedFocus_) &&
                 (GetWindowLongW(savedFocus_, GWL_STYLE) & WS_VISIBLE)) {
        SetFocus(savedFocus_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      RequestClose();
      return 0;
    // A log-off or shutdown during a run waits for its consistent state; otherwise the
    // session ends at once.
    case WM_QUERYENDSESSION:
      return AnswerSessionEndQuery(hwnd) ? TRUE : FALSE;
    case WM_ENDSESSION:
      AwaitSessionEnd(hwnd, wParam != FALSE, [this](bool wait) { ProcessEvents(wait); });
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace vel::win32
