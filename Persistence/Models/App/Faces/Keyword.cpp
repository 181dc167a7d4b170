#include "Persistence/Models/App/Faces/Keyword.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/CaseBitmask.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

std::optional<CatalogKeywordType> catalogKeywordTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<CatalogKeywordType>(raw);
}

Keyword::Keyword(std::optional<std::int64_t> id, std::string externalId, std::optional<std::string> parentExternalId,
                 std::string name, std::optional<std::int64_t> orderNumber, bool isReferenced, CatalogKeywordType type,
                 std::optional<std::int64_t> sourceId)
    : id(id),
      externalId(std::move(externalId)),
      parentExternalId(std::move(parentExternalId)),
      name(std::move(name)),
      orderNumber(orderNumber),
      isReferenced(isReferenced),
      type(type),
      sourceId(sourceId) {}

Keyword Keyword::fromCatalogKeyword(std::string uuid, const std::optional<std::string>& name, bool isReferenced,
                                    std::optional<CatalogKeywordType> type, std::optional<std::string> parentExternalId,
                                    std::optional<std::int64_t> parentId, const Source* source) {
    Keyword k(std::nullopt, std::move(uuid), std::move(parentExternalId), name ? joiningLines(*name, ", ") : "",
              std::nullopt, isReferenced, type.value_or(CatalogKeywordType::none), source ? source->id : std::nullopt);
    k.parentId = parentId;
    return k;
}

#define QUILLO_KEYWORD_ASSOCIATION(name, ...)                                                                \
    const Association& Keyword::Associations::name() {                                                       \
        static const Association association = __VA_ARGS__;                                                 \
        return association;                                                                                  \
    }

QUILLO_KEYWORD_ASSOCIATION(source, Association::belongsTo("source", "source", "sourceId"))
QUILLO_KEYWORD_ASSOCIATION(parent, Association::belongsTo("parent", "keyword", "parentId"))
QUILLO_KEYWORD_ASSOCIATION(children, Association::hasMany("children", "keyword", "parentId"))
QUILLO_KEYWORD_ASSOCIATION(volume, Association::through("volume", source(), Source::Associations::volume()))
QUILLO_KEYWORD_ASSOCIATION(representationKeyword,
                           Association::hasOne("representationKeyword", "representationKeyword", "keywordId"))

#undef QUILLO_KEYWORD_ASSOCIATION

void to_json(nlohmann::json& j, const Keyword& k) {
    j = keyedJSON(k);
    j["type"] = static_cast<std::int64_t>(k.type);
}

void from_json(const nlohmann::json& j, Keyword& k) {
    auto type = catalogKeywordTypeFromRaw(j.at("type").get<std::int64_t>());
    if (!type)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "keyword: unknown type " + j.at("type").dump());
    k = fromKeyedJSON<Keyword>(j);
    k.type = *type;
}

} // namespace Persistence
