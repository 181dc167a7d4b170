/*
 * Builds the values that travel through the preflight and turns them into text. The constructors
 * give paths and report lines fresh ids, the JSON pair carries a command across a text boundary,
 * and the static makers fill in just the fields their kind uses, leaving the rest at their
 * defaults. The key of an action is its case name behind a fixed prefix, so both come from one
 * switch.
 */
#include "SourceIngestion/Preflight/Flux/PreflightAction.h"

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

namespace SourceIngestion {

// Inside the parentheses `path` means the parameter, not the member, so the argument is what gets
// moved.
PreflightPath::PreflightPath(std::string path) : id(Platform::UUID().uuidString()), path(std::move(path)) {}

PreflightMessageLine::PreflightMessageLine(std::string message, std::string detailed, std::string fix,
                                           std::optional<std::vector<PreflightPath>> paths)
    : id(Platform::UUID().uuidString()), localmessageText(std::move(message)),
      localDetailedMessage(std::move(detailed)), localFixMeMessage(std::move(fix)), localPaths(std::move(paths)) {}

void to_json(nlohmann::json& j, const PreflightCommand& c) {
    j = nlohmann::json::object();
    j["uuid"] = c.uuid;
    j["catalogUrl"] = CatalogKit::fileURLText(c.catalogUrl);
}

// Throws the library's exception when a key is missing or is not a string. The uuid is assigned
// first, so a failure on the URL leaves the command half filled.
void from_json(const nlohmann::json& j, PreflightCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    const auto url = j.at("catalogUrl").get<std::string>();
    // Text that does not parse as a file URL is taken as a plain path, so both forms are accepted.
    c.catalogUrl = CatalogKit::pathOfFileURLText(url).value_or(std::filesystem::path(url));
}

// The texts match the enumerators letter for letter, and actionKey() builds on them, so changing
// one changes the key. StartPreflight gives "PreflightAction.StartPreflight".
std::string caseName(PreflightAction::Kind kind) {
    using K = PreflightAction::Kind;
    switch (kind) {
    case K::PreflighCatalogsForImport: return "PreflighCatalogsForImport";
    case K::PreflighCatalogForImport: return "PreflighCatalogForImport";
    case K::PreflightCatalogForWizardImport: return "PreflightCatalogForWizardImport";
    case K::WizardPreflightWarning: return "WizardPreflightWarning";
    case K::WizardPreflightSuccess: return "WizardPreflightSuccess";
    case K::ShowCatalogPreflightDialog: return "ShowCatalogPreflightDialog";
    case K::FinishPreflightWithImport: return "FinishPreflightWithImport";
    case K::AskUserToRemoveAndIngest: return "AskUserToRemoveAndIngest";
    case K::ImportCatalogError: return "ImportCatalogError";
    case K::AddSource: return "AddSource";
    case K::AbortCatalogIngestion: return "AbortCatalogIngestion";
    case K::StartPreflight: return "StartPreflight";
    case K::SetPreflightAdvancement: return "SetPreflightAdvancement";
    case K::EndPreflight: return "EndPreflight";
    }
    // Reached just for a value outside the enumerators; it matches the default of `kind`.
    return "EndPreflight";
}

std::string PreflightAction::actionKey() const { return "PreflightAction." + caseName(kind); }

PreflightAction PreflightAction::showCatalogPreflightDialog(std::filesystem::path url, std::optional<std::string> uuid,
                                                            std::optional<std::string> catalogName,
                                                            std::optional<CatalogKit::CatalogType> catalogType,
                                                            PreflightMessageBox message) {
    PreflightAction a;
    a.kind = Kind::ShowCatalogPreflightDialog;
    a.url = std::move(url);
    a.uuid = std::move(uuid);
    a.catalogName = std::move(catalogName);
    a.catalogType = std::move(catalogType);
    a.message = std::move(message);
    return a;
}

PreflightAction PreflightAction::finishPreflightWithImport(std::filesystem::path atUrl, std::optional<std::string> uuid) {
    PreflightAction a;
    a.kind = Kind::FinishPreflightWithImport;
    a.url = std::move(atUrl);
    a.uuid = std::move(uuid);
    return a;
}

PreflightAction PreflightAction::abortCatalogIngestion(std::filesystem::path atUrl, std::optional<std::string> uuid) {
    PreflightAction a;
    a.kind = Kind::AbortCatalogIngestion;
    a.url = std::move(atUrl);
    a.uuid = std::move(uuid);
    return a;
}

} // namespace SourceIngestion
