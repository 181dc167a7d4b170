#include "Persistence/Models/UserData/Keyword/UserKeyword.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

namespace {
std::mutex& taxonomyMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const KeywordTaxonomy>& installedTaxonomy() {
    static std::shared_ptr<const KeywordTaxonomy> taxonomy;
    return taxonomy;
}
} // namespace

void setKeywordTaxonomy(std::shared_ptr<const KeywordTaxonomy> taxonomy) {
    std::lock_guard lock(taxonomyMutex());
    installedTaxonomy() = std::move(taxonomy);
}

std::shared_ptr<const KeywordTaxonomy> keywordTaxonomy() {
    std::lock_guard lock(taxonomyMutex());
    return installedTaxonomy();
}

UserKeyword::UserKeyword(std::optional<std::int64_t> id, std::optional<std::string> uuid, std::string name,
                         std::optional<std::int64_t> referenceKeywordId,
                         std::optional<std::string> customName)
    : id(id), internalUuid(uuid ? std::move(*uuid) : Platform::UUID().uuidString()), name(std::move(name)),
      referenceKeywordId(referenceKeywordId), customName(std::move(customName)) {}

std::optional<KeywordNode> UserKeyword::referenceKeyword() const {
    if (!referenceKeywordId)
        return std::nullopt;
    auto taxonomy = keywordTaxonomy();
    if (!taxonomy)
        return std::nullopt;
    return taxonomy->node(*referenceKeywordId);
}

std::string UserKeyword::displayName() const {
    if (customName)
        return *customName;
    if (auto node = referenceKeyword())
        return node->localizedName;
    return name;
}

std::size_t UserKeyword::hash() const {
    std::size_t seed = std::hash<std::string>()(name);
    seed ^= std::hash<std::string>()(internalUuid) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

UserKeywordMatch::UserKeywordMatch(std::optional<std::string> representationInternalUuid,
                                   std::optional<std::string> sourceInternalUuid,
                                   std::optional<std::string> keywordUuid, std::optional<Status> status)
    : representationInternalUuid(std::move(representationInternalUuid)), keywordUuid(std::move(keywordUuid)),
      status(status), timeStamp(Platform::now()),
      sourceInternalUuid(std::move(sourceInternalUuid)) {}

std::optional<UserKeywordMatch::Status> keywordMatchStatusFromRaw(std::int64_t raw) {
    if (raw == 0)
        return UserKeywordMatch::Status::Include;
    if (raw == 1)
        return UserKeywordMatch::Status::Exclude;
    return std::nullopt;
}

void to_json(Platform::JSON& j, const UserKeyword& keyword) {
    j = keyedJSON(keyword);
}

void from_json(const Platform::JSON& j, UserKeyword& keyword) {
    keyword = fromKeyedJSON<UserKeyword>(j);
}

} // namespace Persistence
