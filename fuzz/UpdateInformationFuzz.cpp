// An update-information answer read as the engine reads it: the three texts, the file
// list with its placeholder expanded into a program folder and the patches attached to
// its entries, and the installation's target checks on that list.
#include <set>

#include "engine/IniFile.h"
#include "engine/TextEncoding.h"
#include "engine/UpdateInformation.h"
#include "engine/Version.h"
#include "fuzz/FuzzTarget.h"
#include "platform/WebAddress.h"
#include "install/InstallPaths.h"

using namespace vel;

namespace {

// Does not exist: the checks resolve paths without finding any of its files.
const std::string kProgramDir = "/nonexistent/vellumark-fuzz/Vellumark/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const IniFile ini = IniFile::Parse(fuzz::Text(data, size));
  // These three results are dropped: the calls only have to survive whatever text the answer
  // holds, including the empty text of a missing key.
  IsVersionLower("1.0.0.0", ini.ReadString("General", "CurrentVersion"));
  ServerTextToUtf8(ini.ReadString("General", "Info"), IniFile::kMaxValueChars);
  IsWebAddress(ini.ReadString("General", "UpdateWebsite"));

  // The input's length picks the flag: 101 bytes read with true, 100 with false, so both modes are
  // reached without setting aside a byte of the input for it.
  FileEntries read = ReadUpdateFileEntries(ini, size % 2 == 1);
  if (!read && !read.files.empty()) fuzz::Broken("a refused list still gave entries");
  if (!read && read.reason.empty()) fuzz::Broken("a refusal without a reason");
  TUpdateFiles files = std::move(read.files);
  for (const rUpdateFiles& entry : files) {
    if (!entry.Sha256.empty() && entry.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      fuzz::Broken("a hash that is not lowercase hex was accepted");
    if (!entry.Sha256.empty() && entry.Sha256.size() != 64) fuzz::Broken("a hash of the wrong length was accepted");
    // PlanDownloads compares a patch's size with the entry's own size through *file.Size, so an
    // entry with patches must carry one.
    if (!entry.Patches.empty() && (entry.Sha256.empty() || !entry.Size))
      fuzz::Broken("a patch for an entry without size and hash was accepted");
    for (const rUpdatePatch& patch : entry.Patches) {
      if (patch.URL.empty()) fuzz::Broken("a patch without URL was accepted");
      if (patch.Sha256.size() != 64 || patch.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
        fuzz::Broken("a patch hash that is not 64 lowercase hex digits was accepted");
      // An empty base is allowed: PlanDownloads falls back to such a patch when none matches the
      // installed file's hash.
      if (!patch.Base.empty() && (patch.Base.size() != 64 ||
                                  patch.Base.find_first_not_of("0123456789abcdef") != std::string::npos))
        fuzz::Broken("a base hash that is not 64 lowercase hex digits was accepted");
      // An empty base cannot match here, since an entry with patches was already required to have
      // a hash.
      if (patch.Base == entry.Sha256) fuzz::Broken("a patch of the file onto itself was accepted");
    }
  }
  // Expansion overwrites the names in place, so CheckTargets below sees full paths rather than the
  // placeholder form.
  for (rUpdateFiles& entry : files) {
    entry.FileName = ExpandTargetPath(entry.FileName, kProgramDir);
    if (entry.FileName.find('\\') != std::string::npos) fuzz::Broken("a backslash stayed in a target");
  }
  const std::vector<CheckedTarget> checked = CheckTargets(files, kProgramDir);
  if (checked.size() != files.size()) fuzz::Broken("a target was not checked");
  // One refused target refuses the whole list, so the path rules below are tested only when every
  // target passed. An empty list stays accepted and has nothing to test.
  bool accepted = true;
  for (const CheckedTarget& target : checked) accepted = accepted && static_cast<bool>(target);
  if (accepted) {
    std::set<std::string> seen;
    for (const CheckedTarget& target : checked) {
      const std::string& path = target.path;
      // The second condition rules out the program folder itself, which has the right prefix but
      // names no file in it.
      if (path.compare(0, kProgramDir.size(), kProgramDir) != 0 || path.size() <= kProgramDir.size())
        fuzz::Broken("a target outside the program folder was accepted");
      // The insert reports false for a path already in the set, so two entries whose names resolve
      // to the same path are caught even if they were written differently.
      if (!seen.insert(path).second) fuzz::Broken("a target named twice was accepted");
    }
  }
  return 0;
}
