#pragma once

// What the preflight dialog shows and what its two buttons do, apart from
// any drawing: the interface renders a PreflightDialogModel (rows, texts,
// the shortened path lists) and calls proceed() or abort(). Built and used
// on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SourceIngestion/Preflight/Flux/PreflightAction.h"

namespace SourceIngestion {

struct PreflightDialogModel {
    struct Issue {
        std::string message;
        // None when the line has no detailed text (then no paths either).
        std::optional<std::string> detail;
        // Present when the line has paths: at most three of them.
        std::optional<std::vector<std::string>> paths;
        // "And x more" when more than three paths were given.
        std::optional<std::string> morePaths;
    };
    std::optional<CatalogKit::CatalogType> catalogType;
    std::string applicationName; // bold line; empty without a kind or application name
    std::string catalogName;
    std::string catalogPath;
    std::string issuesTitle;
    std::vector<Issue> issues;
    std::string fixesTitle;
    std::vector<std::string> fixes;
    std::string proceedTitle;
    std::string abortTitle; // the default button
    std::string windowTitle;
};

class PreflightDialogView {
public:
    using Dispatch = std::function<void(const std::vector<Shared::ActionPtr>&)>;
    using Handler = std::function<void()>;

    PreflightDialogView(Dispatch dispatcher, std::filesystem::path catalogUrl, std::optional<std::string> commandUuid,
                        std::optional<std::string> catalogName, std::optional<CatalogKit::CatalogType> catalogType,
                        std::vector<PreflightMessageLine> messages, Handler onProceed = nullptr,
                        Handler onAbort = nullptr);

    PreflightDialogModel model() const;
    // Without a handler: close the key window, then dispatch the import.
    void proceed(const Handler& closeKeyWindow) const;
    // Without a handler: dispatch the abort, then close the key window.
    void abort(const Handler& closeKeyWindow) const;

private:
    Dispatch dispatcher_;
    std::filesystem::path catalogUrl_;
    std::optional<std::string> commandUuid_;
    std::optional<std::string> catalogName_;
    std::optional<CatalogKit::CatalogType> catalogType_;
    std::vector<PreflightMessageLine> messages_;
    Handler onProceed_;
    Handler onAbort_;
};

} // namespace SourceIngestion
