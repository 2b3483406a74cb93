#pragma once
// The wizard's pages. Each page is also a widget whose object name is the page's name,
// so scripts and pictures find it by that name.

#include <optional>
#include <string_view>

namespace vel {

enum class Page { Standard, step1, step2, noUpdateNeeded, updateFinished, updateWebsite };

// Every page, in the order the notebook holds them.
inline constexpr Page kPages[] = {Page::Standard,       Page::step1,          Page::step2,
                                  Page::noUpdateNeeded, Page::updateFinished, Page::updateWebsite};

// The page's name ("Standard", "step1", ...).
const char* PageName(Page page);
// The page of that name (exact spelling), if there is one.
std::optional<Page> PageNamed(std::string_view name);

}  // namespace vel
