#include "SourceIngestion/Preflight/PreflightService.h"

#include <set>

#include "CatalogKit/Catalogs/CatalogApp.h"
#include "CatalogKit/Catalogs/CatalogApplications.h"
#include "CatalogKit/Catalogs/CatalogErrors.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/CatalogInfo.h"
#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/Catalogs/GRDBDatabaseCatalogHelper.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"
#include "SourceIngestion/Preflight/Flux/PreflightStrings.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using Persistence::SourceStatus;
using Persistence::SourceSubType;
using Persistence::SourceType;

namespace {

std::string collapsedSlashes(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out.push_back(c);
    return out;
}

std::string asText(const fs::path& path, bool asDirectory) {
    auto text = collapsedSlashes(fs::path(path).lexically_normal().string());
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::error_code ec;
    if (asDirectory || fs::is_directory(text, ec))
        text += "/";
    return text;
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    auto r = fs::weakly_canonical(path, ec);
    return ec ? path : r;
}

fs::path pathOf(const Persistence::Source& source) {
    return Persistence::FileURL::path(source.url).value_or(fs::path(source.url));
}

bool isFolderKind(const CatalogKit::CatalogType& type) {
    return type == CatalogKit::CatalogType::fileSystem() || type == CatalogKit::CatalogType::googlePhotos();
}

std::shared_ptr<PreflightAction> action(PreflightAction a) { return std::make_shared<PreflightAction>(std::move(a)); }

std::shared_ptr<PreflightAction> endPreflight(const fs::path& url) {
    PreflightAction a;
    a.kind = PreflightAction::Kind::EndPreflight;
    a.url = url;
    return action(a);
}

std::optional<std::pair<std::string, std::string>> unsupportedVersion(CatalogKit::CatalogHelper& helper,
                                                                     const CatalogKit::CatalogType& kind) {
    if (kind.isFolderBased() || kind == CatalogKit::CatalogType::captureOneSession())
        return std::nullopt;
    const auto* app = kind.appType();
    auto info = helper.getInfo();
    if (!app || !info || !info->appVersion)
        return std::nullopt;
    const auto minimum = app->minimumVersion();
    if (!CatalogKit::isOlder(*info->appVersion, minimum))
        return std::nullopt;
    return std::pair{CatalogKit::toString(*info->appVersion), CatalogKit::toString(minimum)};
}

// The minimum version and kind shown when no reader could open the catalog
// because of its version: only an Apple Photos library names its minimum,
// the major version of the legacy Photos libraries it is read as.
std::pair<std::string, CatalogKit::CatalogType> unreadableVersionMinimum(const fs::path& url,
                                                                         const CatalogKit::CatalogType& kind) {
    const auto& photos = CatalogKit::CatalogType::newApplePhotos().searchableExtension();
    std::string extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    if (photos && !extension.empty() && extension == *photos)
        return {std::to_string(CatalogKit::CatalogAppVersionBounds::applePhotosLegacy().minimumVersion.major),
                CatalogKit::CatalogType::photosLegacy()};
    return {"Unknown", kind};
}

} // namespace

std::vector<PreflightMessageLine> PreflightService::warningLines(CatalogKit::CatalogHelper& helper,
                                                                 Platform::Logger& logger) {
    std::vector<PreflightMessageLine> lines;
    if (auto* cloud = dynamic_cast<CatalogKit::HasCloudSynchronization*>(&helper);
        cloud && cloud->hasActiveCloudSynchronization())
        lines.emplace_back(preflightText("PreflightMessage.CloudImages"), "",
                           preflightText("PreflightMessage.CloudImages.Fix"));
    if (auto* volumes = dynamic_cast<CatalogKit::HasVolumes*>(&helper)) {
        std::set<std::string> seen;
        std::vector<std::string> details;
        for (const auto& volume : volumes->fileVolumes()) {
            if (!volume || !seen.insert(volume->baseURL().string()).second)
                continue;
            auto mounted = CatalogKit::CatalogVolume::makeWithVolumeURL(volume->baseURL());
            if (!mounted || mounted->isOnline())
                continue;
            if (auto count = volumes->masterCount(*volume); count > 0)
                details.push_back(" \u2022 " + preflightText("PreflightMessage.OfflineVolume.DetailledMessage",
                                                             {mounted->name(), std::to_string(count)}));
        }
        if (!details.empty()) {
            std::string detail = preflightText("PreflightMessage.OfflineVolume.Title");
            for (std::size_t i = 0; i < details.size(); ++i)
                detail += (i ? "\n" : "") + details[i];
            lines.emplace_back(preflightText("PreflightMessage.OfflineVolume.NotReachableMessage"), detail,
                               preflightText("PreflightMessage.OfflineVolume.FixMessage"));
        }
    }
    if (auto* masters = dynamic_cast<CatalogKit::HasMasters*>(&helper)) {
        auto missing = masters->missingMasterRootFolders(true);
        if (!missing.empty()) {
            std::string listed = "[";
            std::vector<PreflightPath> paths;
            for (std::size_t i = 0; i < missing.size(); ++i) {
                listed += (i ? ", \"" : "\"") + missing[i] + "\"";
                paths.emplace_back(missing[i]);
            }
            logger.warning("Missing Master Root Folders {}]", listed);
            lines.emplace_back(preflightText("PreflightMessage.MissingRootFolder"),
                               preflightText("PreflightMessage.MissingRootFolder.Detailled",
                                             {std::to_string(missing.size())}),
                               preflightText("PreflightMessage.MissingRootFolder.Fix"), std::move(paths));
        }
    }
    return lines;
}

PreflightService::CatalogCheck PreflightService::catalogCheck(Dispatch dispatcher,
                                                              std::shared_ptr<SharedSourceRepository> sources,
                                                              CatalogReaders readers) {
    if (!readers.logger)
        readers.logger = sourceIngestionLogger();
    return [dispatcher, sources, readers](const fs::path& url, const std::optional<std::string>& with,
                                          const CatalogKit::CatalogType&, bool displayErrors, PreflightMode mode) {
        auto& logger = *readers.logger;
        auto dispatch = [&](std::vector<Shared::ActionPtr> actions) {
            if (displayErrors)
                dispatcher(actions);
        };
        const auto kind = CatalogKit::CatalogType::unknown();
        const auto name = url.filename().string();
        auto dialog = [&](std::optional<std::string> catalogName, std::optional<CatalogKit::CatalogType> type,
                          PreflightMessageBox message) {
            return action(PreflightAction::showCatalogPreflightDialog(url, with, std::move(catalogName), std::move(type),
                                                                      std::move(message)));
        };
        auto abort = [&] { return action(PreflightAction::abortCatalogIngestion(url, with)); };
        auto failWith = [&](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                logger.error("{}", e.what());
            } catch (...) {
            }
            PreflightAction failed;
            failed.kind = PreflightAction::Kind::ImportCatalogError;
            failed.error = error;
            failed.uuid = with;
            dispatch({action(failed), abort()});
            return false;
        };
        auto advancement = [&](std::int64_t step) {
            PreflightAction a;
            a.kind = PreflightAction::Kind::SetPreflightAdvancement;
            a.url = url;
            a.step = step;
            a.totalStep = 3;
            return action(a);
        };

        std::shared_ptr<CatalogReader> reader;
        try {
            if (readers.permissionCenter)
                readers.permissionCenter->grantAccessToVolume({url.parent_path().string()});
            std::error_code ec;
            fs::directory_iterator probe(url.parent_path(), ec);
            if (ec)
                return false;
            reader = readers.readerFor(url);
        } catch (const CatalogKit::CatalogError& e) {
            if (e.code() != CatalogKit::CatalogError::Code::unsupportedVersion)
                return failWith(std::current_exception());
            auto [minimum, shownKind] = unreadableVersionMinimum(url, kind);
            dispatch({dialog(name, shownKind, {PreflightMessageBox::UnsupportedVersion{e.payload().value_or(""), minimum}}),
                      abort()});
            return false;
        } catch (...) {
            return failWith(std::current_exception());
        }
        auto helper = reader->catalogHelper();
        const auto helperKind = helper->getCatalogType();
        if (dynamic_cast<CatalogKit::GRDBDatabaseCatalogHelper*>(helper.get()) && Core::FileIdentity::isNetworkDrive(url) &&
            helperKind != CatalogKit::CatalogType::captureOne() &&
            helperKind != CatalogKit::CatalogType::captureOneSession()) {
            readers.release(url);
            dispatch({dialog(name, kind, {PreflightMessageBox::Plain::OnNetworkDrive}), abort()});
            return false;
        }
        readers.release(url);
        try {
            reader = readers.readerFor(url);
        } catch (...) {
            readers.release(url);
            return failWith(std::current_exception());
        }
        helper = reader->catalogHelper();
        Persistence::Source source;
        source.url = Persistence::FileURL::text(helper->getCatalogURL());
        source.name = helper->getCatalogName();
        source.type = Persistence::SourceTypes::fromCatalogType(helper->getCatalogType());
        const auto sourceURL = Persistence::FileURL::path(source.resolvedCatalogURL()).value_or(url);
        if (mode == PreflightMode::legacy) {
            PreflightAction add;
            add.kind = PreflightAction::Kind::AddSource;
            add.source = source;
            dispatch({action(add)});
        }
        PreflightAction start;
        start.kind = PreflightAction::Kind::StartPreflight;
        start.source = source;
        dispatch({action(start), advancement(1)});

        auto endAndFail = [&] {
            auto error = std::current_exception();
            dispatch({endPreflight(sourceURL)});
            readers.release(url);
            return failWith(error);
        };
        try {
            if (auto recorded = sources->source(Persistence::FileURL::text(helper->getCatalogURL()));
                recorded && recorded->status != SourceStatus::inactive && recorded->status != SourceStatus::deleted) {
                readers.release(url);
                if (displayErrors)
                    logger.warning("Try to ingest an already ingested catalog.");
                dispatch({dialog(recorded->displayName(), Persistence::SourceTypes::catalogType(recorded->type),
                                 {recorded->hasCompletedIngestion() ? PreflightMessageBox::Plain::CatalogAlreadyImported
                                                                    : PreflightMessageBox::Plain::CatalogAlreadyImportedUnfinished}),
                          abort()});
                dispatch({endPreflight(sourceURL)});
                return false;
            }
            if (!helper->load(CatalogKit::CatalogLoadingHint::standard))
                throw std::runtime_error("the catalog could not be loaded");
        } catch (...) {
            return endAndFail();
        }
        dispatch({advancement(2)});
        const auto catalogName = helper->getCatalogName();
        if (auto versions = unsupportedVersion(*helper, helperKind)) {
            readers.release(url);
            dispatch({dialog(catalogName, kind, {PreflightMessageBox::UnsupportedVersion{versions->first, versions->second}}),
                      abort()});
            dispatch({advancement(3)});
            dispatch({endPreflight(sourceURL)});
            return false;
        }
        auto lines = warningLines(*helper, logger);
        std::optional<std::int64_t> photos, videos;
        if (auto info = helper->getInfo()) {
            if (info->photoCount)
                photos = info->photoCount->rawMasterCount + info->photoCount->jpegMasterCount +
                         info->photoCount->otherMasterCount;
            if (info->videoCount)
                videos = info->videoCount->masterVideoCount();
        }
        if (!lines.empty()) {
            if (mode == PreflightMode::wizard) {
                PreflightAction warning;
                warning.kind = PreflightAction::Kind::WizardPreflightWarning;
                warning.url = url;
                warning.messages = lines;
                warning.catalogType = kind;
                warning.catalogName = catalogName;
                warning.photoCount = photos;
                warning.videoCount = videos;
                dispatch({action(warning)});
            } else {
                dispatch({dialog(catalogName, kind, {PreflightMessageBox::CatalogWithWarning{lines}})});
            }
            dispatch({advancement(3)});
        }
        readers.release(url);
        if (!lines.empty()) {
            dispatch({endPreflight(sourceURL)});
            return false;
        }
        dispatch({advancement(3)});
        if (mode == PreflightMode::wizard) {
            PreflightAction success;
            success.kind = PreflightAction::Kind::WizardPreflightSuccess;
            success.url = url;
            success.source = source;
            success.photoCount = photos;
            success.videoCount = videos;
            dispatch({action(success)});
        } else {
            dispatch({action(PreflightAction::finishPreflightWithImport(url, with))});
        }
        dispatch({endPreflight(sourceURL)});
        return true;
    };
}

bool liesWithin(const fs::path& inner, const fs::path& outer) {
    return asText(inner, false).starts_with(asText(outer, true));
}

PreflightService::PreflightService(std::shared_ptr<const SourceIngestionModuleConfig> config, Dispatch dispatcher,
                                   std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                                   CatalogCheck catalogCheck)
    : config_(std::move(config)), dispatcher_(std::move(dispatcher)),
      sharedSourceRepository_(std::move(sharedSourceRepository)), catalogCheck_(std::move(catalogCheck)) {}

bool PreflightService::checkCatalogBeforeIngest(const fs::path& url, const std::optional<std::string>& with,
                                                const CatalogKit::CatalogType& catalogType, bool displayErrors,
                                                PreflightMode mode) {
    if (isFolderKind(catalogType))
        return checkFolder(url, with, catalogType, displayErrors);
    if (catalogCheck_)
        return catalogCheck_(url, with, catalogType, displayErrors, mode);
    return false;
}

bool PreflightService::checkFolder(const fs::path& url, const std::optional<std::string>& with,
                                   const CatalogKit::CatalogType& catalogType, bool displayErrors) {
    const auto folder = resolved(url);
    const auto name = folder.filename().empty() ? folder.parent_path().filename().string() : folder.filename().string();
    auto dispatch = [&](std::vector<Shared::ActionPtr> actions) {
        if (displayErrors)
            dispatcher_(actions);
    };
    auto dialog = [&](PreflightMessageBox::Plain message) {
        return action(PreflightAction::showCatalogPreflightDialog(folder, with, name, catalogType, {message}));
    };
    auto finish = [&] {
        dispatch({action(PreflightAction::finishPreflightWithImport(folder, with))});
        return true;
    };

    const auto root = config_ ? config_->quilloRootUrl() : std::nullopt;
    if (!root)
        return false;
    if (liesWithin(folder, resolved(*root))) {
        dispatch({dialog(PreflightMessageBox::Plain::ForbiddenFolder)});
        return false;
    }

    std::vector<Persistence::Source> sources;
    try {
        sources = sharedSourceRepository_->allSources();
    } catch (const std::exception&) {
        sources.clear(); // a failed read counts as no source
    }
    const auto folderText = asText(folder, false);
    for (const auto& source : sources) {
        if (source.status == SourceStatus::deleted || asText(pathOf(source), false) != folderText)
            continue;
        const bool watched = source.status == SourceStatus::active || source.status == SourceStatus::processing ||
                             source.status == SourceStatus::cancelled;
        if (watched && source.sourceSubType == SourceSubType::UserSource) {
            dispatch({dialog(source.hasCompletedIngestion() ? PreflightMessageBox::Plain::AlreadyWatchedFolder
                                                      : PreflightMessageBox::Plain::CatalogAlreadyImportedUnfinished),
                      endPreflight(folder)});
            return false;
        }
        return finish();
    }
    for (const auto& source : sources)
        if (source.status != SourceStatus::deleted && source.sourceSubType == SourceSubType::UserSource &&
            liesWithin(folder, pathOf(source))) {
            dispatch({dialog(PreflightMessageBox::Plain::AlreadyWatchedFolder), endPreflight(folder)});
            return false;
        }
    std::vector<Persistence::Source> contained;
    for (const auto& source : sources)
        if (source.status != SourceStatus::deleted && source.sourceSubType != SourceSubType::Workfolder &&
            liesWithin(pathOf(source), folder))
            contained.push_back(source);
    const bool holdsFolders = std::any_of(contained.begin(), contained.end(), [](const Persistence::Source& s) {
        return s.type == SourceType::Finder || s.type == SourceType::GooglePhotos || s.type == SourceType::iMovie;
    });
    if (holdsFolders) {
        PreflightAction ask;
        ask.kind = PreflightAction::Kind::AskUserToRemoveAndIngest;
        ask.url = folder;
        ask.subSources = contained;
        ask.uuid = with;
        dispatch({action(ask), endPreflight(folder)});
        return false;
    }
    return finish();
}

} // namespace SourceIngestion
