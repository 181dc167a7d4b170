#include "Persistence/Models/UserData/Panorama/PanoramaAnnotation.h"

#include <charconv>
#include <chrono>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

std::string photoTypeString(const std::vector<PhotographyType>& types) {
    std::string out;
    for (auto t : types)
        out += "|" + std::to_string(static_cast<int>(t)) + "|";
    return out;
}

namespace {
// An optional sign, then decimal digits and nothing else, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}
} // namespace

std::vector<PhotographyType> photoTypes(const std::optional<std::string>& text) {
    std::vector<PhotographyType> out;
    if (!text)
        return out;
    std::string_view rest(*text);
    while (!rest.empty()) {
        auto bar = rest.find('|');
        std::string_view piece = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (piece.empty())
            continue;
        if (auto n = decimal(piece))
            if (auto t = photographyTypeFromRaw(*n))
                out.push_back(*t);
    }
    return out;
}

std::string PanoramaAnnotation::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& name : CorePersistence::columnNames<PanoramaAnnotation>())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(name);
        return out;
    }();
    return selection;
}

PanoramaAnnotation PanoramaAnnotation::decode(const CorePersistence::Row& row) {
    using I = PanoramaAnnotationColumnIndex;
    if (row.count() < 8)
        throw CorePersistence::RowDecodingError("A panorama annotation row needs 8 columns");
    auto at = [](I i) { return static_cast<std::size_t>(i); };
    PanoramaAnnotation p;
    p.internalUUID = row.get<std::string>(at(I::internalUUID));
    p.externalUUID = row.get<std::string>(at(I::externalUUID));
    p.sourceUUID = row.get<std::string>(at(I::sourceUUID));
    p.timeStamp = row.get<Platform::Date>(at(I::timeStamp));
    p.excludedPhotoTypeString = row.get<std::optional<std::string>>(at(I::excludedPhotoTypeString));
    p.forcedPhotoTypeString = row.get<std::optional<std::string>>(at(I::forcedPhotoTypeString));
    p.overallBest = row.get<std::optional<bool>>(at(I::overallBest));
    p.peopleCount = row.get<std::optional<std::int64_t>>(at(I::peopleCount));
    return p;
}

PanoramaAnnotation::PanoramaAnnotation(std::string internalUUID, std::string externalUUID,
                                       std::string sourceUUID, const std::vector<PhotographyType>& excluded,
                                       const std::vector<PhotographyType>& forced,
                                       std::optional<bool> overallBest,
                                       std::optional<std::int64_t> peopleCount)
    : internalUUID(std::move(internalUUID)), externalUUID(std::move(externalUUID)),
      sourceUUID(std::move(sourceUUID)), timeStamp(Platform::now()),
      excludedPhotoTypeString(photoTypeString(excluded)), forcedPhotoTypeString(photoTypeString(forced)),
      overallBest(overallBest), peopleCount(peopleCount) {}

void to_json(Platform::JSON& j, const PanoramaAnnotation& annotation) {
    j = keyedJSON(annotation);
}

void from_json(const Platform::JSON& j, PanoramaAnnotation& annotation) {
    annotation = fromKeyedJSON<PanoramaAnnotation>(j);
}

} // namespace Persistence
