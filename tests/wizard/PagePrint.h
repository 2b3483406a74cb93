#pragma once
// Test failures name pages by their names.

#include <ostream>

#include "wizard/Page.h"

namespace vel {

inline void PrintTo(Page page, std::ostream* out) { *out << PageName(page); }

}  // namespace vel
