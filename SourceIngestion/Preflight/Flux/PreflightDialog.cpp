/*
 * Turns the report lines into display rows and the user's choice into an action. The model is
 * computed afresh from the stored values on each call, so asking for it changes nothing. Each
 * button has two routes: a handler given at construction takes over completely, otherwise the view
 * dispatches a finish or abort action carrying the catalog's path and the command's uuid.
 */
#include "SourceIngestion/Preflight/Flux/PreflightDialog.h"

#include "SourceIngestion/Preflight/Flux/PreflightStrings.h"

namespace SourceIngestion {

namespace {
constexpr std::size_t kShownPaths = 3;
}

// The dispatcher may be empty just when both handlers are set, because calling an empty
// std::function throws.
PreflightDialogView::PreflightDialogView(Dispatch dispatcher, std::filesystem::path catalogUrl,
                                         std::optional<std::string> commandUuid, std::optional<std::string> catalogName,
                                         std::optional<CatalogKit::CatalogType> catalogType,
                                         std::vector<PreflightMessageLine> messages, Handler onProceed,
                                         Handler onAbort)
    : dispatcher_(std::move(dispatcher)), catalogUrl_(std::move(catalogUrl)), commandUuid_(std::move(commandUuid)),
      catalogName_(std::move(catalogName)), catalogType_(std::move(catalogType)), messages_(std::move(messages)),
      onProceed_(std::move(onProceed)), onAbort_(std::move(onAbort)) {}

PreflightDialogModel PreflightDialogView::model() const {
    PreflightDialogModel m;
    m.catalogType = catalogType_;
    // A missing kind and a kind without an application name both end as empty text.
    m.applicationName = catalogType_ && catalogType_->appName() ? *catalogType_->appName() : std::string();
    m.catalogName = catalogName_.value_or("");
    m.catalogPath = catalogUrl_.string();
    m.issuesTitle = preflightText("PreflightDialogView.CatalogMessage", {});
    m.fixesTitle = preflightText("PreflightDialogView.HowToFix");
    m.proceedTitle = preflightText("Action.Standard.ProceedAnyway");
    m.abortTitle = preflightText("Action.Standard.Abort");
    m.windowTitle = preflightText("PreflightDialogView.Title");
    // Issues and fixes grow together, one entry per line, so the same index in both belongs to the
    // same message. A fix is added even when its text is empty to keep them aligned.
    for (const auto& line : messages_) {
        std::optional<std::string> detail;
        std::optional<std::vector<std::string>> paths;
        std::optional<std::string> morePaths;
        if (!line.localDetailedMessage.empty()) {
            detail.emplace(line.localDetailedMessage);
            if (line.localPaths) {
                std::vector<std::string> shown;
                // With five paths the first three are shown and "2" goes into the "more" text;
                // with exactly three, morePaths stays empty. An empty list still yields a present
                // but empty `paths`.
                for (std::size_t i = 0; i < line.localPaths->size() && i < kShownPaths; ++i)
                    shown.push_back((*line.localPaths)[i].path);
                paths.emplace(std::move(shown));
                if (line.localPaths->size() > kShownPaths)
                    morePaths.emplace(preflightText("PreflightDialogView.MorePaths",
                                                    {std::to_string(line.localPaths->size() - kShownPaths)}));
            }
        }
        m.issues.push_back({line.localmessageText, std::move(detail), std::move(paths), std::move(morePaths)});
        m.fixes.push_back(line.localFixMeMessage);
    }
    return m;
}

void PreflightDialogView::proceed(const Handler& closeKeyWindow) const {
    // The handler replaces the default wholly: the window is not closed here and no action goes
    // out, so the handler has to do both if they are wanted.
    if (onProceed_) {
        onProceed_();
        return;
    }
    if (closeKeyWindow)
        closeKeyWindow();
    dispatcher_({std::make_shared<PreflightAction>(PreflightAction::finishPreflightWithImport(catalogUrl_, commandUuid_))});
}

void PreflightDialogView::abort(const Handler& closeKeyWindow) const {
    if (onAbort_) {
        onAbort_();
        return;
    }
    // The action gets copies of the path and uuid, so it does not depend on this view once the
    // window is gone.
    dispatcher_({std::make_shared<PreflightAction>(PreflightAction::abortCatalogIngestion(catalogUrl_, commandUuid_))});
    if (closeKeyWindow)
        closeKeyWindow();
}

} // namespace SourceIngestion
