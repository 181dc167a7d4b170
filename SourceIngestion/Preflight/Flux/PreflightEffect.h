#pragma once

// The preflight's effect: runs the check of every requested catalog in a
// task of its own and shows the outcomes that need the user, through a
// presenter (alerts, the preflight dialog, the question before removing
// contained sources). Receives every action on the dispatcher's effect
// queue and returns at once; interface work is queued on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourceIngestion/Preflight/Flux/PreflightAction.h"
#include "SourceIngestion/Preflight/Flux/PreflightDialog.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

enum class PreflightMode { legacy, wizard };

// The check of one catalog before it is ingested; dispatches its outcomes itself.
class PreflightChecking {
public:
    virtual ~PreflightChecking() = default;
    virtual bool checkCatalogBeforeIngest(const std::filesystem::path& url, const std::optional<std::string>& with,
                                          const CatalogKit::CatalogType& catalogType, bool displayErrors,
                                          PreflightMode mode) = 0;
};

struct PreflightAlert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// Where the preflight meets the user; called on the main thread.
class PreflightPresenter {
public:
    virtual ~PreflightPresenter() = default;
    // Posts "QuilloPreflightDidPresentDialog".
    virtual void willPresent() = 0;
    // A warning-style modal alert; answers the index of the chosen button.
    virtual std::size_t runAlert(const PreflightAlert& alert) = 0;
    // The dialog in a modal window titled `title`; false when no window could be made.
    virtual bool presentDialog(const std::shared_ptr<PreflightDialogView>& dialog, const std::string& title) = 0;
};

class PreflightEffect final : public Shared::Effect {
public:
    using Dispatch = PreflightDialogView::Dispatch;
    using Runner = std::function<void(std::function<void()>)>;

    PreflightEffect(Dispatch dispatcher, std::shared_ptr<PreflightChecking> preflightService,
                    std::shared_ptr<PreflightPresenter> presenter, std::shared_ptr<Platform::Logger> logger = nullptr,
                    Runner runAsync = nullptr, Runner runOnMain = nullptr);

    void run(const Shared::ActionPtr& action) override;

    void showCatalogPreflightDialog(const std::filesystem::path& url, const std::optional<std::string>& commandUuid,
                                    const std::optional<std::string>& catalogName,
                                    const std::optional<CatalogKit::CatalogType>& catalogType,
                                    const PreflightMessageBox& message);
    void askUserToRemoveAndIngest(const std::filesystem::path& url, const std::vector<Persistence::Source>& subSources,
                                  const std::optional<std::string>& with);

    // The title and informative text of the alert of an outcome other than CatalogWithWarning.
    static PreflightAlert alertFor(const std::filesystem::path& url, const std::optional<std::string>& catalogName,
                                   const std::optional<CatalogKit::CatalogType>& catalogType,
                                   const PreflightMessageBox& message);

private:
    Dispatch dispatcher_;
    std::shared_ptr<PreflightChecking> preflightService_;
    std::shared_ptr<PreflightPresenter> presenter_;
    std::shared_ptr<Platform::Logger> logger_;
    Runner runAsync_;
    Runner runOnMain_;
};

} // namespace SourceIngestion
