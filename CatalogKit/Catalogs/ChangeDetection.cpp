#include "CatalogKit/Catalogs/ChangeDetection.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {
namespace fs = std::filesystem;

CatalogQuickFingerprint::CatalogQuickFingerprint(Platform::Date date, std::int64_t masterCount,
                                                 std::int64_t versionCount, std::int64_t videoCount,
                                                 std::int64_t videoVersionCount, std::int64_t albumCount,
                                                 std::int64_t projectCount, std::int64_t folderCount,
                                                 std::optional<std::string> albumsHash,
                                                 std::optional<std::string> structureHash)
    : date(date), masterCount(masterCount), versionCount(versionCount), videoCount(videoCount),
      videoVersionCount(videoVersionCount), albumCount(albumCount), projectCount(projectCount),
      folderCount(folderCount), albumsHash(std::move(albumsHash)), structureHash(std::move(structureHash)) {}

CatalogQuickFingerprint CatalogQuickFingerprint::fromJSON(const std::string& text) {
    auto j = nlohmann::json::parse(text);
    auto optText = [&j](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return std::nullopt;
        return it->get<std::string>();
    };
    CatalogQuickFingerprint fingerprint(
        Platform::dateWithTimeIntervalSinceReferenceDate(j.at("date").get<double>()),
        j.at("masterCount").get<std::int64_t>(), j.at("versionCount").get<std::int64_t>(),
        j.at("videoCount").get<std::int64_t>(), j.at("videoVersionCount").get<std::int64_t>(),
        j.at("albumCount").get<std::int64_t>(), j.at("projectCount").get<std::int64_t>(),
        j.at("folderCount").get<std::int64_t>(), optText("albumsHash"), optText("structureHash"));
    if (auto it = j.find("counters"); it != j.end() && !it->is_null())
        fingerprint.counters = it->get<std::map<std::string, std::int64_t>>();
    fingerprint.externalFingerPrint = optText("externalFingerPrint");
    return fingerprint;
}

std::optional<std::string> CatalogQuickFingerprint::asJSON(bool ignoreTimestamp) const {
    try {
        nlohmann::json j = nlohmann::json::object(); // keys come out sorted
        j["date"] = ignoreTimestamp ? -Platform::kTimeIntervalBetween1970AndReferenceDate
                                    : Platform::timeIntervalSinceReferenceDate(date);
        j["masterCount"] = masterCount;
        j["versionCount"] = versionCount;
        j["videoCount"] = videoCount;
        j["videoVersionCount"] = videoVersionCount;
        j["albumCount"] = albumCount;
        j["projectCount"] = projectCount;
        j["folderCount"] = folderCount;
        if (albumsHash)
            j["albumsHash"] = *albumsHash;
        if (structureHash)
            j["structureHash"] = *structureHash;
        if (counters)
            j["counters"] = *counters;
        if (externalFingerPrint && !ignoreTimestamp)
            j["externalFingerPrint"] = *externalFingerPrint;
        return j.dump();
    } catch (const std::exception&) {
        catalogKitLogger()->error("Failed to encode the fingerprint None");
        return std::nullopt;
    }
}

std::string CatalogQuickFingerprint::description() const {
    return asJSON(false).value_or("None");
}

void CatalogQuickFingerprint::setCounter(const std::string& name, std::optional<std::int64_t> value) {
    if (!value)
        return;
    if (!counters)
        counters.emplace();
    (*counters)[name] = *value;
}

std::optional<std::int64_t> CatalogQuickFingerprint::counter(const std::string& name) const {
    if (!counters)
        return std::nullopt;
    auto it = counters->find(name);
    if (it == counters->end())
        return std::nullopt;
    return it->second;
}

double CatalogQuickFingerprint::timeIntervalSince(const CatalogQuickFingerprint& other) const {
    return std::chrono::duration<double>(date - other.date).count();
}

bool operator==(const CatalogQuickFingerprint& a, const CatalogQuickFingerprint& b) {
    return a.masterCount == b.masterCount && a.versionCount == b.versionCount && a.videoCount == b.videoCount &&
           a.videoVersionCount == b.videoVersionCount && a.albumCount == b.albumCount &&
           a.folderCount == b.folderCount && a.projectCount == b.projectCount &&
           a.albumsHash.value_or("none") == b.albumsHash.value_or("none") &&
           a.structureHash.value_or("none") == b.structureHash.value_or("none") && a.counters == b.counters;
}

std::string CatalogChangeCounts::description() const {
    return "addedMasters: " + std::to_string(addedMasters) + ", deletedMasters: " + std::to_string(deletedMasters) +
           ", addedVersions: " + std::to_string(addedVersions) + ", deletedVersions: " +
           std::to_string(deletedVersions) + ", modifiedVersions: " + std::to_string(modifiedVersions) +
           ", structureChanges: " + std::to_string(structureChanges);
}

namespace {

const char* changeErrorText(CatalogHelperChangeError::Code code) {
    switch (code) {
    case CatalogHelperChangeError::Code::failedToAccessHistory: return "failedToAccessHistory";
    case CatalogHelperChangeError::Code::failedToComputeFingerprint: return "failedToComputeFingerprint";
    case CatalogHelperChangeError::Code::failedToLoadTheCatalog: return "failedToLoadTheCatalog";
    }
    return "failedToLoadTheCatalog";
}

std::string joined(const std::set<std::string>& uuids) {
    std::string text;
    for (const auto& uuid : uuids)
        text += (text.empty() ? "" : ",") + uuid;
    return text;
}

} // namespace

CatalogHelperChangeError::CatalogHelperChangeError(Code code)
    : Platform::QuilloError(changeErrorText(code)), code_(code) {}

std::optional<std::size_t> ChangedEntities::count() const {
    if (kind == Kind::someUnknown)
        return std::nullopt;
    return uuids.size();
}

std::string ChangedEntities::description() const {
    switch (kind) {
    case Kind::some: return "some in " + joined(uuids);
    case Kind::exact: return "exact in list [" + joined(uuids) + "]";
    case Kind::notIn: return "not in list [" + joined(uuids) + "]";
    case Kind::someUnknown: return "unknown list of changes (full diff required)";
    }
    return {};
}

bool ExplainedFileState::matches(std::optional<Platform::Date> modificationDate, std::optional<std::int64_t> size) const {
    if (!modificationDate || !size || *size != this->size)
        return false;
    auto difference = std::chrono::duration<double>(*modificationDate - contentModificationDate).count();
    return std::fabs(difference) <= 1.0;
}

std::string normalizedPath(const std::string& path) {
    auto standardized = fs::path(path).lexically_normal().string();
    while (standardized.size() > 1 && standardized.back() == '/')
        standardized.pop_back();
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return standardized;
    auto text = icu::UnicodeString::fromUTF8(standardized);
    auto composed = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return standardized;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string CatalogSyncOptions::description() const {
    auto flag = [this](std::uint32_t bit) { return contains(bit) ? "true" : "false"; };
    return std::string("Catalog sync options:\naccount: ") + flag(account) + "\ncatalog: " + flag(catalog) +
           "\nassets: " + flag(assets) + "\nstructures: " + flag(structures);
}

void to_json(nlohmann::json& j, const ExplainedFileState& value) {
    j = {{"contentModificationDate", Platform::timeIntervalSinceReferenceDate(value.contentModificationDate)},
         {"size", value.size}};
}

void from_json(const nlohmann::json& j, ExplainedFileState& value) {
    value.contentModificationDate =
        Platform::dateWithTimeIntervalSinceReferenceDate(j.at("contentModificationDate").get<double>());
    value.size = j.at("size").get<std::int64_t>();
}

void to_json(nlohmann::json& j, const ExplainedChanges& value) {
    j = {{"changedFiles", value.changedFiles}, {"newSideCars", value.newSideCars}};
}

void from_json(const nlohmann::json& j, ExplainedChanges& value) {
    value.changedFiles = j.at("changedFiles").get<std::set<std::string>>();
    value.newSideCars = j.at("newSideCars").get<std::set<std::string>>();
}

void to_json(nlohmann::json& j, const NeedSyncResult& value) {
    j = {{"needsSync", value.needsSync}};
    if (value.eventsCount)
        j["eventsCount"] = *value.eventsCount;
    if (value.localizedUserInfo)
        j["localizedUserInfo"] = *value.localizedUserInfo;
    if (value.explainedChanges)
        j["explainedChanges"] = *value.explainedChanges;
}

void from_json(const nlohmann::json& j, NeedSyncResult& value) {
    value.needsSync = j.at("needsSync").get<bool>();
    value.eventsCount.reset();
    value.localizedUserInfo.reset();
    value.explainedChanges.reset();
    if (auto it = j.find("eventsCount"); it != j.end() && !it->is_null())
        value.eventsCount = it->get<std::int64_t>();
    if (auto it = j.find("localizedUserInfo"); it != j.end() && !it->is_null())
        value.localizedUserInfo = it->get<std::string>();
    if (auto it = j.find("explainedChanges"); it != j.end() && !it->is_null())
        value.explainedChanges = it->get<ExplainedChanges>();
}

void to_json(nlohmann::json& j, const CatalogSyncOptions& value) {
    j = value.rawValue;
}

void from_json(const nlohmann::json& j, CatalogSyncOptions& value) {
    value.rawValue = j.get<std::uint32_t>();
}

void AsyncCatalogHelperChangeComparable::prepareForSync(CatalogSyncOptions options, std::chrono::milliseconds timeout) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    prepareForSync(options, [done] {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    if (!done->cv.wait_for(lock, timeout, [&] { return done->done; }))
        throw CatalogHelperChangeError(CatalogHelperChangeError::Code::failedToLoadTheCatalog);
}

NeedSyncResult needsSynchronisation(CatalogHelper& reader, Platform::Date since,
                                    const std::optional<CatalogQuickFingerprint>& stored) {
    auto* comparable = dynamic_cast<CatalogHelperChangeComparable*>(&reader);
    if (!comparable)
        return NeedSyncResult::noSyncNeeded();
    if (auto* fast = dynamic_cast<FastCatalogHelperChangeComparable*>(&reader))
        return fast->computeNeedSyncFast(since, stored, false);
    if (auto* async = dynamic_cast<AsyncCatalogHelperChangeComparable*>(&reader))
        async->prepareForSync(CatalogSyncOptions{CatalogSyncOptions::account | CatalogSyncOptions::catalog});
    else
        comparable->prepareForChangeDetection();
    return comparable->needsSync(since, stored);
}

CatalogIncrementalChange::CatalogIncrementalChange(std::shared_ptr<CatalogHelperChangeComparable> catalog,
                                                   Platform::Date referenceDate,
                                                   std::optional<CatalogQuickFingerprint> fingerprint,
                                                   std::shared_ptr<const CatalogEntitiesSnapshot> entitiesSnapshot,
                                                   Platform::Date now)
    : date(now), referenceDate(referenceDate), catalog_(std::move(catalog)), fingerprint_(std::move(fingerprint)),
      snapshot_(std::move(entitiesSnapshot)) {}

void CatalogIncrementalChange::logFailure(const char* prefix, const std::exception& error) const {
    catalogKitLogger()->error("{}{} [{}] because of error: {}", prefix, catalog_->getCatalogName(),
                              catalog_->getCatalogType().shortName(), error.what());
}

template <typename F> CatalogIncrementalChange::Uuids CatalogIncrementalChange::computeSet(const char* prefix, F&& ask) {
    try {
        return ask();
    } catch (const std::exception& error) {
        logFailure(prefix, error);
        return std::nullopt;
    }
}

namespace {

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::set<std::string> intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

} // namespace

// Columns: 0 deleted masters, 1 added albums, 2 modified albums, 3 deleted albums.
CatalogIncrementalChange::Uuids CatalogIncrementalChange::resolve(const ChangedEntities& answer, bool masters,
                                                                  int column) {
    auto current = [&]() -> Uuids {
        if (masters) {
            if (auto* reader = dynamic_cast<HasMasters*>(catalog_.get()))
                return reader->masterIds();
            return std::nullopt;
        }
        if (auto* reader = dynamic_cast<HasAlbums*>(catalog_.get()))
            return reader->albumIds();
        return std::nullopt;
    };
    auto snapshot = [&]() -> Uuids {
        if (!snapshot_)
            return std::nullopt;
        return masters ? snapshot_->masterIds() : snapshot_->albumIds();
    };
    const bool deleting = column == 0 || column == 3;
    switch (answer.kind) {
    case ChangedEntities::Kind::exact: return answer.uuids;
    case ChangedEntities::Kind::some: {
        auto now = current();
        if (!now)
            return std::nullopt;
        return deleting ? minus(answer.uuids, *now) : intersect(answer.uuids, *now);
    }
    case ChangedEntities::Kind::notIn: {
        auto reference = deleting ? snapshot() : current();
        if (!reference)
            return std::nullopt;
        return minus(*reference, answer.uuids);
    }
    case ChangedEntities::Kind::someUnknown: {
        if (column == 2)
            return std::nullopt;
        auto now = current();
        auto before = snapshot();
        if (!now || !before)
            return std::nullopt;
        return deleting ? minus(*before, *now) : minus(*now, *before);
    }
    }
    return std::nullopt;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::addedMasters() {
    if (!addedMasters_)
        addedMasters_ = computeSet("Failed to compute added masters for ",
                                   [&] { return catalog_->addedMasters(referenceDate, fingerprint_); });
    return *addedMasters_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::deletedMasters() {
    if (!deletedMasters_)
        deletedMasters_ = computeSet("Failed to compute deleted masters for ", [&] {
            return resolve(catalog_->deletedMasters(referenceDate, fingerprint_), true, 0);
        });
    return *deletedMasters_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::deletedVersions() {
    if (!deletedVersions_)
        deletedVersions_ = computeSet("Failed to compute deleted versions for ",
                                      [&] { return catalog_->deletedVersions(referenceDate); });
    return *deletedVersions_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::mastersWithModifiedVersions() {
    if (!modifiedVersions_)
        modifiedVersions_ = computeSet("Failed to compute masters with modified versions for ",
                                       [&] { return catalog_->mastersWithModifiedVersions(referenceDate, fingerprint_); });
    return *modifiedVersions_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::addedAlbums() {
    if (!addedAlbums_)
        addedAlbums_ = computeSet("Failed to compute added albums for ", [&] {
            return resolve(catalog_->addedAlbums(referenceDate, fingerprint_), false, 1);
        });
    return *addedAlbums_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::modifiedAlbums() {
    if (!modifiedAlbums_)
        modifiedAlbums_ = computeSet("Failed to compute modified albums for ", [&] {
            return resolve(catalog_->modifiedAlbums(referenceDate, fingerprint_), false, 2);
        });
    return *modifiedAlbums_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::deletedAlbums() {
    if (!deletedAlbums_)
        deletedAlbums_ = computeSet("Failed to compute deleted albums for ", [&] {
            return resolve(catalog_->deletedAlbums(referenceDate, fingerprint_), false, 3);
        });
    return *deletedAlbums_;
}

const CatalogIncrementalChange::Uuids& CatalogIncrementalChange::mastersWithMetadataChanges() {
    if (!metadataChanges_)
        metadataChanges_ = computeSet("Failed to compute masters with metadata changes for ",
                                      [&] { return catalog_->mastersWithMetadataChanges(referenceDate, fingerprint_); });
    return *metadataChanges_;
}

bool CatalogIncrementalChange::hasModifiedStructure() {
    if (!hasModifiedStructure_) {
        try {
            hasModifiedStructure_ = catalog_->hasModifiedStructure(referenceDate, fingerprint_);
        } catch (const std::exception& error) {
            logFailure("Failed to compute structure modification for ", error);
            hasModifiedStructure_ = true;
        }
    }
    return *hasModifiedStructure_;
}

namespace {

std::string listText(const std::optional<std::set<std::string>>& uuids) {
    if (!uuids)
        return "none";
    if (uuids->size() < 100)
        return joined(*uuids);
    std::string text;
    std::size_t n = 0;
    for (const auto& uuid : *uuids) {
        if (n++ == 100)
            break;
        text += (text.empty() ? "" : ",") + uuid;
    }
    return text + " and " + std::to_string(uuids->size() - 100) + " more";
}

std::string utcText(Platform::Date date) {
    return Platform::DateText::format(date, "yyyy-MM-dd'T'HH:mm:ss.SSS", Platform::TimeZone::utc(), "en_US_POSIX") + "Z";
}

} // namespace

std::string CatalogIncrementalChange::description() {
    return "CatalogIncrementalChange\n" + std::string(24, '-') + "\nMeasuring change between " +
           utcText(referenceDate) + " and " + utcText(date) +
           "\nHas modified structure: " + (hasModifiedStructure() ? "true" : "false") +
           "\nAdded masters: " + listText(addedMasters()) + "\nDeleted masters: " + listText(deletedMasters()) +
           "\nMasters with modified versions: " + listText(mastersWithModifiedVersions()) +
           "\nMasters with metadata changes: " + listText(mastersWithMetadataChanges()) +
           "\nAdded albums: " + listText(addedAlbums()) + "\nModified albums: " + listText(modifiedAlbums()) +
           "\nDeleted albums: " + listText(deletedAlbums());
}

} // namespace CatalogKit
