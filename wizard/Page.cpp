/*
 * Maps pages to names and back, with the switch in PageName as the one table for both directions.
 */
#include "wizard/Page.h"

namespace vel {

const char* PageName(Page page) {
  switch (page) {
    case Page::Standard: return "Standard";
    case Page::step1: return "step1";
    case Page::step2: return "step2";
    case Page::noUpdateNeeded: return "noUpdateNeeded";
    case Page::updateFinished: return "updateFinished";
    case Page::updateWebsite: return "updateWebsite";
  }
  return "";
}

// Searches kPages, so a page absent from that array is not found.
std::optional<Page> PageNamed(std::string_view name) {
  for (Page page : kPages)
    if (name == PageName(page)) return page;
  return std::nullopt;
}

}  // namespace vel
