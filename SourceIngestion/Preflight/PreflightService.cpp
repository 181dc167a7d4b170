#include "SourceIngestion/Preflight/PreflightService.h"

#include "Persistence/Models/App/FileURL.h"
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

} // namespace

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
