/*
 * Reacts to preflight actions by starting catalog checks or by asking the user. Checks leave
 * through the background runner, since they touch the file system, while presentation goes through
 * the main runner. Results return as new actions through the dispatcher: a path of unknown kind
 * becomes a show-dialog action, and a confirmed question becomes a finish action. The dispatcher
 * is therefore called from both runners. Without a presenter nothing is shown and the questions go
 * unanswered.
 */
#include "SourceIngestion/Preflight/Flux/PreflightEffect.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Preflight/Flux/PreflightStrings.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// Upper limit on the source names written into the removal question, which keeps the alert to a
// readable height.
constexpr std::size_t kListedSources = 20;
const char* kApplicationName = "Quillo";

std::string shortNameOf(const std::optional<CatalogKit::CatalogType>& type) {
    return type ? type->shortName() : std::string();
}

std::string appNameOf(const std::optional<CatalogKit::CatalogType>& type) {
    return type && type->appName() ? *type->appName() : std::string();
}

// The kind of the item at `url`, a folder being read as one.
std::optional<CatalogKit::CatalogType> kindOf(const std::filesystem::path& url) {
    std::error_code ec;
    CatalogKit::CatalogType::ResourceValues values;
    // The error_code overload returns false for a missing or unreadable path instead of throwing,
    // so such a path is judged as a non-folder.
    values.isDirectory = std::filesystem::is_directory(url, ec);
    values.isPackage = false;
    return CatalogKit::CatalogType::fromCatalogURL(url, values);
}

} // namespace

// A null logger falls back to the module's own, and an empty runner to the global or the main
// queue. A caller can pass runners that execute inline to make the effect synchronous.
PreflightEffect::PreflightEffect(Dispatch dispatcher, std::shared_ptr<PreflightChecking> preflightService,
                                 std::shared_ptr<PreflightPresenter> presenter, std::shared_ptr<Platform::Logger> logger,
                                 Runner runAsync, Runner runOnMain)
    : dispatcher_(std::move(dispatcher)), preflightService_(std::move(preflightService)),
      presenter_(std::move(presenter)), logger_(logger ? std::move(logger) : sourceIngestionLogger()),
      runAsync_(runAsync ? std::move(runAsync)
                         : Runner([](std::function<void()> work) { Platform::DispatchQueue::global().async(std::move(work)); })),
      runOnMain_(runOnMain ? std::move(runOnMain)
                           : Runner([](std::function<void()> work) { Platform::DispatchQueue::main().async(std::move(work)); })) {}

void PreflightEffect::run(const Shared::ActionPtr& action) {
    // Actions of other types give a null pointer here and are ignored.
    auto preflight = std::dynamic_pointer_cast<const PreflightAction>(action);
    if (!preflight)
        return;
    using K = PreflightAction::Kind;
    switch (preflight->kind) {
    case K::PreflighCatalogsForImport:
        // The paths are copied into the work because the action may be gone when it runs. The work
        // also uses this effect's members, so the effect has to outlive it.
        runAsync_([this, urls = preflight->urls] {
            for (const auto& url : urls) {
                auto kind = kindOf(url);
                if (!kind) {
                    // There is no command behind a batch entry, so uuid, name and kind all stay
                    // empty; the alert falls back on the path's last component.
                    dispatcher_({std::make_shared<PreflightAction>(PreflightAction::showCatalogPreflightDialog(
                        url, std::nullopt, std::nullopt, std::nullopt,
                        {PreflightMessageBox::Plain::UnmanagedCatalogType}))});
                    // One unknown item does not stop the paths after it from being checked.
                    continue;
                }
                preflightService_->checkCatalogBeforeIngest(url, std::nullopt, *kind, true, PreflightMode::legacy);
            }
        });
        break;
    case K::PreflighCatalogForImport:
    case K::PreflightCatalogForWizardImport: {
        if (!preflight->command)
            break;
        // The two kinds share one route and differ just in the mode handed to the service.
        const auto mode = preflight->kind == K::PreflightCatalogForWizardImport ? PreflightMode::wizard
                                                                                 : PreflightMode::legacy;
        runAsync_([this, command = *preflight->command, mode] {
            // An unknown kind ends the work without a dialog, unlike in the batch case above.
            if (auto kind = kindOf(command.catalogUrl))
                preflightService_->checkCatalogBeforeIngest(command.catalogUrl, command.uuid, *kind, true, mode);
        });
        break;
    }
    case K::ShowCatalogPreflightDialog:
        if (preflight->message)
            showCatalogPreflightDialog(preflight->url, preflight->uuid, preflight->catalogName, preflight->catalogType,
                                       *preflight->message);
        break;
    case K::AskUserToRemoveAndIngest:
        // The action's uuid is passed on as `with` and returns in the finish action if the user
        // confirms.
        askUserToRemoveAndIngest(preflight->url, preflight->subSources, preflight->uuid);
        break;
    // The remaining kinds call for no work here.
    default:
        break;
    }
}

// Chooses the texts from the outcome alone and shows nothing itself, so the caller decides when
// and on which thread the alert runs.
PreflightAlert PreflightEffect::alertFor(const std::filesystem::path& url, const std::optional<std::string>& catalogName,
                                         const std::optional<CatalogKit::CatalogType>& catalogType,
                                         const PreflightMessageBox& message) {
    using Plain = PreflightMessageBox::Plain;
    const auto name = catalogName.value_or("");
    // A trailing slash makes filename() empty, so the parent is asked instead: "/photos/trip/" and
    // "/photos/trip" both give "trip".
    const auto lastComponent = url.filename().empty() ? url.parent_path().filename().string() : url.filename().string();
    PreflightAlert alert;
    alert.buttons = {preflightText("Action.Standard.OK")};
    // The title takes no arguments. Those for the description are positional, so their order has
    // to suit the text behind the key.
    auto set = [&](const char* title, const char* text, const std::vector<std::string>& arguments) {
        alert.messageText = preflightText(title);
        alert.informativeText = preflightText(text, arguments);
    };
    if (auto unsupported = std::get_if<PreflightMessageBox::UnsupportedVersion>(&message.value)) {
        set("PreflightAlert.unsupported Version", "PreflightAlert.UnsupportedCatalogDescription",
            {name, unsupported->currentVersion, unsupported->minimumVersion, appNameOf(catalogType)});
        return alert;
    }
    const auto* plain = std::get_if<Plain>(&message.value);
    // A warning outcome ends here with an OK button and empty texts; showCatalogPreflightDialog()
    // handles that outcome before it calls this method.
    if (!plain)
        return alert;
    switch (*plain) {
    // Uses the path's last component because this outcome can come from run() without a catalog
    // name.
    case Plain::UnmanagedCatalogType:
        set("PreflightAlert.UnmanagedCatalog", "PreflightAlert.UnmanagedCatalog.Description", {lastComponent});
        break;
    case Plain::CatalogAlreadyImported:
        set("PreflightAlert.ExistingCatalog", "PreflightAlert.ExistingCatalog.Description",
            {name, shortNameOf(catalogType), kApplicationName});
        break;
    case Plain::CatalogAlreadyImportedUnfinished:
        set("PreflightAlert.ExistingUnfinishedCatalog", "PreflightAlert.ExistingUnfinishedCatalog.Description", {name});
        break;
    case Plain::CatalogWithSameUUIDAlreadyImported:
        set("PreflightAlert.CatalogWithSameUUIDAlreadyImported",
            "PreflightAlert.CatalogWithSameUUIDAlreadyImported.Description", {name, shortNameOf(catalogType)});
        break;
    case Plain::ForbiddenFolder:
        set("PreflightAlert.ForbiddenFolder", "PreflightAlert.ForbiddenFolder.Description", {lastComponent});
        break;
    case Plain::AlreadyWatchedFolder:
        set("PreflightAlert.AlreadyWatchedFolder", "PreflightAlert.AlreadyWatchedFolder.Description",
            {name, shortNameOf(catalogType)});
        break;
    case Plain::OnNetworkDrive:
        set("PreflightAlert.OnNetwordkDriveCatalog", "PreflightAlert.OnNetwordkDriveCatalog.Description",
            {name, shortNameOf(catalogType)});
        break;
    }
    return alert;
}

void PreflightEffect::showCatalogPreflightDialog(const std::filesystem::path& url,
                                                 const std::optional<std::string>& commandUuid,
                                                 const std::optional<std::string>& catalogName,
                                                 const std::optional<CatalogKit::CatalogType>& catalogType,
                                                 const PreflightMessageBox& message) {
    if (!presenter_)
        return;
    // Queued apart from the presentation that follows, so willPresent() comes first just as long
    // as the main runner keeps the order of its work. The presenter is captured by shared pointer,
    // which keeps it alive until then.
    runOnMain_([presenter = presenter_] { presenter->willPresent(); });
    if (auto warning = std::get_if<PreflightMessageBox::CatalogWithWarning>(&message.value)) {
        // No handlers are passed, so the dialog's buttons take the default route and dispatch the
        // finish or abort action themselves.
        auto dialog = std::make_shared<PreflightDialogView>(dispatcher_, url, commandUuid, catalogName, catalogType,
                                                            warning->preflightMessages);
        runOnMain_([presenter = presenter_, logger = logger_, dialog] {
            // A window that cannot be made is just logged; no finish or abort action is sent from
            // here.
            if (!presenter->presentDialog(dialog, preflightText("PreflightDialogView.Title")))
                logger->severe("Can't create window to ask user for ingestion detail.");
        });
        return;
    }
    // The alert is complete before the hop to the main thread, so the queued work needs just its
    // own copy. The answer is not read because OK is the sole button.
    auto alert = alertFor(url, catalogName, catalogType, message);
    runOnMain_([presenter = presenter_, alert] { presenter->runAlert(alert); });
}

void PreflightEffect::askUserToRemoveAndIngest(const std::filesystem::path& url,
                                               const std::vector<Persistence::Source>& subSources,
                                               const std::optional<std::string>& with) {
    if (!presenter_)
        return;
    // Path, sources and uuid are copied, since the references could dangle by the time the main
    // thread runs this.
    runOnMain_([this, url, subSources, with] {
        presenter_->willPresent();
        std::string list;
        // The line break goes before each entry but the first, so the list has no blank line at
        // either end. With 25 sources the first 20 are named and "..." follows.
        for (std::size_t i = 0; i < subSources.size() && i < kListedSources; ++i)
            list += (i ? "\n" : "") + std::string(" \u2022 ") + subSources[i].displayName();
        if (subSources.size() >= kListedSources)
            list += "\n...";
        PreflightAlert alert;
        alert.messageText = preflightText("PreflightAlert.AskForRemovingWatchedFolder");
        const auto lastComponent =
            url.filename().empty() ? url.parent_path().filename().string() : url.filename().string();
        alert.informativeText = preflightText("PreflightAlert.AskForRemovingWatchedFolder.Description", {lastComponent, list});
        alert.buttons = {preflightText("Action.Standard.Cancel"), preflightText("Action.Standard.Confirm")};
        // The result is compared with a button index: Cancel is 0 and Confirm is 1, so the order
        // of `buttons` must not change without this test. Any other answer dispatches nothing and
        // leaves the sources as they are.
        if (presenter_->runAlert(alert) == 1)
            dispatcher_({std::make_shared<PreflightAction>(PreflightAction::finishPreflightWithImport(url, with))});
    });
}

} // namespace SourceIngestion
