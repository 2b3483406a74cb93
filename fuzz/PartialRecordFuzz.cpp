// The record beside a kept partial download on any text: it lies in the journal's
// folder and was written by a run that may have been cut off anywhere, so whatever it
// says is input. What it reads must write back to the same record, and a record that
// reads has a validator and a hash of the right form.
#include "fuzz/FuzzTarget.h"
#include "install/Partials.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<PartialRecord> record = ParsePartialRecord(std::string(fuzz::Text(data, size)));
  if (!record) return 0;
  if (record->validator.empty() || record->url.empty()) fuzz::Broken("a record without a validator reads");
  if (record->sha256.size() != 64) fuzz::Broken("a record with a malformed hash reads");
  const std::optional<PartialRecord> again = ParsePartialRecord(FormatPartialRecord(*record));
  if (!again || again->url != record->url || again->size != record->size ||
      again->sha256 != record->sha256 || again->validator != record->validator)
    fuzz::Broken("a record does not read back as written");
  return 0;
}
