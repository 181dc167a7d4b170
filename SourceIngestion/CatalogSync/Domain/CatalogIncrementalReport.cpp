/*
 * Converts look-back windows, change snapshots, integrity rows and the folder-source report to
 * JSON and back, and freezes a live catalog change into a snapshot. The report converters nest the
 * others: integrity row and snapshot go through their own converters, Finder files through
 * file-local helpers. Readers insist on the non-optional keys and throw DecodingError for the bad
 * shapes they test themselves. They assign the target field by field, so a throw can leave it
 * partly filled. Writer and reader of a type must agree on every key spelling.
 */
#include "SourceIngestion/CatalogSync/Domain/CatalogIncrementalReport.h"

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::DecodingError;
using Platform::JSON;

namespace {

// The position of a name equals the numeric value of its enum case, and both window converters
// rely on that. "oneDay" sits at index 2 and the enum's oneDay is also 2, so a new window has to
// go in at the same place in both. The list is built once, on first use.
const std::vector<std::string>& windowCases() {
    static const std::vector<std::string> cases{"none", "oneHour", "oneDay", "oneWeek"};
    return cases;
}

// Reads the number as an interval since the platform's reference date. The key has to be present
// and numeric; there is no default date to fall back on.
Platform::Date requiredDate(const JSON& j, const char* key) {
    return Platform::dateWithTimeIntervalSinceReferenceDate(F::number(F::required(j, key), key));
}

// An unset optional leaves the key out, while a set that is present but empty still writes it, so
// the JSON tells "no set" apart from "nothing in the set".
void putSet(JSON& j, const char* key, const std::optional<std::set<std::string>>& set) {
    if (set)
        j[key] = F::stringArray(*set);
}

} // namespace

std::string description(CatalogIncrementalTimeWindow window) {
    switch (window) {
    case CatalogIncrementalTimeWindow::none:
        return "none";
    case CatalogIncrementalTimeWindow::oneHour:
        return "1 hour";
    case CatalogIncrementalTimeWindow::oneDay:
        return "1 day";
    case CatalogIncrementalTimeWindow::oneWeek:
        return "1 week";
    }
    // Reached only when the value matches no case, for instance after a cast from an out-of-range
    // integer. It then reads as no window, in line with timeInterval.
    return "none";
}

// No window gives an empty optional rather than 0.0, so callers must test it before doing date
// arithmetic. The others are plain seconds, for example 7 * 86400 = 604800 for a week.
std::optional<double> timeInterval(CatalogIncrementalTimeWindow window) {
    switch (window) {
    case CatalogIncrementalTimeWindow::none:
        return std::nullopt;
    case CatalogIncrementalTimeWindow::oneHour:
        return 3600.0;
    case CatalogIncrementalTimeWindow::oneDay:
        return 86400.0;
    case CatalogIncrementalTimeWindow::oneWeek:
        return 604800.0;
    }
    return std::nullopt;
}

void to_json(JSON& j, CatalogIncrementalTimeWindow window) {
    j = JSON::object();
    // The enum value picks the name: oneHour is 1, which gives {"oneHour":{}}.
    j[windowCases()[static_cast<std::size_t>(window)]] = JSON::object();
}

// singleCase finds the key and yields its index along with a pointer to the value. {"oneDay":{}}
// gives index 2 and decodes to oneDay; {"oneDay":5} gets past the key lookup but fails the object
// test.
void from_json(const JSON& j, CatalogIncrementalTimeWindow& window) {
    auto [index, value] = F::singleCase(j, windowCases());
    if (!value->is_object())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            "Expected to decode a keyed container at \"" + windowCases()[index] + "\"");
    window = static_cast<CatalogIncrementalTimeWindow>(index);
}

// The change is taken by non-const reference because asking for its sets can compute them. Results
// go into the snapshot's own members, so no reference to the change remains afterwards. The
// fingerprint stays unset, and its key is written only if it is assigned later.
CatalogIncrementalChangeSnapshot::CatalogIncrementalChangeSnapshot(
    CatalogKit::CatalogIncrementalChange& change)
    : date(change.date), referenceDate(change.referenceDate) {
    addedMasters = change.addedMasters();
    deletedMasters = change.deletedMasters();
    deletedVersions = change.deletedVersions();
    mastersWithModifiedVersions = change.mastersWithModifiedVersions();
    addedAlbums = change.addedAlbums();
    modifiedAlbums = change.modifiedAlbums();
    deletedAlbums = change.deletedAlbums();
    hasModifiedStructure = change.hasModifiedStructure();
    mastersWithMetadataChanges = change.mastersWithMetadataChanges();
}

void to_json(JSON& j, const CatalogIncrementalChangeSnapshot& s) {
    j = JSON::object();
    j["date"] = s.date;
    j["referenceDate"] = s.referenceDate;
    F::putIfPresent(j, "fingerprint", s.fingerprint);
    putSet(j, "addedMasters", s.addedMasters);
    putSet(j, "deletedMasters", s.deletedMasters);
    putSet(j, "deletedVersions", s.deletedVersions);
    putSet(j, "mastersWithModifiedVersions", s.mastersWithModifiedVersions);
    putSet(j, "addedAlbums", s.addedAlbums);
    putSet(j, "modifiedAlbums", s.modifiedAlbums);
    putSet(j, "deletedAlbums", s.deletedAlbums);
    j["hasModifiedStructure"] = s.hasModifiedStructure;
    putSet(j, "mastersWithMetadataChanges", s.mastersWithMetadataChanges);
}

void from_json(const JSON& j, CatalogIncrementalChangeSnapshot& s) {
    F::object(j, "CatalogIncrementalChangeSnapshot");
    s.date = requiredDate(j, "date");
    s.referenceDate = requiredDate(j, "referenceDate");
    s.fingerprint = F::optionalString(j, "fingerprint");
    s.addedMasters = F::optionalStringSet(j, "addedMasters");
    s.deletedMasters = F::optionalStringSet(j, "deletedMasters");
    s.deletedVersions = F::optionalStringSet(j, "deletedVersions");
    s.mastersWithModifiedVersions = F::optionalStringSet(j, "mastersWithModifiedVersions");
    s.addedAlbums = F::optionalStringSet(j, "addedAlbums");
    s.modifiedAlbums = F::optionalStringSet(j, "modifiedAlbums");
    s.deletedAlbums = F::optionalStringSet(j, "deletedAlbums");
    // Unlike the sets, this flag has no absent state, so JSON without it is rejected rather than
    // read as false.
    s.hasModifiedStructure = F::requiredBool(j, "hasModifiedStructure");
    s.mastersWithMetadataChanges = F::optionalStringSet(j, "mastersWithMetadataChanges");
}

void to_json(JSON& j, const CatalogIntegrity& c) {
    j = JSON{{"uuid", c.uuid}, {"snapshotDate", c.snapshotDate}, {"syncDate", c.syncDate}};
}

void from_json(const JSON& j, CatalogIntegrity& c) {
    F::object(j, "CatalogIntegrity");
    c.uuid = F::requiredString(j, "uuid");
    c.snapshotDate = requiredDate(j, "snapshotDate");
    c.syncDate = requiredDate(j, "syncDate");
}

namespace {

// File type and status are stored as their raw integers, so renumbering either enum would change
// the meaning of stored reports. The id and parent node are left out when unset.
JSON finderFileJSON(const Persistence::FinderFile& f) {
    JSON j = JSON::object();
    F::putIfPresent(j, "id", f.id);
    j["uuid"] = f.uuid;
    j["nodeUuid"] = f.nodeUuid;
    F::putIfPresent(j, "parentNodeUuid", f.parentNodeUuid);
    j["catalogIntegrityUuid"] = f.catalogIntegrityUuid;
    j["name"] = f.name;
    j["type"] = static_cast<int>(f.type);
    j["status"] = static_cast<int>(f.status);
    j["creationDate"] = f.creationDate;
    j["attributeModificationDate"] = f.attributeModificationDate;
    j["contentModificationDate"] = f.contentModificationDate;
    return j;
}

Persistence::FinderFile finderFileFromJSON(const JSON& j) {
    F::object(j, "FinderFile");
    Persistence::FinderFile f;
    f.id = F::optionalInt64(j, "id");
    f.uuid = F::requiredString(j, "uuid");
    f.nodeUuid = F::requiredString(j, "nodeUuid");
    f.parentNodeUuid = F::optionalString(j, "parentNodeUuid");
    f.catalogIntegrityUuid = F::requiredString(j, "catalogIntegrityUuid");
    f.name = F::requiredString(j, "name");
    auto type = Persistence::FinderFile::fileTypeFromRaw(F::requiredInt64(j, "type"));
    auto status = Persistence::FinderFile::fileStatusFromRaw(F::requiredInt64(j, "status"));
    // Either conversion comes back empty for a number it does not know. The test must precede the
    // dereferences below, and one bad file aborts decoding of the whole report.
    if (!type || !status)
        throw DecodingError(DecodingError::Code::dataCorrupted, "unknown file type or status");
    f.type = *type;
    f.status = *status;
    f.creationDate = requiredDate(j, "creationDate");
    f.attributeModificationDate = requiredDate(j, "attributeModificationDate");
    f.contentModificationDate = requiredDate(j, "contentModificationDate");
    return f;
}

} // namespace

void to_json(JSON& j, const SourceIncrementalReport& r) {
    j = JSON::object();
    j["source"] = r.source;
    j["sourceIngestionEvents"] = r.sourceIngestionEvents;
    F::putIfPresent(j, "quilloCatalogIntegrity", r.quilloCatalogIntegrity);
    // The array is written even with no files, as [], because the reader requires the key.
    JSON files = JSON::array();
    for (const auto& f : r.quilloFiles)
        files.push_back(finderFileJSON(f));
    j["quilloFiles"] = std::move(files);
    F::putIfPresent(j, "fsCatalogIntegrity", r.fsCatalogIntegrity);
    F::putIfPresent(j, "catalogChange", r.catalogChange);
}

void from_json(const JSON& j, SourceIncrementalReport& r) {
    F::object(j, "SourceIncrementalReport");
    r.source = F::requiredValue<Persistence::Source>(j, "source");
    r.sourceIngestionEvents = F::requiredList<Persistence::SourceIngestionEvent>(j, "sourceIngestionEvents");
    r.quilloCatalogIntegrity = F::optionalValue<CatalogIntegrity>(j, "quilloCatalogIntegrity");
    const auto& files = F::required(j, "quilloFiles");
    if (!files.is_array())
        throw DecodingError(DecodingError::Code::typeMismatch, "expected an array at \"quilloFiles\"");
    // Decoding may target a report that already holds files; without the clear, the decoded ones
    // would be appended to them.
    r.quilloFiles.clear();
    for (const auto& f : files)
        r.quilloFiles.push_back(finderFileFromJSON(f));
    // Kept as raw JSON without looking at its shape. The else branch drops a value left from
    // earlier use of the same report.
    if (auto* fs = F::optional(j, "fsCatalogIntegrity"))
        r.fsCatalogIntegrity = *fs;
    else
        r.fsCatalogIntegrity.reset();
    r.catalogChange = F::optionalValue<CatalogIncrementalChangeSnapshot>(j, "catalogChange");
}

} // namespace SourceIngestion
