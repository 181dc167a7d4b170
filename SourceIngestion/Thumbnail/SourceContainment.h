#pragma once

// Whether a catalog lies at or below the folder of a source already
// ingested, and the warning text for a catalog's missing master root folders.

#include <functional>
#include <string>
#include <vector>

namespace Persistence {
class Source;
}

namespace SourceIngestion {

// True when the candidate's standardised path starts with the directory's
// standardised path plus "/". Both sides drop "." and resolve ".." textually
// (no symbolic link is resolved); "//" is collapsed on the candidate only;
// the candidate counts as a directory (trailing "/") when it ends with "/"
// or a directory exists at its path. Case-sensitive. Each argument is a
// "file:" URL text or a plain absolute path; only the path counts.
bool isWithin(const std::string& candidate, const std::string& directory);

// For one candidate: does a source's `url` contain it.
std::function<bool(const Persistence::Source&)> sourceCoveragePredicate(std::string candidate);

// The first source, in the given order, that is not deleted, is a user source
// and contains the candidate; nullptr when none does.
const Persistence::Source* coveringUserSource(const std::string& candidate,
                                              const std::vector<Persistence::Source>& sources);

// "Missing Master Root Folders " then the paths as ["a", "b"]; quotation
// marks, backslashes and control characters in a path are escaped.
std::string missingMasterRootFoldersWarning(const std::vector<std::string>& paths);

} // namespace SourceIngestion
