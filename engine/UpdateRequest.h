#pragma once
// The address of the update-information request.

#include <string>
#include <string_view>

namespace vel {

// Letters, digits, "-", ".", "_" and "~": the bytes a URL carries as they are.
bool IsUnreserved(char c);

// Every byte outside the unreserved set and outside keep as %XX.
std::string PercentEncode(std::string_view bytes, std::string_view keep = {});

// The value a query key of the request carries, before encoding: a "\" becomes "/"
// and a "#" ends it.
std::string QueryValue(std::string_view raw);

// The update server's address without a trailing "/": host as it is when it names its
// scheme ("https://updates.example.com"), else "http://" + host.
std::string ServerBaseUrl(const std::string& host);

// ServerBaseUrl(host) + "/update/update.php?fnc=getUpdateInformation&localVersion=<v>&branding=<b>"
// with both values passed through QueryValue and PercentEncode.
std::string UpdateRequestUrl(const std::string& host, const std::string& localVersion,
                             const std::string& branding);

}  // namespace vel
