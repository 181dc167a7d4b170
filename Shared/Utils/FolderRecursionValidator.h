#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Shared/SourceConfiguration/FolderExclusionRules.h"

namespace Shared {

// Tells the recursive folder scanner which folders not to enter: those the
// source's exclusion rules name, and the generated-image folders of the
// application's own data root (found by the "Quillo.sqlite" beside them).
class QuilloFolderRecursionValidator : public Core::RecursiveFoldersScannerDelegate {
public:
    explicit QuilloFolderRecursionValidator(FolderExclusionRules exclusionRules)
        : exclusionRules_(std::move(exclusionRules)) {}

    bool shouldScanFolder(const std::filesystem::path& folder) const;
    bool shouldDescend(const std::filesystem::path& folder) override { return shouldScanFolder(folder); }

    const std::set<std::string>& triggers() const { return triggers_; }

private:
    const std::set<std::string> triggers_{"Previews", "Thumbnails", "Faces"};
    FolderExclusionRules exclusionRules_;
};

} // namespace Shared
