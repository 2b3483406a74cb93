#pragma once
// Downloads a run did not finish, kept in the journal's folder for the next run that
// offers the same file: the bytes under "partial-<SHA-256 of the whole file>", and
// beside them their record "partial-<hash>.info": the address, size and hash they are
// the start of, and the validator (ETag or Last-Modified) of the answer they came from,
// which the next run sends with its range request. Only entries that list both size and
// hash have one: the hash covers the whole file, so a file finished from a partial is
// exactly as safe as one downloaded at once. What is found here is input the next time
// (a run may have been cut off anywhere, and the names could have been planted): records
// are read strictly, and whatever is odd is removed, never opened through, so the entry
// starts again from its first byte.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "engine/UpdateTypes.h"
#include "platform/Platform.h"

namespace vel {

struct PartialRecord {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;     // 64 lowercase hex digits
  std::string validator;  // never empty: without one a partial cannot be continued
};

// Whether the entry lists a size and a hash, so that its download may be kept and
// continued.
bool Resumable(const rUpdateFiles& file);

// folder ends in '/' (JournalFolder).
std::string PartialFile(const std::string& folder, const std::string& sha256);
std::string PartialRecordFile(const std::string& folder, const std::string& sha256);
// The hash whose partial or record a name in the folder would be; "" for other names.
std::string PartialHash(const std::string& name);

std::string FormatPartialRecord(const PartialRecord& record);
// Nothing unless the text is a complete record, field by field.
std::optional<PartialRecord> ParsePartialRecord(const std::string& text);

// Written beside and renamed over, so a record is whole or missing; not flushed: a
// record that a power cut loses or tears only costs a fresh download.
FileResult WritePartialRecord(const std::string& folder, const PartialRecord& record);

// The record kept for sha256's partial when it is a plain file of one name, parses, and
// says it is for exactly this address, size and hash.
std::optional<PartialRecord> ReadPartialRecord(const std::string& folder, const PartialRecord& wanted);

// Removes whatever stands under the two names of sha256's partial: files, links (not
// what they lead to), pipes, an empty folder.
void RemovePartial(const std::string& folder, const std::string& sha256);

// Removes every partial and record in folder whose hash is not in keep, every entry
// under such a name that is no plain file of one name, and every partial without its
// record or record without its partial. What is left may be continued.
// The hashes whose partial and record are left.
std::set<std::string> PrunePartials(const std::string& folder, const std::set<std::string>& keep);

}  // namespace vel
