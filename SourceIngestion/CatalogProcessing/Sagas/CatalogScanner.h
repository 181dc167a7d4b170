#pragma once

// Finds the catalog files and bundles under a folder, as a stream fed by a
// walk on the global queue. A scanner is a plain value: each builder returns
// a copy with one more filter, and a scan is delivered only when every filter
// keeps it. Catalog bundles and packages are reported, never entered. Ending
// the stream does not stop the walk; what it finds later is dropped.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "Core/StructuredConcurrency/AsyncStream.h"

namespace SourceIngestion {

class CatalogScanner {
public:
    struct CatalogFileScan {
        std::filesystem::path url;
        CatalogKit::CatalogType catalogType;
        friend bool operator==(const CatalogFileScan&, const CatalogFileScan&) = default;
    };
    using Filter = std::function<bool(const CatalogFileScan&)>;

    CatalogScanner excluding(const CatalogKit::CatalogType& catalogType) const;
    // Drops a scan whose path, with or without its trailing "/", is one of `paths`.
    CatalogScanner excluding(const std::set<std::string>& paths) const;
    CatalogScanner filtered(Filter by) const;

    Core::AsyncStream<CatalogFileScan> scan(const std::filesystem::path& under) const;

    const std::vector<Filter>& filters() const { return filters_; }

private:
    bool keeps(const CatalogFileScan& scan) const;
    std::vector<Filter> filters_;
};

// Stops the walk at catalog bundles, reporting each to `found`.
class CatalogBundleBoundary final : public Core::RecursiveFoldersScannerDelegate {
public:
    using Found = std::function<void(const std::filesystem::path&, const CatalogKit::CatalogType&)>;
    explicit CatalogBundleBoundary(Found found) : found(std::move(found)) {}

    bool shouldDescend(const std::filesystem::path& into) override;

    // Compared exactly with a directory's extension.
    static const std::set<std::string>& bundleExtensions();

    Found found;
};

} // namespace SourceIngestion
