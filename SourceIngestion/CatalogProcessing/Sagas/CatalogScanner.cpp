/*
 * Walks a folder tree on the global dispatch queue and turns what it meets into catalog scans on
 * an async stream. Scans come by two routes: the walk's handler recognises files and packages by
 * extension, and the boundary reports a bundle directory at the moment it refuses to let the walk
 * enter it. Both routes end in the same report closure, so the filters apply equally to either.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/CatalogScanner.h"

#include "Platform/Dispatch/DispatchQueue.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

namespace {

std::string extensionOf(const fs::path& url) {
    auto ext = url.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

CatalogScanner CatalogScanner::excluding(const CatalogKit::CatalogType& catalogType) const {
    const auto rawValue = catalogType.rawValue;
    return filtered([rawValue](const CatalogFileScan& scan) { return scan.catalogType.rawValue != rawValue; });
}

CatalogScanner CatalogScanner::excluding(const std::set<std::string>& paths) const {
    // Our paths carry no trailing "/" where a directory URL's would, so the
    // excluded paths are compared without theirs too.
    std::set<std::string> trimmed;
    for (const auto& path : paths)
        trimmed.insert(withoutTrailingSlashes(path));
    // An excluded "/Photos/A.cocatalog/" is trimmed to "/Photos/A.cocatalog" and so matches the
    // scan's path. Both sets are captured by value because the filter outlives this call.
    return filtered([paths, trimmed = std::move(trimmed)](const CatalogFileScan& scan) {
        const auto path = scan.url.string();
        return !paths.contains(path) && !trimmed.contains(withoutTrailingSlashes(path));
    });
}

CatalogScanner CatalogScanner::filtered(Filter by) const {
    CatalogScanner copy = *this;
    copy.filters_.push_back(std::move(by));
    return copy;
}

bool CatalogScanner::keeps(const CatalogFileScan& scan) const {
    for (const auto& filter : filters_)
        if (!filter(scan))
            return false;
    return true;
}

Core::AsyncStream<CatalogScanner::CatalogFileScan> CatalogScanner::scan(const fs::path& under) const {
    auto [stream, continuation] = Core::AsyncStream<CatalogFileScan>::makeStream();
    // The block owns copies of the scanner and the folder, so the walk stays valid after the
    // CatalogScanner that started it is gone.
    Platform::DispatchQueue::global().async([scanner = *this, under, continuation] {
        auto report = [&](const fs::path& url, const CatalogKit::CatalogType& kind) {
            CatalogFileScan found{url, kind};
            if (scanner.keeps(found))
                continuation.yield(std::move(found));
        };
        auto boundary = std::make_shared<CatalogBundleBoundary>(report);
        Core::RecursiveFoldersScanner walker(under, Core::RecursiveFoldersScanner::defaultResourceKeys(), boundary);
        auto handle = [&](const fs::path& url, const Core::URLResourceValues& values) {
            const bool isPackage = values.isPackage.value_or(false);
            // A plain directory is left to the boundary, which judges it by name; packages go on
            // to the extension check like files.
            if (values.isDirectory.value_or(false) && !isPackage)
                return;
            if (auto kind = CatalogKit::CatalogType::fromFileExtension(extensionOf(url)))
                report(url, *kind);
        };
        try {
            walker.scan(handle, handle);
        } catch (...) {
            // Scans already yielded stand; the error closes the stream, and the return keeps
            // finish from being called twice.
            continuation.finish(std::current_exception());
            return;
        }
        continuation.finish();
    });
    return std::move(stream);
}

const std::set<std::string>& CatalogBundleBoundary::bundleExtensions() {
    static const std::set<std::string> extensions = {"aplibrary",   "migratedaplibrary", "migratedphotoslibrary",
                                                     "photoslibrary", "cocatalog",       "fcpbundle",
                                                     "imovielibrary"};
    return extensions;
}

bool CatalogBundleBoundary::shouldDescend(const fs::path& into) {
    const auto extension = extensionOf(into);
    if (!bundleExtensions().contains(extension))
        return true;
    // A bundle whose extension maps to no catalog type is still not entered, just not reported.
    if (auto kind = CatalogKit::CatalogType::fromFileExtension(extension); kind && found)
        found(into, *kind);
    return false;
}

} // namespace SourceIngestion
