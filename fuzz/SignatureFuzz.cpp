// An answer's [Signature] section: where the signed part ends, what may follow it, and
// the minisign signature it carries, checked against a fixed key. The corpus holds one
// answer signed by that key (its secret half was thrown away), so the whole check runs.
#include "engine/Minisign.h"
#include "engine/Signature.h"
#include "fuzz/FuzzTarget.h"

using namespace vel;

namespace {

const std::vector<minisign::PublicKey>& Keys() {
  static const std::vector<minisign::PublicKey> keys = {
      *minisign::ParsePublicKey("RWQq1+hMYgonBBCLh7SeV12HeqVAXi4t4xrJgSVYky6Aw+on5ZJfvuTL")};
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = fuzz::Text(data, size);
  const SignatureSection section = SplitSignatureSection(answer);
  if (answer.substr(0, section.signedPart.size()) != section.signedPart)
    fuzz::Broken("the signed part is not the start of the answer");
  if (section.present && !section.signedPart.empty() && section.signedPart.back() != '\n')
    fuzz::Broken("the signed part does not end at a line break");
  if (!section.present && section.signedPart.size() != answer.size())
    fuzz::Broken("an answer without signature lost bytes");

  const SignatureCheck check = CheckAnswerSignature(answer, Keys());
  if (check && (!section.present || !section))
    fuzz::Broken("an answer with a broken signature section was accepted");
  if (check && check.signedPart != section.signedPart) fuzz::Broken("another part than the signed one was given");
  if (!check && check.reason.empty()) fuzz::Broken("a refusal without a reason");
  if (!section && section.reason.empty()) fuzz::Broken("a section refused without a reason");

  if (section.present) {
    std::string untrusted;
    minisign::ParseSignatureFile(answer, &untrusted);
    minisign::ParsePublicKeyText(answer);
  }
  return 0;
}
