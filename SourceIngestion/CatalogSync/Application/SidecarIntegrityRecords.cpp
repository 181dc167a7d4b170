/*
 * Reads and updates finderFile rows by source, parent node and name, and finds the masters that
 * belong to given file paths. The functions work on the caller's database and open no transaction
 * themselves. For the master search, absolute paths are cut down to the root-relative form stored
 * in masterPath, matched in SQL, filtered more strictly in code and made absolute again.
 */
#include "SourceIngestion/CatalogSync/Application/SidecarIntegrityRecords.h"

#include <algorithm>
#include <filesystem>

#include "CorePersistence/RecordLayer.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"

namespace SourceIngestion::SidecarIntegrityRecords {

namespace {

namespace fs = std::filesystem;

std::string withoutLeadingSlashes(std::string path) {
    // "//a/b" becomes "a/b"; a path made only of slashes becomes empty.
    const auto first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string() : path.substr(first);
}

std::size_t componentCount(const std::string& relative) {
    std::size_t count = 0;
    // A leading root and the empty part after a trailing slash are not counted, so "/a/b/" and
    // "a/b" both give 2.
    for (const auto& part : fs::path(relative))
        if (!part.empty() && part != "/")
            ++count;
    return count;
}

std::string likeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash is the ESCAPE character of the query below and so needs escaping itself.
        // Without this, the underscore in "IMG_1" would match any character, "IMG-1" included.
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::optional<Persistence::FinderFile> activeFile(CorePersistence::Database& db, const std::string& sourceUuid,
                                                  const std::string& parentNodeUuid, const std::string& name) {
    return CorePersistence::fetchOneWhere<Persistence::FinderFile>(
        db, "WHERE \"catalogIntegrityUuid\" = ? AND \"parentNodeUuid\" = ? AND \"name\" = ? AND \"status\" = 0",
        CorePersistence::arguments(sourceUuid, parentNodeUuid, name));
}

// Uses the same conditions as activeFile, so both address the same rows. A return of 0 tells the
// caller that no row with status 0 matched.
int updateDates(CorePersistence::Database& db, const std::string& sourceUuid, const std::string& parentNodeUuid,
                const std::string& name, Platform::Date contentModificationDate,
                Platform::Date attributeModificationDate) {
    db.execute("UPDATE \"finderFile\" SET \"contentModificationDate\" = ?, \"attributeModificationDate\" = ? "
               "WHERE \"catalogIntegrityUuid\" = ? AND \"parentNodeUuid\" = ? AND \"name\" = ? AND \"status\" = 0",
               CorePersistence::arguments(contentModificationDate, attributeModificationDate, sourceUuid,
                                          parentNodeUuid, name));
    return db.changesCount();
}

std::map<std::string, std::vector<std::string>> relatedMasterPaths(CorePersistence::Database& db,
                                                                   const std::set<std::string>& ofFilePaths,
                                                                   std::int64_t sourceId,
                                                                   const std::string& rootPath) {
    std::string root = rootPath;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::map<std::string, std::vector<std::string>> related;
    for (const auto& path : ofFilePaths) {
        std::string relative = path;
        // The added slash keeps a root "/pics" from matching "/pics2/x". A path outside the root
        // is not rejected but treated as relative once its leading slashes are gone.
        if (relative.rfind(root + "/", 0) == 0)
            relative = relative.substr(root.size());
        relative = withoutLeadingSlashes(relative);
        const fs::path relativePath(relative);
        const auto [base, embedded] = splitSideCarName(relativePath.filename().string());
        const auto parent = relativePath.parent_path().string();
        const std::string basePath = parent.empty() ? base : parent + "/" + base;
        // The dot makes the wildcard cover extensions only: for base path "2020/IMG_1" the pattern
        // finds "2020/IMG_1.jpg" but not "2020/IMG_10.jpg".
        const auto pattern = likeEscaped(basePath) + ".%";
        const auto wanted = componentCount(relative);
        std::vector<std::string> kept;
        for (const auto& masterPath :
             db.fetchValues<std::string>("SELECT masterPath FROM master\nWHERE sourceId = ? AND (masterPath = ? OR "
                                         "masterPath LIKE ? ESCAPE '\\')",
                                         CorePersistence::arguments(sourceId, basePath, pattern))) {
            // LIKE's % also runs across slashes, so "2020/IMG_1.d/x.jpg" would match as well; its
            // three components against the wanted two rule it out.
            if (componentCount(masterPath) != wanted)
                continue;
            if (embedded) {
                auto extension = fs::path(masterPath).extension().string();
                // The empty check comes first because substr(1) on an empty string throws;
                // otherwise it strips the dot before the comparison.
                if (extension.empty() || !mediaExtensionsMatch(extension.substr(1), *embedded))
                    continue;
            }
            kept.push_back(masterPath);
        }
        // Paths without a master get no entry in the map, so a key that is present has at least
        // one path.
        if (kept.empty())
            continue;
        // The query sets no order; sorting makes the result repeatable.
        std::sort(kept.begin(), kept.end());
        auto& absolute = related[path];
        for (const auto& masterPath : kept)
            absolute.push_back((fs::path(root) / masterPath).string());
    }
    return related;
}

} // namespace SourceIngestion::SidecarIntegrityRecords
