#pragma once
// The wizard window's controls for Win32: where each stands (96-dpi pixels in the
// window's client area), its kind, font and German text, and the page it belongs to.
// Creation order is tab order.

#include <optional>
#include <span>

#include "wizard/Page.h"

namespace vel::win32 {

// Control ids (WM_COMMAND); one per control of the form.
enum class Ctl : int {
  Label1 = 100,
  Label2, Memo1, Label11,
  Label4, Label5, Label6, lblOwnVersion, lblNewVersion, Label14, lblProgramDir, reInfo, Label7,
  Label8, memoLog, ProgressBar1, lblStatus,
  Label3,
  Label9, Label10,
  Label12, Label13, lblUpdateWebsite,
  btCopyLog, btNext,
};

enum class Kind {
  Label,        // a static text, sized to its caption
  FixedLabel,   // a static text of fixed size (long texts shortened)
  PathLabel,    // a fixed-size static text shortened in the middle, as paths are
  Link,         // a clickable static text
  Memo,         // multi-line read-only edit without border, in the face colour
  Log,          // multi-line read-only edit with border and scroll bar
  RichText,     // RichEdit, read-only, both scroll bars
  Progress,
  Button,
};

// Font heights in 96-dpi pixels as the form gives them (-11 is the normal 8-point text).
enum class FontKind { Normal, Large, LargeBold, HugeBold, Link };

struct Rect96 {
  int x, y, w, h;
};

struct FormControl {
  Ctl id;
  Kind kind;
  std::optional<Page> page;  // nothing: header or footer, shown on every page
  Rect96 place;              // w and h unused for Label and Link
  FontKind font;
  const char* text;          // UTF-8
  bool visibleAtStart = true;
};

inline constexpr int kClientWidth = 570;
inline constexpr int kClientHeight = 413;
inline constexpr Rect96 kHeaderPanel{0, 0, kClientWidth, 65};
inline constexpr Rect96 kPagePanel{0, 65, kClientWidth, 307};
inline constexpr Rect96 kFooterPanel{0, kClientHeight - 41, kClientWidth, 41};

std::span<const FormControl> FormControls();
const FormControl& ControlOf(Ctl id);
// The control's place in the window's client area (96-dpi pixels).
Rect96 ClientPlace(const FormControl& item);
int FontHeight96(FontKind font);
bool FontBold(FontKind font);

// The welcome page's text, its lines joined with "\r\n".
const char* WelcomeText();

}  // namespace vel::win32
