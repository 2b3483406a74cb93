#include "install/DownloadPlan.h"

#include <algorithm>

#include "engine/delta/ZstdPatch.h"
#include "install/InstalledHashes.h"
#include "platform/Platform.h"

namespace vel {

namespace {

bool HasBasePatch(const rUpdateFiles& file) {
  return std::any_of(file.Patches.begin(), file.Patches.end(),
                     [](const rUpdatePatch& p) { return !p.Base.empty(); });
}

// The smallest of the entry's patches with this base that is smaller than the whole
// file (a larger one would cost more than it saves); nothing when none is.
std::optional<std::size_t> Smallest(const rUpdateFiles& file, const std::string& base) {
  std::optional<std::size_t> best;
  for (std::size_t p = 0; p < file.Patches.size(); ++p) {
    const rUpdatePatch& patch = file.Patches[p];
    if (patch.Base != base || patch.Size >= *file.Size) continue;
    if (!best || patch.Size < file.Patches[*best].Size) best = p;
  }
  return best;
}

// Whether the installed file is worth reading: it may be the listed file (same size),
// or the base of one of the entry's patches. Its size is only looked up (no link is
// followed; a pipe is never opened).
bool WorthReading(const rUpdateFiles& file, const std::string& target) {
  Platform& os = platform();
  if (os.Examine(target).kind != EntryFacts::Kind::File) return false;
  const FileValue<std::uint64_t> size = os.FileSize(target);
  if (!size) return false;
  if (size.value == *file.Size) return true;
  // A base larger than any patch is made for is never one: not read at all.
  return HasBasePatch(file) && ZstdAvailable() && *file.Size <= kMaxPatchedFile &&
         size.value <= kMaxPatchedFile;
}

}  // namespace

DownloadPlan PlanDownloads(const TUpdateFiles& files, const std::vector<std::string>& targets,
                           const std::function<bool(std::size_t)>& reading) {
  DownloadPlan plan;
  plan.files.resize(files.size());
  // Entries from stopAt on are not read, and stay whole downloads.
  std::size_t stopAt = files.size();
  std::vector<std::string> installed(files.size());
  InstalledHashes hashes(installed);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const rUpdateFiles& file = files[i];
    PlannedFile& planned = plan.files[i];
    if (!file.LinkContent.empty()) {
      // A link is made, not downloaded; one already there with its content stays.
      const std::string target = i < targets.size() ? targets[i] : std::string();
      if (!target.empty() && platform().Examine(target).kind == EntryFacts::Kind::Link) {
        const FileValue<std::string> content = platform().ReadSymbolicLink(target);
        if (content && content.value == file.LinkContent) planned.way = PlannedFile::Way::Unchanged;
      }
      continue;
    }
    const bool listed = file.Size.has_value() && !file.Sha256.empty();
    if (!listed || i >= stopAt) continue;
    const std::string target = i < targets.size() ? targets[i] : std::string();
    if (!target.empty() && WorthReading(file, target)) {
      if (reading && !reading(i)) {
        stopAt = i;
        continue;
      }
      hashes.Read(i, target, *file.Size);
    }
  }
  hashes.Finish();

  for (std::size_t i = 0; i < files.size(); ++i) {
    const rUpdateFiles& file = files[i];
    PlannedFile& planned = plan.files[i];
    planned.installedSha256 = std::move(installed[i]);
    const bool listed = file.Size.has_value() && !file.Sha256.empty();
    if (!file.LinkContent.empty() || !listed || i >= stopAt) continue;
    if (!planned.installedSha256.empty() && planned.installedSha256 == file.Sha256) {
      planned.way = PlannedFile::Way::Unchanged;
      continue;
    }
    if (!ZstdAvailable() || *file.Size > kMaxPatchedFile) continue;
    std::optional<std::size_t> patch;
    if (!planned.installedSha256.empty()) patch = Smallest(file, planned.installedSha256);
    if (!patch) patch = Smallest(file, "");
    if (patch) {
      planned.way = PlannedFile::Way::Patch;
      planned.patch = *patch;
    }
  }

  std::uint64_t travel = 0, full = 0;
  bool travelKnown = true, fullKnown = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const rUpdateFiles& file = files[i];
    const PlannedFile& planned = plan.files[i];
    if (!file.LinkContent.empty()) {
      if (planned.way == PlannedFile::Way::Unchanged) ++plan.unchanged;
      continue;
    }
    fullKnown = fullKnown && file.Size.has_value();
    if (fullKnown) full += *file.Size;
    switch (planned.way) {
      case PlannedFile::Way::Unchanged:
        ++plan.unchanged;
        break;
      case PlannedFile::Way::Patch:
        travel += file.Patches[planned.patch].Size;
        break;
      case PlannedFile::Way::Full:
        travelKnown = travelKnown && file.Size.has_value();
        if (travelKnown) travel += *file.Size;
        break;
    }
  }
  if (travelKnown) plan.travel = travel;
  if (fullKnown) plan.full = full;
  return plan;
}

}  // namespace vel
