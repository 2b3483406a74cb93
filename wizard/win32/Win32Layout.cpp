/*
 * Turns a control's kind into a window class with styles, and converts between controls and
 * command ids, relying on Ctl values being the row indexes of form::Controls().
 */
#include "wizard/win32/Win32Layout.h"

#include <commctrl.h>
#include <richedit.h>

#include <stdexcept>
#include <string>

namespace vel::win32 {

namespace {

// Above the dialog ids IDOK, IDCANCEL and their kin.
constexpr int kFirstCommandId = 100;

}  // namespace

Creation CreationOf(const form::Control& control) {
  const DWORD child = WS_CHILD | WS_VISIBLE | (form::TakesFocus(control.kind) ? WS_TABSTOP : 0);
  switch (control.kind) {
    case Kind::Label: return {L"STATIC", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0};
    case Kind::FixedLabel: return {L"STATIC", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0};
    case Kind::PathLabel: return {L"STATIC", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, 0};
    // Without SS_NOTIFY a static control sends its parent no STN_CLICKED, so clicks on the link
    // would go unreported.
    case Kind::Link: return {L"STATIC", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, 0};
    // Without a horizontal scroll bar an edit control wraps its lines at its width.
    case Kind::Memo: return {L"EDIT", child | ES_MULTILINE | ES_READONLY, 0};
    case Kind::Log:
      return {L"EDIT", child | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE};
    // This class is registered by Msftedit.dll, which must be loaded before the window is created.
    case Kind::RichText:
      return {MSFTEDIT_CLASS, child | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_DISABLENOSCROLL,
              WS_EX_CLIENTEDGE};
    case Kind::Progress: return {PROGRESS_CLASSW, child, 0};
    case Kind::Button: return {L"BUTTON", child | BS_PUSHBUTTON, 0};
    case Kind::DefaultButton: return {L"BUTTON", child | BS_DEFPUSHBUTTON, 0};
    case Kind::Panel:
    case Kind::PageBook: break;
  }
  // Panels and page books end up here, so callers must skip them.
  throw std::logic_error(std::string("no window for control ") + control.name);
}

int CommandId(Ctl id) { return kFirstCommandId + static_cast<int>(id); }

// IDCANCEL is 2, which gives row -98 and so nothing; id 103 gives row 3 if the table has it.
std::optional<Ctl> ControlOfCommand(int id) {
  const int row = id - kFirstCommandId;
  if (row < 0 || static_cast<std::size_t>(row) >= form::Controls().size()) return std::nullopt;
  return static_cast<Ctl>(row);
}

}  // namespace vel::win32
