#pragma once
// The wizard window drawn with Win32's standard controls, made from the form's table
// (wizard/FormTable.h): it shows what the flow decides (WizardView) and hands the user's
// actions to FormEvents. It knows nothing of the flow itself, so a test can drive it with
// a scripted one.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/Win32.h"
#include "wizard/WizardView.h"
#include "wizard/win32/Win32Layout.h"

namespace vel::win32 {

// What the window reports. Each runs on the window's thread.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void FormShow() = 0;
  virtual void btNextClick() = 0;
  virtual void lblUpdateWebsiteClick() = 0;
  virtual void btCopyLogClick() = 0;
  virtual void btCancelClick() = 0;
  // The window is asked to close (close box, Alt+F4, Escape): true lets it close.
  virtual bool FormCloseQuery() = 0;
};

class Win32Form : public WizardView {
 public:
  // Creates the window, hidden, with its controls at the scale of the monitor it will
  // open on. Throws std::runtime_error when the window cannot be created.
  explicit Win32Form(FormEvents& events);
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  // Centres the window on the primary monitor's work area, shows it and, once it is up,
  // reports FormShow.
  void Show();
  // Handles events until the window has closed.
  void RunUntilClosed();
  // The close box's way: asks FormEvents, closes when allowed.
  void RequestClose();

  bool IsOpen() const { return hwnd_ != nullptr; }
  HWND Handle() const { return hwnd_; }
  HWND Control(Ctl id) const;
  Page CurrentPage() const { return page_; }
  unsigned Dpi() const { return dpi_; }
  // The face name the form's fonts use.
  const std::wstring& FontFace() const { return face_; }
  // The window's own key handling (Enter, Escape) and the dialog keys (Tab); true when
  // the message was handled and must not be dispatched.
  bool PreTranslate(MSG& msg);

  // WizardView
  void ShowPage(Page page) override;
  void SetNextEnabled(bool enabled) override;
  void SetNextCaption(const std::string& caption) override;
  void SetCopyLogVisible(bool visible) override;
  void SetCancelVisible(bool visible) override;
  void SetLabel(ViewLabel label, const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void SetProgress(std::int64_t maximum, std::int64_t value) override;
  void SetBusy(bool busy) override;
  void CloseWindow() override;
  void Post(std::function<void()> call) override;
  void ProcessEvents(bool wait) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void ApplyDpi(unsigned dpi);
  void PlaceControl(const form::Control& item);
  void FitWindowToClient();
  void ZoomInfo();
  void FitLabel(Ctl id);
  void SetControlText(Ctl id, const std::wstring& text);
  bool ShouldShow(const form::Control& item) const;
  void UpdateVisibility();
  void Paint();
  LRESULT ColorStatic(HDC dc, HWND control);
  void Command(int id, int code);
  void Dispatch(MSG& msg);
  void RunPosted();
  bool IsMultiLine(HWND control) const;
  int Scale(int pixels96) const;
  RECT ScaledRect(const Rect96& place) const;

  FormEvents& events_;
  HWND hwnd_ = nullptr;
  DWORD thread_ = 0;
  UINT postMessage_ = 0;
  unsigned dpi_ = 96;
  std::wstring face_;
  std::map<Font, HFONT> fonts_;
  std::map<Ctl, HWND> controls_;
  HBRUSH white_ = nullptr;
  Page page_ = Page::Standard;
  bool infoVisible_ = false;
  bool infoIsRtf_ = false;
  bool copyLogVisible_ = false;
  bool cancelVisible_ = false;
  bool busy_ = false;
  bool nextTakesFocus_ = false;  // a page came up while Next was disabled
  bool shown_ = false;
  HWND savedFocus_ = nullptr;    // the focus while another window is active

  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace vel::win32
