#pragma once
// The wizard form, written down once for both windows (Qt and Win32): every control with
// its name, kind, the panel it stands in, its page, its place and size in 96-dpi pixels,
// its font and its German text, in tab order; and the form's own size, caption and font.
// No window toolkit here: each window makes its controls from this table and adds only
// what is its own (widget classes, window classes and styles, palettes).

#include <compare>
#include <optional>
#include <span>

#include "wizard/Page.h"

namespace vel::form {

// Every control, in the table's order: a control's id is its row.
enum class Ctl : int {
  Panel1, Label1,
  notebook,
  pnStandard, Label2, Memo1, Label11,
  pnStep1, Label4, Label5, Label6, lblOwnVersion, lblNewVersion, Label14, lblProgramDir, lblDownloadSize, reInfo, Label7,
  Panel4, Label8, memoLog, ProgressBar1, lblStatus,
  Panel3, Label3,
  pnUpdateFinished, Label9, Label10,
  pnUpdateWebsite, Label12, Label13, lblUpdateWebsite,
  Panel2, btCopyLog, btCancel, btNext,
};

enum class Kind {
  Panel,          // a raised panel holding controls; a page's panel fills its page
  PageBook,       // holds the pages, one shown at a time
  Label,          // a static text as large as its caption
  FixedLabel,     // a static text of fixed size; a long text is shortened at its end
  PathLabel,      // a static text of fixed width; a long path is shortened in the middle
  Link,           // a clickable static text as large as its caption, blue, hand cursor
  Memo,           // multi-line read-only text without border, in the face colour
  Log,            // multi-line read-only text with border and scroll bar
  RichText,       // formatted read-only text with border and both scroll bars
  Progress,       // progress bar, 0 to 100 at start
  Button,
  DefaultButton,  // the button Enter presses
};

// A font of the form's face (kFace): the character height in 96-dpi pixels (the form's
// "-11" is height 11), bold and underlined or not.
struct Font {
  int height;
  bool bold = false;
  bool underline = false;
  friend auto operator<=>(const Font&, const Font&) = default;
};

inline constexpr const char* kFace = "MS Sans Serif";
inline constexpr Font kNormal{11};  // the normal 8-point text
inline constexpr Font kLarge{13};
inline constexpr Font kLargeBold{13, true};
inline constexpr Font kHugeBold{16, true};
inline constexpr Font kLink{13, true, true};

struct Rect96 {
  int x, y, w, h;
  friend bool operator==(const Rect96&, const Rect96&) = default;
};

struct Control {
  Ctl id;
  const char* name;           // also each window's name for it (object name, test output)
  Kind kind;
  std::optional<Ctl> parent;  // the panel it stands in; nothing: the form itself
  std::optional<Page> page;   // the page it shows on; nothing: the header or the footer
  Rect96 place;               // in its parent; w and h are 0 where sized to the caption
  Font font;
  const char* text;           // UTF-8, lines separated by "\n"; "" for none
  bool visibleAtStart = true;
};

// The form itself: client size, caption, the font its controls have unless given another.
struct Window {
  const char* name;
  int clientWidth, clientHeight;
  const char* caption;
  Font font;
};

inline constexpr Window kForm{"frmMain", 570, 413, "Vellumark Auto Update", kNormal};

struct Rgb {
  unsigned char r, g, b;
};

// The header panel, white behind its caption; the link's text colour.
inline constexpr Ctl kHeader = Ctl::Panel1;
inline constexpr Rgb kHeaderBackground{255, 255, 255};
inline constexpr Rgb kLinkColour{0, 0, 255};

// Every control in tab order (which is creation order).
std::span<const Control> Controls();
const Control& ControlOf(Ctl id);
// The control's place in the form's client area (96-dpi pixels).
Rect96 ClientPlace(const Control& control);
// The panel that fills the page.
const Control& PanelOf(Page page);

// Whether the control is as large as its caption (then only x and y of its place count).
bool SizedToCaption(Kind kind);
// Whether the control takes the keyboard focus (Tab stops at it).
bool TakesFocus(Kind kind);
// Whether the control only holds others (panels, the page book).
bool IsContainer(Kind kind);
// The font's size in points at 96 dpi, rounded to whole points (height 11 is 8 points).
int PointSize(const Font& font);

}  // namespace vel::form
