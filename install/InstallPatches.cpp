// The installation run's way to each file: the Check phase that finds the installed
// files already up to date and those a patch can update, and the patches applied in the
// journal's folder once downloaded. A patch's result goes where a downloaded file goes
// (StagedNew) and is from then on exactly one: backed up, journaled, moved in and undone
// the same way. A file that is already up to date is not touched at all: no download,
// no second name, no journal line, so neither an undo nor a recovery ever reaches it.

#include <cerrno>
#include <string_view>

#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "install/InstallRun.h"
#include "install/Partials.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

std::string WithoutEndingDot(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

}  // namespace

// The installed files are read only where one may be the listed file or a patch's base.
// The log speaks of the check only where it changed what the run does: a run that
// downloads every file whole, as before patches, logs what it always did.
void InstallRun::CheckInstalled() {
  std::vector<std::string> targets;
  for (const JournalEntry& e : journal_.entries) targets.push_back(e.target);
  plan_ = PlanDownloads(files_, targets, [&](std::size_t i) {
    if (platform().TerminationRequested() || stop_.load() == Stop::Cancelled) return false;
    Report(RunPhase::Check, i + 1);
    return true;
  });
  CheckInterrupt();
  fellBack_.assign(files_.size(), false);
  travelBytes_ = TravelBytes();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    if (Patched(i)) lines.push_back("");  // said as its patch's download begins
    if (Unchanged(i)) lines.push_back(UserPath(file.FileName) + " ist bereits aktuell.");
    // Where patches are offered but the whole file travels, the log says why.
    if (!ZstdAvailable() || file.Patches.empty() || plan_.files[i].way != PlannedFile::Way::Full)
      continue;
    const std::string why = !file.Size || *file.Size > kMaxPatchedFile
                                ? "die Datei ist zu groß für einen Patch"
                            : plan_.files[i].installedSha256.empty()
                                ? "die installierte Datei fehlt oder ist nicht lesbar"
                                : "keiner passt zur installierten Datei";
    lines.push_back("Kein Patch für " + UserPath(file.FileName) + " verwendbar: " + why +
                    ". Lade die ganze Datei.");
  }
  if (lines.empty()) return;
  host_.AddLog("Prüfe installierte Dateien.");
  for (const std::string& line : lines)
    if (!line.empty()) host_.AddLog(line);
}

bool InstallRun::Unchanged(std::size_t i) const {
  return i < plan_.files.size() && plan_.files[i].way == PlannedFile::Way::Unchanged;
}

bool InstallRun::Patched(std::size_t i) const {
  return i < plan_.files.size() && plan_.files[i].way == PlannedFile::Way::Patch;
}

const rUpdatePatch& InstallRun::PatchOf(std::size_t i) const {
  return files_[i].Patches.at(plan_.files.at(i).patch);
}

const std::string& InstallRun::JobUrl(std::size_t i) const {
  return Patched(i) ? PatchOf(i).URL : files_[i].URL;
}

std::optional<std::uint64_t> InstallRun::JobSize(std::size_t i) const {
  return Patched(i) ? std::optional<std::uint64_t>(PatchOf(i).Size) : files_[i].Size;
}

// The journal as written and undone: the entries this run changes. An unchanged file's
// entry stays in journal_ (its number is its place in the list) but never reaches disk.
Journal InstallRun::Changing() const {
  Journal changing = journal_;
  changing.entries.clear();
  for (const JournalEntry& e : journal_.entries)
    if (!Unchanged(e.n - 1)) changing.entries.push_back(e);
  return changing;
}

// Patches, whole files, and the patch of a file that fell back to its whole file as
// well; nothing for the files already up to date.
std::optional<std::uint64_t> InstallRun::TravelBytes() const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Unchanged(i) || !files_[i].LinkContent.empty()) continue;  // a link travels nothing
    if (Patched(i)) {
      total += PatchOf(i).Size;
      continue;
    }
    if (!files_[i].Size) return std::nullopt;
    total += *files_[i].Size;
    if (i < fellBack_.size() && fellBack_[i]) total += PatchOf(i).Size;
  }
  return total;
}

// Entry i downloads its whole file from now on, into its partial where no other entry
// of this run has that one.
void InstallRun::StageWhole(std::size_t i) {
  Staged& s = staged_[i];
  s = Staged{};
  const rUpdateFiles& file = files_[i];
  if (Resumable(file) && partialOwners_.insert(file.Sha256).second) {
    s.sha256 = file.Sha256;
    s.found = partialsFound_.count(file.Sha256) > 0;
  }
}

void InstallRun::FallBack(std::size_t i, const std::string& reason) {
  host_.AddLog("Der Patch für " + UserPath(files_[i].FileName) + " ist nicht verwendbar: " +
               WithoutEndingDot(reason) + ". Lade die ganze Datei.");
  plan_.files[i].way = PlannedFile::Way::Full;
  fellBack_[i] = true;
  travelBytes_ = TravelBytes();
  StageWhole(i);
}

// Each downloaded patch in list order, on the run's thread. Whatever the outcome, the
// patch and its record go: it has served, or it is no use to a later run either.
InstallRun::AfterPatches InstallRun::ApplyPatches() {
  bool again = false;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Staged& s = staged_[i];
    if (!s.patch || !Patched(i) || s.state != Staged::State::Done || !files_[i].TempFile.empty())
      continue;
    CheckInterrupt();
    const PatchApplied applied = ApplyPatch(i);
    platform().RemoveFile(StagedPatch(StagingOf(i), i + 1));
    if (!s.sha256.empty()) RemovePartial(StagingOf(i), s.sha256);
    s.sha256.clear();
    s.recorded = false;
    if (applied) {
      files_[i].TempFile = StagedNew(StagingOf(i), i + 1);
      continue;
    }
    if (applied.kind == PatchFault::NoSpace) {
      Fail("Update fehlgeschlagen. Konnte Datei " + UserPath(files_[i].FileName) + " nicht erstellen",
           applied.reason);
      return AfterPatches::Failed;
    }
    FallBack(i, applied.reason);
    again = true;
  }
  return again ? AfterPatches::Again : AfterPatches::Done;
}

// The installed file (as it is now: the result's hash decides, not the plan's) and the
// patch, mapped, decoded straight into the new file's mapping, which is then hashed.
InstallRun::PatchApplied InstallRun::ApplyPatch(std::size_t i) {
  Platform& os = platform();
  const rUpdateFiles& file = files_[i];
  const rUpdatePatch& patch = PatchOf(i);
  const auto unusable = [](std::string reason) {
    return PatchApplied::Failed(PatchFault::Unusable, std::move(reason));
  };
  FileMapping base;
  if (!patch.Base.empty()) {
    base = os.MapForReading(Target(i));
    if (!base.result || !base.map)
      return unusable("Die installierte Datei ist nicht lesbar (" +
                      WithoutEndingDot(base.result.reason) + ")");
  }
  const std::string patchFile = StagedPatch(StagingOf(i), i + 1);
  const FileMapping bytes = os.MapForReading(patchFile);
  if (!bytes.result || !bytes.map)
    return unusable("Der Patch ist nicht lesbar (" + WithoutEndingDot(bytes.result.reason) + ")");
  const std::string made = StagedNew(StagingOf(i), i + 1);
  NewFileMapping out = os.MapNewFile(made, *file.Size);
  if (!out.result || !out.map) {
    if (out.result.kind == ENOSPC) return PatchApplied::Failed(PatchFault::NoSpace, out.result.reason);
    return unusable("Die Datei " + made + " kann nicht erstellt werden (" +
                    WithoutEndingDot(out.result.reason) + ")");
  }
  const std::string_view reference =
      base.map ? std::string_view(base.map->Data(), base.map->Size()) : std::string_view();
  const PatchOutcome decoded =
      ApplyZstdPatch(reference, std::string_view(bytes.map->Data(), bytes.map->Size()),
                     out.map->Data(), out.map->Size());
  std::string hash;
  if (decoded) hash = Sha256::Hex(std::string_view(out.map->Data(), out.map->Size()));
  const FileResult finished = out.map->Finish();
  PatchApplied result;
  if (!decoded)
    result = unusable(WithoutEndingDot(decoded.reason));
  else if (!finished)
    result = finished.kind == ENOSPC
                 ? PatchApplied::Failed(PatchFault::NoSpace, finished.reason)
                 : unusable("Die Datei " + made + " kann nicht geschrieben werden (" +
                            WithoutEndingDot(finished.reason) + ")");
  else if (hash != file.Sha256)
    result = unusable("Das Ergebnis hat nicht die SHA-256-Prüfsumme der Datei " + file.FileName);
  if (!result) os.RemoveFile(made);
  return result;
}

// A downloaded patch the run did not get to apply: back to its partial's name for the
// next run when it has a record there, else removed.
void InstallRun::LeavePatch(std::size_t i) {
  Platform& os = platform();
  Staged& s = staged_[i];
  const std::string patchFile = StagedPatch(StagingOf(i), i + 1);
  if (os.Examine(patchFile).kind == EntryFacts::Kind::Missing) return;
  if (!s.sha256.empty() && s.recorded && os.RenameFile(patchFile, PartialFile(StagingOf(i), s.sha256)))
    return;
  os.RemoveFile(patchFile);
}

}  // namespace vel
