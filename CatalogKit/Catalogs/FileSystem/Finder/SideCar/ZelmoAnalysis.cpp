#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/ZelmoAnalysis.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/MasterXmp.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

using TavikXMPKit::XMPName;
using TavikXMPKit::XMPResource;
using nlohmann::json;

XMPName own(const std::string& name) { return XMPName{ZelmoAnalysis::namespaceURI(), name, std::string("zelmo")}; }
XMPName dwc(const std::string& name) { return XMPName{ZelmoAnalysis::darwinCoreURI, name, std::string("dwc")}; }

std::optional<double> number(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    if (*begin == '+')
        ++begin;
    double value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> integer(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    if (*begin == '+')
        ++begin;
    std::int64_t value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

ZelmoAnalysis::Taxon taxon(const XMPResource& r) {
    ZelmoAnalysis::Taxon t;
    t.scientificName = r.string(dwc("scientificName"));
    t.rank = r.string(dwc("taxonRank"));
    t.vernacularNames = r.localizedStrings(dwc("vernacularName"));
    if (t.vernacularNames.empty())
        if (auto plain = r.string(dwc("vernacularName")))
            t.vernacularNames["x-default"] = *plain;
    t.kingdom = r.string(dwc("kingdom"));
    t.phylum = r.string(dwc("phylum"));
    t.taxonClass = r.string(dwc("class"));
    t.order = r.string(dwc("order"));
    t.family = r.string(dwc("family"));
    t.genus = r.string(dwc("genus"));
    t.specificEpithet = r.string(dwc("specificEpithet"));
    t.taxonId = r.string(own("TaxonId"));
    t.externalIds = r.strings(own("ExternalIds"));
    t.confidence = number(r.string(own("Confidence")));
    return t;
}

ZelmoAnalysis::Detection detection(const XMPResource& r) {
    ZelmoAnalysis::Detection d;
    d.detectionId = r.string(own("DetectionId"));
    if (auto status = r.string(own("Status")))
        d.status = ZelmoAnalysis::Status{*status};
    if (auto area = r.resource(own("Area"))) {
        auto x = number(area->string(own("X"))), y = number(area->string(own("Y")));
        auto w = number(area->string(own("W"))), h = number(area->string(own("H")));
        if (x && y && w && h)
            d.area = ZelmoAnalysis::Area{*x, *y, *w, *h};
    }
    d.detectionConfidence = number(r.string(own("DetectionConfidence")));
    d.focusScore = number(r.string(own("FocusScore")));
    d.focusLabel = r.string(own("FocusLabel"));
    d.aesthetics = number(r.string(own("Aesthetics")));
    for (const auto& item : r.resources(own("Taxa")))
        d.taxa.push_back(taxon(item));
    return d;
}

template <typename T> void put(json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}
template <typename T> void take(const json& j, const char* key, std::optional<T>& value) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        value.reset();
    else
        value = it->get<T>();
}

} // namespace

std::string& ZelmoAnalysis::namespaceURI() {
    static std::string uri = "http://ns.zelmo.app/xmp/1.0/";
    return uri;
}

std::optional<std::string> ZelmoAnalysis::Taxon::displayVernacularName() const {
    if (auto it = vernacularNames.find("x-default"); it != vernacularNames.end())
        return it->second;
    if (vernacularNames.empty())
        return std::nullopt;
    return vernacularNames.begin()->second;
}

std::optional<ZelmoAnalysis> ZelmoAnalysis::make(const TavikXMPKit::XMPFile& xmp) {
    const auto document = xmp.rootResource();
    auto r = document.resource(own("Analysis"));
    if (!r)
        return std::nullopt;
    ZelmoAnalysis a;
    a.schemaVersion = r->string(own("SchemaVersion"));
    a.appVersion = r->string(own("AppVersion"));
    a.photoId = r->string(own("PhotoId"));
    if (!a.photoId)
        a.photoId = document.string(own("PhotoId"));
    a.installId = r->string(own("InstallId"));
    if (!a.installId)
        a.installId = document.string(own("InstallId"));
    a.detectorModel = r->string(own("DetectorModel"));
    a.speciesModel = r->string(own("SpeciesModel"));
    a.analysisDate = r->string(own("AnalysisDate"));
    a.areaFrame = r->string(own("AreaFrame"));
    a.detectionCount = integer(r->string(own("DetectionCount")));
    a.writtenCount = integer(r->string(own("WrittenCount")));
    a.speciesSummary = r->string(own("SpeciesSummary"));
    a.commonNameSummary = r->string(own("CommonNameSummary"));
    for (const auto& item : r->resources(own("Detections")))
        a.detections.push_back(detection(item));
    return a;
}

void to_json(json& j, const ZelmoAnalysis& a) {
    j = json::object();
    put(j, "schemaVersion", a.schemaVersion);
    put(j, "appVersion", a.appVersion);
    put(j, "photoId", a.photoId);
    put(j, "installId", a.installId);
    put(j, "detectorModel", a.detectorModel);
    put(j, "speciesModel", a.speciesModel);
    put(j, "analysisDate", a.analysisDate);
    put(j, "areaFrame", a.areaFrame);
    put(j, "detectionCount", a.detectionCount);
    put(j, "writtenCount", a.writtenCount);
    put(j, "speciesSummary", a.speciesSummary);
    put(j, "commonNameSummary", a.commonNameSummary);
    j["detections"] = json::array();
    for (const auto& d : a.detections) {
        json dj = json::object();
        put(dj, "detectionId", d.detectionId);
        if (d.status)
            dj["status"] = d.status->rawValue;
        if (d.area)
            dj["area"] = {{"x", d.area->x}, {"y", d.area->y}, {"w", d.area->w}, {"h", d.area->h}};
        put(dj, "detectionConfidence", d.detectionConfidence);
        put(dj, "focusScore", d.focusScore);
        put(dj, "focusLabel", d.focusLabel);
        put(dj, "aesthetics", d.aesthetics);
        dj["taxa"] = json::array();
        for (const auto& t : d.taxa) {
            json tj = json::object();
            put(tj, "scientificName", t.scientificName);
            put(tj, "rank", t.rank);
            tj["vernacularNames"] = t.vernacularNames;
            put(tj, "kingdom", t.kingdom);
            put(tj, "phylum", t.phylum);
            put(tj, "taxonClass", t.taxonClass);
            put(tj, "order", t.order);
            put(tj, "family", t.family);
            put(tj, "genus", t.genus);
            put(tj, "specificEpithet", t.specificEpithet);
            put(tj, "taxonId", t.taxonId);
            tj["externalIds"] = t.externalIds;
            put(tj, "confidence", t.confidence);
            dj["taxa"].push_back(tj);
        }
        j["detections"].push_back(dj);
    }
}

void from_json(const json& j, ZelmoAnalysis& a) {
    a = ZelmoAnalysis{};
    take(j, "schemaVersion", a.schemaVersion);
    take(j, "appVersion", a.appVersion);
    take(j, "photoId", a.photoId);
    take(j, "installId", a.installId);
    take(j, "detectorModel", a.detectorModel);
    take(j, "speciesModel", a.speciesModel);
    take(j, "analysisDate", a.analysisDate);
    take(j, "areaFrame", a.areaFrame);
    take(j, "detectionCount", a.detectionCount);
    take(j, "writtenCount", a.writtenCount);
    take(j, "speciesSummary", a.speciesSummary);
    take(j, "commonNameSummary", a.commonNameSummary);
    for (const auto& dj : j.at("detections")) {
        ZelmoAnalysis::Detection d;
        take(dj, "detectionId", d.detectionId);
        if (auto it = dj.find("status"); it != dj.end() && !it->is_null())
            d.status = ZelmoAnalysis::Status{it->get<std::string>()};
        if (auto it = dj.find("area"); it != dj.end() && !it->is_null())
            d.area = ZelmoAnalysis::Area{it->at("x").get<double>(), it->at("y").get<double>(),
                                         it->at("w").get<double>(), it->at("h").get<double>()};
        take(dj, "detectionConfidence", d.detectionConfidence);
        take(dj, "focusScore", d.focusScore);
        take(dj, "focusLabel", d.focusLabel);
        take(dj, "aesthetics", d.aesthetics);
        for (const auto& tj : dj.at("taxa")) {
            ZelmoAnalysis::Taxon t;
            take(tj, "scientificName", t.scientificName);
            take(tj, "rank", t.rank);
            t.vernacularNames = tj.at("vernacularNames").get<std::map<std::string, std::string>>();
            take(tj, "kingdom", t.kingdom);
            take(tj, "phylum", t.phylum);
            take(tj, "taxonClass", t.taxonClass);
            take(tj, "order", t.order);
            take(tj, "family", t.family);
            take(tj, "genus", t.genus);
            take(tj, "specificEpithet", t.specificEpithet);
            take(tj, "taxonId", t.taxonId);
            t.externalIds = tj.at("externalIds").get<std::vector<std::string>>();
            take(tj, "confidence", t.confidence);
            d.taxa.push_back(std::move(t));
        }
        a.detections.push_back(std::move(d));
    }
}

std::optional<ZelmoAnalysis> zelmoAnalysis(const SideCarVersion& version) {
    if (!version.sideCarDef)
        return std::nullopt;
    if (auto* xmp = dynamic_cast<const XmpSideCarDefinition*>(version.sideCarDef.get()))
        return xmp->xmpFile() ? ZelmoAnalysis::make(*xmp->xmpFile()) : std::nullopt;
    auto* withMaster = dynamic_cast<const HasMasterXmp*>(version.sideCarDef.get());
    if (!withMaster || !version.sideCarDef->isMasterVersion(version) || !withMaster->masterXmp() ||
        !withMaster->masterXmp()->sideCar || !withMaster->masterXmp()->sideCar->xmpFile())
        return std::nullopt;
    return ZelmoAnalysis::make(*withMaster->masterXmp()->sideCar->xmpFile());
}

} // namespace CatalogKit
