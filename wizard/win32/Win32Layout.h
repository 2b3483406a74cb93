#pragma once
// How the form's controls (wizard/FormTable.h) are made with Win32: the window class and
// styles of each kind of control, and the command id a control reports (WM_COMMAND).
// Panels and the page book are no windows: the form paints the panels itself.

#include <optional>

#include "platform/win32/Win32.h"
#include "wizard/FormTable.h"

namespace vel::win32 {

// The form's table as the Win32 window names it.
using form::Ctl;
using form::Font;
using form::Kind;
using form::Rect96;

struct Creation {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

// The window class and styles of a control that is not a container; visible, as a child.
Creation CreationOf(const form::Control& control);

// The id the control's window has and reports its commands with.
int CommandId(Ctl id);
// The control of a command id; nothing for an id that is none of the form's controls.
std::optional<Ctl> ControlOfCommand(int id);

}  // namespace vel::win32
