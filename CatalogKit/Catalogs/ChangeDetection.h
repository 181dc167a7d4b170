/*
 * Sets out the types with which catalog readers report what changed since a reference date, and
 * the record that gathers those answers for one synchronisation. A reader implements
 * CatalogHelperChangeComparable and may add the fast or the asynchronous interface; nearly all its
 * questions take a date, and most also a stored fingerprint to compare with. Answers come as an
 * optional set of uuids, or as ChangedEntities where an exact list may not be available.
 * CatalogIncrementalChange holds the reader, the fingerprint and a snapshot of the known entities,
 * and keeps each answer after the first request.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

// A quick fingerprint of a catalog, stored with the source as JSON text.
class CatalogQuickFingerprint {
public:
    // The seven counts stand next to each other with the same type, so two of them swapped at a
    // call still compile. Counters and the external fingerprint are not parameters; they start
    // absent and are filled in afterwards.
    CatalogQuickFingerprint(Platform::Date date, std::int64_t masterCount, std::int64_t versionCount,
                            std::int64_t videoCount, std::int64_t videoVersionCount, std::int64_t albumCount,
                            std::int64_t projectCount, std::int64_t folderCount, std::optional<std::string> albumsHash,
                            std::optional<std::string> structureHash);
    // Throws the JSON library's error on text that is no fingerprint.
    static CatalogQuickFingerprint fromJSON(const std::string& json);

    // Sorted keys; without timestamp the date is 1970-01-01 and the external
    // fingerprint is left out.
    std::optional<std::string> asJSON(bool ignoreTimestamp) const;
    std::string description() const;
    void setCounter(const std::string& name, std::optional<std::int64_t> value);
    std::optional<std::int64_t> counter(const std::string& name) const;
    double timeIntervalSince(const CatalogQuickFingerprint& other) const;

    // Counts, hashes ("none" for an absent one) and counters; not the date
    // nor the external fingerprint.
    friend bool operator==(const CatalogQuickFingerprint& a, const CatalogQuickFingerprint& b);

    Platform::Date date;
    std::int64_t masterCount, versionCount, videoCount, videoVersionCount, albumCount, projectCount, folderCount;
    std::optional<std::string> albumsHash, structureHash;
    std::optional<std::map<std::string, std::int64_t>> counters;
    std::optional<std::string> externalFingerPrint;
};

struct CatalogChangeCounts {
    std::int64_t addedMasters = 0, deletedMasters = 0, addedVersions = 0, deletedVersions = 0, modifiedVersions = 0,
                 structureChanges = 0;
    std::string description() const;
    // Adds up all six fields: 2 added masters, 3 modified versions and 1 structure change give 6.
    // A field added to the struct must be added here too, or the sum misses it.
    std::int64_t total() const {
        return addedMasters + deletedMasters + addedVersions + deletedVersions + modifiedVersions + structureChanges;
    }
};

class CatalogHelperChangeError : public Platform::QuilloError {
public:
    enum class Code { failedToAccessHistory, failedToComputeFingerprint, failedToLoadTheCatalog };
    explicit CatalogHelperChangeError(Code code);
    Code code() const { return code_; }
    // Two errors are equal when their codes are; the message plays no part.
    friend bool operator==(const CatalogHelperChangeError& a, const CatalogHelperChangeError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

struct CatalogChangeDetectionCapability {
    std::uint64_t rawValue = 0;
    static constexpr std::uint64_t lightroomClassic = 21, desktop = 191, luminar = 189, finalCutPro = 257, cloud = 511;
    // True when every requested bit is set, not just some of them. For example desktop (191)
    // contains the bits of lightroomClassic (21) because 191 & 21 is 21, while finalCutPro (257)
    // does not because 257 & 21 is 1. Asking for 0 gives true.
    bool contains(std::uint64_t bits) const { return (rawValue & bits) == bits; }
    friend bool operator==(const CatalogChangeDetectionCapability&, const CatalogChangeDetectionCapability&) = default;
};

// How a reader tells which entities changed.
struct ChangedEntities {
    enum class Kind { some, exact, notIn, someUnknown };
    // The uuids can be read only together with the kind. An exact answer with no uuids and
    // someUnknown both hold an empty set, yet the first is a complete list and the second says
    // nothing about which entities changed, so test the kind before testing for emptiness.
    Kind kind = Kind::someUnknown;
    std::set<std::string> uuids;

    static ChangedEntities some(std::set<std::string> among) { return {Kind::some, std::move(among)}; }
    static ChangedEntities exact(std::set<std::string> list) { return {Kind::exact, std::move(list)}; }
    static ChangedEntities notIn(std::set<std::string> list) { return {Kind::notIn, std::move(list)}; }
    static ChangedEntities someUnknown() { return {Kind::someUnknown, {}}; }
    std::optional<std::size_t> count() const;
    std::string description() const;
};

struct ExplainedFileState {
    Platform::Date contentModificationDate;
    std::int64_t size = 0;
    // The parameter size hides the member of the same name, so the body has to reach the member
    // through this.
    bool matches(std::optional<Platform::Date> modificationDate, std::optional<std::int64_t> size) const;
    friend bool operator==(const ExplainedFileState&, const ExplainedFileState&) = default;
};

struct ExplainedChanges {
    std::set<std::string> changedFiles;
    std::set<std::string> newSideCars;
    friend bool operator==(const ExplainedChanges&, const ExplainedChanges&) = default;
};

// A file path in its comparable form: standardised and precomposed.
std::string normalizedPath(const std::string& path);

struct CatalogSyncOptions {
    std::uint32_t rawValue = 0;
    // The value all is the four single options together, 4 + 8 + 16 + 32 = 60, so contains(all)
    // needs each of them. A new option does not join it by itself.
    static constexpr std::uint32_t account = 4, catalog = 8, assets = 16, structures = 32, all = 60;
    bool contains(std::uint32_t bits) const { return (rawValue & bits) == bits; }
    std::string description() const;
    friend bool operator==(const CatalogSyncOptions&, const CatalogSyncOptions&) = default;
};

struct NeedSyncResult {
    bool needsSync = false;
    std::optional<std::int64_t> eventsCount;
    std::optional<std::string> localizedUserInfo;
    std::optional<ExplainedChanges> explainedChanges;
    // Both factories leave the count, the user text and the explanation absent; a reader that
    // knows more fills them in on the result.
    static NeedSyncResult syncNeeded() { return {true, {}, {}, {}}; }
    static NeedSyncResult noSyncNeeded() { return {false, {}, {}, {}}; }
    friend bool operator==(const NeedSyncResult&, const NeedSyncResult&) = default;
};

// The JSON library finds these functions through argument-dependent lookup, so they must stay in
// the same namespace as the types they convert.
void to_json(nlohmann::json& j, const ExplainedFileState& value);
void from_json(const nlohmann::json& j, ExplainedFileState& value);
void to_json(nlohmann::json& j, const ExplainedChanges& value);
void from_json(const nlohmann::json& j, ExplainedChanges& value);
void to_json(nlohmann::json& j, const NeedSyncResult& value);
void from_json(const nlohmann::json& j, NeedSyncResult& value);
void to_json(nlohmann::json& j, const CatalogSyncOptions& value);
void from_json(const nlohmann::json& j, CatalogSyncOptions& value);

// The reader side of change detection.
class CatalogHelperChangeComparable : public virtual CatalogHelper {
public:
    using Fingerprint = std::optional<CatalogQuickFingerprint>;
    using Uuids = std::optional<std::set<std::string>>;
    virtual CatalogChangeDetectionCapability changeDetectionCapability() const = 0;
    virtual Fingerprint fingerPrint() = 0;
    virtual void prepareForChangeDetection() = 0;
    virtual NeedSyncResult needsSync(Platform::Date since, const Fingerprint& with) = 0;
    virtual Uuids addedMasters(Platform::Date since, const Fingerprint& with) = 0;
    virtual ChangedEntities deletedMasters(Platform::Date since, const Fingerprint& with) = 0;
    virtual Uuids mastersWithModifiedVersions(Platform::Date since, const Fingerprint& with) = 0;
    // This question and deletedVersions have a default body, so a reader that cannot answer them
    // need not override them. The default is an absent set, which differs from an empty one:
    // absent means no answer, empty means that nothing changed.
    virtual Uuids mastersWithMetadataChanges(Platform::Date, const Fingerprint&) { return std::nullopt; }
    virtual Uuids deletedVersions(Platform::Date) { return std::nullopt; }
    virtual ChangedEntities addedAlbums(Platform::Date since, const Fingerprint& with) = 0;
    virtual ChangedEntities modifiedAlbums(Platform::Date since, const Fingerprint& with) = 0;
    virtual ChangedEntities deletedAlbums(Platform::Date since, const Fingerprint& with) = 0;
    virtual bool hasModifiedStructure(Platform::Date since, const Fingerprint& with) = 0;
};

class FastCatalogHelperChangeComparable : public virtual CatalogHelperChangeComparable {
public:
    virtual NeedSyncResult computeNeedSyncFast(Platform::Date since, const Fingerprint& with, bool explained) = 0;
    // With the states the application announced for its own writes (by
    // normalized path); readers that cannot use them answer as without.
    virtual NeedSyncResult computeNeedSyncFast(Platform::Date since, const Fingerprint& with,
                                               const std::map<std::string, ExplainedFileState>& explained) {
        (void)explained;
        // Passing false selects the bool overload, so the announced states are dropped and no
        // explanation is asked for. A class that overrides just one of the two overloads hides the
        // other by name unless it adds a using declaration.
        return computeNeedSyncFast(since, with, false);
    }
};

class AsyncCatalogHelperChangeComparable : public virtual CatalogHelperChangeComparable {
public:
    // An implementation has to call the completion, even when there was nothing to prepare;
    // otherwise the waiting overload below blocks for its whole timeout, 30 minutes by default,
    // and then throws.
    virtual void prepareForSync(CatalogSyncOptions options, std::function<void()> completion) = 0;
    // Waits for the completion; throws CatalogHelperChangeError when it does
    // not come within `timeout`.
    void prepareForSync(CatalogSyncOptions options, std::chrono::milliseconds timeout = std::chrono::minutes(30));
};

// Whether a reader's catalog changed since a reference date, in the order
// synchronisation asks; a preparation error propagates.
NeedSyncResult needsSynchronisation(CatalogHelper& reader, Platform::Date since,
                                    const std::optional<CatalogQuickFingerprint>& stored);

// The entities synchronisation knew after the last ingestion.
class CatalogEntitiesSnapshot {
public:
    virtual ~CatalogEntitiesSnapshot() = default;
    // An absent set is a different answer from an empty one in all three functions, so a caller
    // must test for it before looking up ids.
    virtual std::optional<std::set<std::string>> albumIds() const = 0;
    virtual std::optional<std::set<std::string>> masterIds() const = 0;
    virtual std::optional<std::set<std::string>> versionIds() const = 0;
};

// The changes of one synchronisation, each computed once when first read. A
// reader that throws never fails the record: the set becomes absent and the
// structure counts as modified. Used by one task at a time.
class CatalogIncrementalChange {
public:
    using Uuids = std::optional<std::set<std::string>>;
    // The default for now is evaluated at each construction, not once for the program; passing a
    // value fixes the time instead.
    CatalogIncrementalChange(std::shared_ptr<CatalogHelperChangeComparable> catalog, Platform::Date referenceDate,
                             std::optional<CatalogQuickFingerprint> fingerprint,
                             std::shared_ptr<const CatalogEntitiesSnapshot> entitiesSnapshot,
                             Platform::Date now = Platform::now());

    const Uuids& addedMasters();
    const Uuids& deletedMasters();
    const Uuids& deletedVersions();
    const Uuids& mastersWithModifiedVersions();
    const Uuids& addedAlbums();
    const Uuids& modifiedAlbums();
    const Uuids& deletedAlbums();
    const Uuids& mastersWithMetadataChanges();
    bool hasModifiedStructure();
    std::string description();

    Platform::Date date;
    Platform::Date referenceDate;

private:
    // A template without a body here, so it can be used just where its definition is visible to
    // the compiler.
    template <typename F> Uuids computeSet(const char* prefix, F&& ask);
    Uuids resolve(const ChangedEntities& answer, bool masters, int column);
    void logFailure(const char* prefix, const std::exception& error) const;

    std::shared_ptr<CatalogHelperChangeComparable> catalog_;
    std::optional<CatalogQuickFingerprint> fingerprint_;
    std::shared_ptr<const CatalogEntitiesSnapshot> snapshot_;
    // The two layers of optional keep two states apart. An empty outer one means the question was
    // not asked yet; a filled outer one around an empty inner one means it was asked and the set
    // is absent. Collapsing them would make an absent answer look like one still to be computed,
    // and the reader would be asked again on each read.
    std::optional<Uuids> addedMasters_, deletedMasters_, deletedVersions_, modifiedVersions_, addedAlbums_,
        modifiedAlbums_, deletedAlbums_, metadataChanges_;
    std::optional<bool> hasModifiedStructure_;
};

} // namespace CatalogKit
