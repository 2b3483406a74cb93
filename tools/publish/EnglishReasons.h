#pragma once
// The tool's words for what the wizard's own reader refuses. The engine's reasons are
// German, written for the wizard's message box; update-publish speaks English, so it
// says the same thing from the refusal's kind, keeping the detail the reason names
// (the entry's key, the line, the key id) as it was quoted there.

#include <string>
#include <string_view>

#include "engine/Expiry.h"
#include "engine/Signature.h"
#include "engine/UpdateInformation.h"

namespace vel::publish {

std::string EnglishReason(const SignatureCheck& check);
// expires is the Expires= value that was checked.
std::string EnglishReason(const ExpiryCheck& check, std::string_view expires);
std::string EnglishReason(const FileEntries& entries);

}  // namespace vel::publish
