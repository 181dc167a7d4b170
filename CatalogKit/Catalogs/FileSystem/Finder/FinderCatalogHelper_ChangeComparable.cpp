#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderFastChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"

namespace CatalogKit {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<Core::RecursiveFoldersScannerDelegate> stopValidator(const CatalogHelperConfiguration& c) {
    std::shared_ptr<Core::RecursiveFoldersScannerDelegate> last;
    for (const auto& option : c)
        if (option.kind() == CatalogHelperConfigurationOption::Kind::stopRecursionForFolders)
            last = option.validator();
    return last;
}

} // namespace

template <typename F> auto FinderCatalogHelper::withComparison(F&& body) {
    FinderScanState state;
    state.rootUrl = _integrity.rootFolderUrl;
    state.catalogName = getCatalogName();
    state.integrity = &_integrity;
    state.snapshot = &_integritySnapshot;
    state.filesUrls = &contents_.filesUrls;
    state.foldersUrls = &contents_.foldersUrls;
    state.readFolders = &readFolders_;
    state.sideCarsByMediaPath = &_sideCarsByMediaPath;
    state.nodeUuidsCanBeReused = nodeUuidsCanBeReused_;
    state.identityOf = [this](const fs::path& url) -> std::optional<FSNodeIdentity> {
        auto values = resourceValues(url);
        return values ? nodeIdentity(*values) : std::nullopt;
    };
    state.processIntegrityMediaFile = [this](const fs::path& url) { return processIntegrityMediaFile(url); };
    state.processIntegrityFolderFile = [this](const fs::path& url) { return processIntegrityFolderFile(url); };
    state.isSideCarExtension = [this](const std::string& extension) {
        auto type = SideCarTypes::byExtension(extension);
        return type && _sideCarTypeToParse.contains(*type);
    };
    FinderChangeComparison comparison(state);
    return body(comparison);
}

void FinderCatalogHelper::prepareForChangeDetection() {
    if (!load(CatalogLoadingHint::failable))
        throw CatalogHelperChangeError(CatalogHelperChangeError::Code::failedToLoadTheCatalog);
}

NeedSyncResult FinderCatalogHelper::needsSync(Platform::Date since, const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.needsSync(since); });
}

CatalogHelperChangeComparable::Uuids FinderCatalogHelper::addedMasters(Platform::Date since, const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.addedMasters(since); });
}

ChangedEntities FinderCatalogHelper::deletedMasters(Platform::Date since, const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.deletedMasters(since).value_or(ChangedEntities{}); });
}

CatalogHelperChangeComparable::Uuids FinderCatalogHelper::mastersWithModifiedVersions(Platform::Date since,
                                                                                     const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.mastersWithModifiedVersions(since); });
}

CatalogHelperChangeComparable::Uuids FinderCatalogHelper::mastersWithMetadataChanges(Platform::Date since,
                                                                                    const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.mastersWithMetadataChanges(since); });
}

ChangedEntities FinderCatalogHelper::addedAlbums(Platform::Date since, const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.addedAlbums(since).value_or(ChangedEntities{}); });
}

ChangedEntities FinderCatalogHelper::modifiedAlbums(Platform::Date since, const Fingerprint&) {
    return withComparison(
        [&](FinderChangeComparison& c) { return c.modifiedAlbums(since).value_or(ChangedEntities{}); });
}

ChangedEntities FinderCatalogHelper::deletedAlbums(Platform::Date since, const Fingerprint&) {
    return withComparison(
        [&](FinderChangeComparison& c) { return c.deletedAlbums(since).value_or(ChangedEntities{}); });
}

bool FinderCatalogHelper::hasModifiedStructure(Platform::Date since, const Fingerprint&) {
    return withComparison([&](FinderChangeComparison& c) { return c.hasModifiedStructure(since); });
}

NeedSyncResult FinderCatalogHelper::computeNeedSyncFast(Platform::Date since, const Fingerprint& with, bool) {
    return computeNeedSyncFast(since, with, std::map<std::string, ExplainedFileState>{});
}

NeedSyncResult FinderCatalogHelper::computeNeedSyncFast(
    Platform::Date since, const Fingerprint&, const std::map<std::string, ExplainedFileState>& announcedWrites) {
    FinderFastChangeInputs inputs;
    inputs.rootUrl = _integrity.rootFolderUrl;
    inputs.catalogName = getCatalogName();
    inputs.delegate = stopValidator(configuration());
    inputs.loadSnapshot = [this]() -> std::optional<FinderCatalogIntegrity> {
        loadIntegritySnapshot(false);
        return _integritySnapshot;
    };
    inputs.referenceDate = [this](Platform::Date from) {
        return withComparison([&](FinderChangeComparison& c) { return c.referenceDate(from); });
    };
    inputs.isSideCarExtension = [this](const std::string& extension) {
        auto type = SideCarTypes::byExtension(extension);
        return type && _sideCarTypeToParse.contains(*type);
    };
    return CatalogKit::computeNeedSyncFast(inputs, since, announcedWrites);
}

} // namespace CatalogKit
