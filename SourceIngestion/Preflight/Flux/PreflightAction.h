/*
 * Defines the data that the preflight's checks, effect and dialog exchange. A command or a list of
 * paths starts a check, and the outcome comes back as a message box inside an action. A single
 * action struct serves all cases, so `kind` has to be read before the other fields, many of which
 * stay empty. Report lines travel inside the warning outcome until the dialog turns them into
 * rows.
 */
#pragma once

// The vocabulary of the preflight: the request naming one catalog, the
// report lines, the outcome to show and the actions that carry them
// through the dispatcher.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Catalogs/CatalogType.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Shared/Flux/Action.h"

namespace SourceIngestion {

struct PreflightPath {
    std::string id; // a fresh UUID text
    std::string path;
    explicit PreflightPath(std::string path);
};

// The id is made at construction and copied along with the line, so two lines with equal text
// still differ while a copy keeps its identity.
struct PreflightMessageLine {
    std::string id;
    std::string localmessageText;
    std::string localDetailedMessage;
    std::string localFixMeMessage;
    // None means the line is not about particular paths. The dialog reads them just when the
    // detailed text is not empty.
    std::optional<std::vector<PreflightPath>> localPaths;
    PreflightMessageLine(std::string message, std::string detailed, std::string fix,
                         std::optional<std::vector<PreflightPath>> paths = std::nullopt);
};

struct PreflightCommand {
    std::string uuid;
    std::filesystem::path catalogUrl;
};
void to_json(nlohmann::json& j, const PreflightCommand& c);
void from_json(const nlohmann::json& j, PreflightCommand& c);

// Holds exactly one outcome: two carry data of their own, the others are bare cases of Plain. A
// default-made box holds an UnsupportedVersion with empty texts, since that is the first
// alternative.
struct PreflightMessageBox {
    struct UnsupportedVersion {
        std::string currentVersion;
        std::string minimumVersion;
    };
    // The outcome that opens the two-button dialog; the others end in an alert.
    struct CatalogWithWarning {
        std::vector<PreflightMessageLine> preflightMessages;
    };
    enum class Plain {
        UnmanagedCatalogType,
        CatalogAlreadyImported,
        CatalogAlreadyImportedUnfinished,
        CatalogWithSameUUIDAlreadyImported,
        ForbiddenFolder,
        AlreadyWatchedFolder,
        OnNetworkDrive
    };
    std::variant<UnsupportedVersion, CatalogWithWarning, Plain> value;
};

// One preflight action; `kind` names the case, the fields it uses are set.
struct PreflightAction final : Shared::Action {
    // A new case also needs its text in caseName(), and a branch in PreflightEffect::run if the
    // effect is to act on it, because run ignores the kinds it does not list.
    enum class Kind {
        PreflighCatalogsForImport,
        PreflighCatalogForImport,
        PreflightCatalogForWizardImport,
        WizardPreflightWarning,
        WizardPreflightSuccess,
        ShowCatalogPreflightDialog,
        FinishPreflightWithImport,
        AskUserToRemoveAndIngest,
        ImportCatalogError,
        AddSource,
        AbortCatalogIngestion,
        StartPreflight,
        SetPreflightAdvancement,
        EndPreflight
    };
    Kind kind = Kind::EndPreflight;
    std::vector<std::filesystem::path> urls;
    // Needed by the two single-catalog import kinds; without it the effect does nothing.
    std::optional<PreflightCommand> command;
    std::filesystem::path url; // also atUrl and sourceUrl
    std::optional<std::string> uuid; // also `with`
    std::vector<PreflightMessageLine> messages;
    std::optional<CatalogKit::CatalogType> catalogType;
    std::optional<std::string> catalogName;
    std::optional<std::int64_t> photoCount, videoCount;
    std::optional<Persistence::Source> source;
    // Needed by ShowCatalogPreflightDialog; without it nothing is shown.
    std::optional<PreflightMessageBox> message;
    // The sources listed to the user when AskUserToRemoveAndIngest asks for confirmation.
    std::vector<Persistence::Source> subSources;
    std::exception_ptr error;
    std::int64_t step = 0, totalStep = 0;

    // "PreflightAction.<case>".
    std::string actionKey() const override;

    static PreflightAction showCatalogPreflightDialog(std::filesystem::path url, std::optional<std::string> uuid,
                                                      std::optional<std::string> catalogName,
                                                      std::optional<CatalogKit::CatalogType> catalogType,
                                                      PreflightMessageBox message);
    static PreflightAction finishPreflightWithImport(std::filesystem::path atUrl, std::optional<std::string> uuid);
    static PreflightAction abortCatalogIngestion(std::filesystem::path atUrl, std::optional<std::string> uuid);
};

std::string caseName(PreflightAction::Kind kind);

} // namespace SourceIngestion
