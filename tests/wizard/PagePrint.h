#pragma once
// Test failures name pages and the form's controls by their names.

#include <ostream>

#include "wizard/FormTable.h"
#include "wizard/Page.h"

namespace vel {

inline void PrintTo(Page page, std::ostream* out) { *out << PageName(page); }

namespace form {
inline void PrintTo(const Control& control, std::ostream* out) { *out << control.name; }
inline void PrintTo(Ctl id, std::ostream* out) { *out << ControlOf(id).name; }
inline void PrintTo(const Rect96& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.w << "x" << r.h; }
}  // namespace form

}  // namespace vel
