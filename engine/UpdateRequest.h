#pragma once
// The address of the update-information request.

#include <string>
#include <string_view>

namespace vel {

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as %XX.
std::string PercentEncode(std::string_view bytes);

// The value a query key of the request carries, before encoding: a "\" becomes "/"
// and a "#" ends it.
std::string QueryValue(std::string_view raw);

// "http://<host>/update/update.php?fnc=getUpdateInformation&localVersion=<v>&branding=<b>"
// with both values passed through QueryValue and PercentEncode.
std::string UpdateRequestUrl(const std::string& host, const std::string& localVersion,
                             const std::string& branding);

}  // namespace vel
