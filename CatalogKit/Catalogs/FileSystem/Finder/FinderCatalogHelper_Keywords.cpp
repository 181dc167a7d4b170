/*
 * Collects the keywords a photo carries, from XMP and IPTC in the file or from metadata parsed
 * earlier, and records them under the photo's uuid. Hierarchical paths such as Animals|Dog become
 * linked nodes, flat names become single nodes, and both go into one keyword manager. The readers
 * fill a map from photo uuid to keyword ids, which the lookups resolve back into keywords. One
 * mutex guards both the manager and the map, because scan workers call in concurrently.
 */
#include <mutex>

#include <exiv2/exiv2.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Utils/KeywordsInFiles.h"

namespace CatalogKit {

namespace {

// Splits at each bar. With keepEmpty the result has at least one element even for an empty path,
// so back() may be taken unchecked; without it "|a||b" gives a and b, and a path of bars alone
// gives nothing.
std::vector<std::string> pieces(const std::string& path, bool keepEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto bar = path.find('|', start);
        auto piece = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (keepEmpty || !piece.empty())
            out.push_back(std::move(piece));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

struct FileKeywords {
    std::vector<std::string> hierarchical;
    std::optional<std::vector<std::string>> iptc;
};

// The XMP toolkit is shared by the whole process: the scan's workers parse
// through it at once only after it was given a lock.
void initializeXmpToolkitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Static because the toolkit hands this pointer back on later calls, and recursive so that
        // a thread already holding it can lock again without blocking itself.
        static std::recursive_mutex lock;
        Exiv2::XmpParser::initialize(
            [](void* data, bool lockUnlock) {
                auto* mutex = static_cast<std::recursive_mutex*>(data);
                if (lockUnlock)
                    mutex->lock();
                else
                    mutex->unlock();
            },
            &lock);
    });
}

FileKeywords readFileKeywords(const std::filesystem::path& url) {
    FileKeywords found;
    initializeXmpToolkitOnce();
    try {
        auto image = Exiv2::ImageFactory::open(url.string());
        if (!image.get())
            return found;
        image->readMetadata();
        // Stored before the IPTC data is read: if a later step throws, the paths found so far are
        // still returned.
        found.hierarchical = existingHierarchicalKeywords(image->xmpData()).keywords;
        std::vector<std::string> iptc;
        for (const auto& datum : image->iptcData())
            if (datum.key() == "Iptc.Application2.Keywords")
                iptc.push_back(datum.toString());
        if (!iptc.empty())
            found.iptc = std::move(iptc);
    } catch (const std::exception&) {
        // A file that cannot be opened gives no keyword.
    }
    return found;
}

} // namespace

// The id depends on the text alone, so a path maps to the same node whichever file it came from.
// std::hash promises equal results only within one run of the program, so these ids must not be
// saved.
std::int64_t FinderCatalogHelper::keywordId(const std::string& text) {
    return static_cast<std::int64_t>(std::hash<std::string>{}(text));
}

// Makes a node per level, keyed by the hash of the path down to that level. Animals|Dog gives
// Animals without a parent, and a node named Dog whose parent is the id of Animals. Paths with a
// common ancestor share its node.
std::map<std::int64_t, CatalogKeyword> FinderCatalogHelper::makeHierarchicalKeywords(const std::vector<std::string>& paths) {
    std::map<std::int64_t, CatalogKeyword> nodes;
    for (const auto& path : paths) {
        const auto parts = pieces(path, false);
        if (parts.empty())
            continue;
        std::string fullPath;
        std::optional<std::int64_t> parent;
        for (const auto& piece : parts) {
            fullPath = fullPath.empty() ? piece : fullPath + "|" + piece;
            CatalogKeyword keyword;
            keyword.id = keywordId(fullPath);
            keyword._uuid = fullPath;
            keyword.name = piece;
            keyword.parent = parent;
            auto existing = nodes.find(keyword.id);
            // A node that an earlier path ended at keeps its flag when a later one passes through
            // it: after Animals, the path Animals|Dog must not clear the flag on Animals.
            keyword.isReferenced = (existing != nodes.end() && existing->second.isReferenced) || piece == parts.back();
            nodes.insert_or_assign(keyword.id, keyword);
            parent = keyword.id;
        }
    }
    return nodes;
}

void FinderCatalogHelper::readEmbeddedKeywords(const FinderMasterDefinition& master) {
    auto extension = master.url.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (master.isTrulyRaw && extension != ".dng")
        return;
    auto file = readFileKeywords(master.url);
    std::set<std::string> leaves;
    for (const auto& path : file.hierarchical)
        leaves.insert(pieces(path, true).back());
    const auto nodes = makeHierarchicalKeywords(file.hierarchical);
    // Keywords already loaded with the master win over the IPTC list just read, even when the
    // loaded list is empty.
    auto flat = master.fsMetadata && master.fsMetadata->_iptc ? master.fsMetadata->_iptc->content.keywords
                                                              : std::nullopt;
    if (!flat)
        flat = file.iptc;
    // Taken after the file was read, so other workers do not wait on this one's disk access.
    std::lock_guard lock(keywordMutex_);
    if (!nodes.empty()) {
        std::vector<std::int64_t> ids;
        for (const auto& [id, keyword] : nodes) {
            _keywordManager->add(keyword);
            ids.push_back(id);
        }
        _keywordsMapToPhotoId[master.uuid] = std::move(ids);
    }
    if (!flat)
        return;
    std::vector<std::int64_t> flatIds;
    for (const auto& name : std::set<std::string>(flat->begin(), flat->end())) {
        // Dog is skipped when Animals|Dog was read, as it would otherwise show up again as a
        // top-level keyword.
        if (leaves.contains(name))
            continue;
        CatalogKeyword keyword;
        keyword.id = keywordId(name);
        keyword._uuid = name;
        keyword.name = name;
        keyword.isReferenced = true;
        _keywordManager->add(keyword);
        flatIds.push_back(keyword.id);
    }
    if (!flatIds.empty()) {
        auto& entry = _keywordsMapToPhotoId[master.uuid];
        entry.insert(entry.end(), flatIds.begin(), flatIds.end());
    }
}

void FinderCatalogHelper::readEmbeddedKeywords(const FinderVersionDefinition& version) {
    if (!version.fsMetadata || !version.fsMetadata->parsedHierachicalKeyWords)
        return;
    const auto nodes = makeHierarchicalKeywords(*version.fsMetadata->parsedHierachicalKeyWords);
    if (nodes.empty())
        return;
    std::lock_guard lock(keywordMutex_);
    std::vector<std::int64_t> ids;
    for (const auto& [id, keyword] : nodes) {
        _keywordManager->add(keyword);
        ids.push_back(id);
    }
    _keywordsMapToPhotoId[version.uuid] = std::move(ids);
}

std::shared_ptr<KeywordManager> FinderCatalogHelper::keywordManager() {
    std::lock_guard lock(keywordMutex_);
    return _keywordManager;
}

std::optional<std::vector<CatalogKeyword>> FinderCatalogHelper::keywords(const MasterDefinition* master) {
    if (!master)
        return std::nullopt;
    return keywords(master->uuid());
}

// Unset means nothing was recorded for this uuid. Ids the manager does not know are left out, so
// the list can be shorter than the stored ids.
std::optional<std::vector<CatalogKeyword>> FinderCatalogHelper::keywords(const std::string& photoUuid) const {
    std::lock_guard lock(keywordMutex_);
    auto entry = _keywordsMapToPhotoId.find(photoUuid);
    if (entry == _keywordsMapToPhotoId.end())
        return std::nullopt;
    std::vector<CatalogKeyword> found;
    for (auto id : entry->second)
        if (auto keyword = _keywordManager->keyword(id))
            found.push_back(*keyword);
    return found;
}

} // namespace CatalogKit
