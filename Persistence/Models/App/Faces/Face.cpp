#include "Persistence/Models/App/Faces/Face.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

Face::Face(std::optional<std::int64_t> id, std::string externalId, std::string name,
           std::optional<std::string> fullName, std::optional<std::string> email, std::optional<std::int64_t> sourceId)
    : id(id),
      externalId(std::move(externalId)),
      name(std::move(name)),
      fullName(std::move(fullName)),
      email(std::move(email)),
      sourceId(sourceId) {}

Face::Face(std::string name, std::optional<std::string> fullName)
    : externalId(Platform::UUID().uuidString()), name(std::move(name)) {
    this->fullName = fullName && !fullName->empty() ? std::move(fullName) : std::optional<std::string>(this->name);
}

Face Face::fromDefinition(std::string externalId, std::string name, std::optional<std::string> fullName,
                          std::optional<std::string> email, const Source* source) {
    return Face(std::nullopt, std::move(externalId), std::move(name), std::move(fullName), std::move(email),
                source ? source->id : std::nullopt);
}

const Association& Face::Associations::source() {
    static const Association association = Association::belongsTo("source", "source", "sourceId");
    return association;
}

const Association& Face::Associations::volume() {
    static const Association association = Association::through("volume", source(), Source::Associations::volume());
    return association;
}

void to_json(nlohmann::json& j, const Face& f) {
    j = keyedJSON(f);
}

void from_json(const nlohmann::json& j, Face& f) {
    f = fromKeyedJSON<Face>(j);
}

} // namespace Persistence
