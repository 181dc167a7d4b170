/*
 * Joins path parts, works out where a master's file lies and converts the aggregate to and from
 * JSON. absolutePath starts from the volume, adds the location's folder and then the stored master
 * path, each step through appendingPathComponent.
 */
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"

#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

std::string appendingPathComponent(const std::string& base, const std::string& component) {
    std::string left = base;
    // Stops at one character so that a base of "/" or "//" stays the root instead of becoming
    // empty.
    while (left.size() > 1 && left.back() == '/')
        left.pop_back();
    std::size_t skip = component.find_first_not_of('/');
    std::string right = skip == std::string::npos ? std::string() : component.substr(skip);
    if (right.empty())
        return left;
    if (left.empty())
        return right;
    if (left.back() == '/')
        return left + right;
    return left + "/" + right;
}

std::optional<std::string> MasterAggregate::absolutePath() const {
    if (pathLocation && master.masterPath) {
        auto volumePath = Persistence::FileURL::path(volume.url);
        std::string base = volumePath ? volumePath->string() : volume.url;
        // With "/Volumes/A/", "/in/" and "x.mov" the inner join gives "/Volumes/A/in/" and the
        // outer one "/Volumes/A/in/x.mov".
        return appendingPathComponent(appendingPathComponent(base, pathLocation->relativePath), *master.masterPath);
    }
    return master.masterPath;
}

void to_json(JSON& j, const MasterAggregate& a) {
    j = JSON::object();
    j["master"] = a.master;
    j["volume"] = a.volume;
    if (a.pathLocation)
        j["pathLocation"] = *a.pathLocation;
    j["sourceUuid"] = a.sourceUuid;
}

void from_json(const JSON& j, MasterAggregate& a) {
    F::object(j, "MasterAggregate");
    a.master = F::requiredValue<Persistence::Master>(j, "master");
    a.volume = F::requiredValue<Persistence::Volume>(j, "volume");
    a.pathLocation = F::optionalValue<Persistence::PathLocation>(j, "pathLocation");
    a.sourceUuid = F::requiredString(j, "sourceUuid");
    // The folders are not in the JSON, so leftovers in a reused object are dropped.
    a.updatedFolderAgregates.clear();
}

} // namespace SourceIngestion
