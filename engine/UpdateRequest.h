#pragma once
// The address of the update-information request.

#include <string>
#include <string_view>

namespace vel {

// Letters, digits, "-", ".", "_" and "~": the bytes a URL carries as they are.
bool IsUnreserved(char c);

// Every byte outside the unreserved set and outside keep as %XX.
std::string PercentEncode(std::string_view bytes, std::string_view keep = {});

// Text held as UTF-8 as the Windows-1252 bytes a Windows ANSI conversion makes: a
// character the code page cannot hold becomes "?". Text that is not valid UTF-8 is
// taken to be Windows-1252 already and stays as it is.
std::string Utf8ToWindows1252(std::string_view text);

// The bytes a query value of the request carries: the value in Windows-1252, every
// printable ASCII byte other than the blank and "#" as it is ("+", "&", "=", "%" and
// "\" included), the blank, "#", control bytes and bytes from 0x80 as %XX.
std::string QueryValueBytes(std::string_view text);

// The update server's address without a trailing "/": host as it is when it names its
// scheme ("https://updates.example.com"), else "http://" + host.
std::string ServerBaseUrl(const std::string& host);

// ServerBaseUrl(host) + "/update/update.php?fnc=getUpdateInformation&localVersion=<v>&branding=<b>"
// with both values passed through QueryValueBytes.
std::string UpdateRequestUrl(const std::string& host, const std::string& localVersion,
                             const std::string& branding);

}  // namespace vel
