// The journal reader on any text: the journal lies in a folder another user may have
// written, so whatever it says is input. What it reads must write back to the same
// journal, and the path rules must never let a target outside the program folder pass.
#include "fuzz/FuzzTarget.h"
#include "install/InstallPaths.h"
#include "install/Journal.h"

using namespace vel;

namespace {

bool SameJournal(const Journal& a, const Journal& b) {
  if (a.phase != b.phase || a.folders != b.folders || a.entries.size() != b.entries.size())
    return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const JournalEntry& x = a.entries[i];
    const JournalEntry& y = b.entries[i];
    if (x.n != y.n || x.existed != y.existed || x.mode != y.mode || x.target != y.target)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Journal> journal = ParseJournal(std::string(fuzz::Text(data, size)));
  if (!journal) return 0;
  const std::optional<Journal> again = ParseJournal(FormatJournal(*journal));
  if (!again || !SameJournal(*journal, *again)) fuzz::Broken("a journal does not read back as written");
  const std::string prefix = "/opt/vellumark/";
  for (const JournalEntry& e : journal->entries) {
    if (!InsideProgram(e.target, prefix)) continue;
    if (e.target.compare(0, prefix.size(), prefix) != 0) fuzz::Broken("a target outside passes");
    if (e.target.find("/../") != std::string::npos || e.target.find("/./") != std::string::npos ||
        e.target.find("//") != std::string::npos)
      fuzz::Broken("a target with a way out passes");
  }
  return 0;
}
