/*
 * Tests the part of the preflight that faces the user: the dialog's model and buttons, and the
 * effect that turns actions into checks, alerts and dialogs. Actions go in through run() or a
 * direct call to a show method, and the results are read from three recorders: the dispatched
 * actions, the calls to the checker and what the presenter was asked to show. The runners execute
 * their work at once, so the tests can look at the recorders as soon as a call returns.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/JSON.h"
#include "SourceIngestion/Preflight/Flux/PreflightEffect.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
namespace fs = std::filesystem;
using Kind = PreflightAction::Kind;

namespace {

// Collects dispatched actions in order. The callback from sink() holds a pointer to this object,
// so it has to outlive the dialogs and effects that use it.
struct Dispatched {
    PreflightDialogView::Dispatch sink() {
        return [this](const std::vector<Shared::ActionPtr>& actions) {
            for (const auto& a : actions)
                actions_.push_back(std::dynamic_pointer_cast<const PreflightAction>(a));
        };
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& a : actions_)
            out.push_back(a->actionKey());
        return out;
    }
    std::vector<std::shared_ptr<const PreflightAction>> actions_;
};

class Checker : public PreflightChecking {
public:
    bool checkCatalogBeforeIngest(const fs::path& url, const std::optional<std::string>& with,
                                  const CatalogKit::CatalogType&, bool displayErrors, PreflightMode mode) override {
        // Writes a call as file name, optional request id, "shown" when errors are displayed, and
        // the mode. A wizard request for Shoot becomes "Shoot REQ shown wizard"; without an id and
        // in legacy mode it is "Shoot shown legacy".
        calls.push_back(url.filename().string() + (with ? " " + *with : "") + (displayErrors ? " shown" : "") +
                        (mode == PreflightMode::wizard ? " wizard" : " legacy"));
        return true;
    }
    std::vector<std::string> calls;
};

// Stands in for the user interface. The answer is the index of the pressed button, so 0 is the
// first button, and canPresent false plays a window that could not be created.
class Presenter : public PreflightPresenter {
public:
    void willPresent() override { ++presented; }
    std::size_t runAlert(const PreflightAlert& alert) override {
        alerts.push_back(alert);
        return answer;
    }
    bool presentDialog(const std::shared_ptr<PreflightDialogView>& dialog, const std::string& title) override {
        // The dialog is recorded even when the presentation is then reported as failed, so dialogs
        // counts attempts and not successes.
        dialogs.push_back(dialog);
        titles.push_back(title);
        return canPresent;
    }
    int presented = 0;
    std::size_t answer = 0;
    bool canPresent = true;
    std::vector<PreflightAlert> alerts;
    std::vector<std::shared_ptr<PreflightDialogView>> dialogs;
    std::vector<std::string> titles;
};

// Tells no path list from an empty one: nullopt leaves the list unset, while 0 gives a list
// without entries. The dialog test needs both, because they appear differently in the model.
PreflightMessageLine line(std::string detail, std::optional<std::size_t> pathCount) {
    std::optional<std::vector<PreflightPath>> paths;
    if (pathCount) {
        paths.emplace();
        for (std::size_t i = 0; i < *pathCount; ++i)
            paths->emplace_back("/p/" + std::to_string(i));
    }
    return PreflightMessageLine("problem", std::move(detail), "fix it", std::move(paths));
}

// Runs the work inside the call instead of handing it to another thread, which is why no test here
// has to wait.
PreflightEffect::Runner now() {
    return [](std::function<void()> work) { work(); };
}

Persistence::Source source(const std::string& name) {
    Persistence::Source s;
    s.name = name;
    return s;
}

} // namespace

TEST(PreflightDialogView, ShowsTheLinesWithShortenedPathLists) {
    Dispatched dispatched;
    PreflightDialogView dialog(dispatched.sink(), "/photos/Cat.lrcat", "REQ", "Cat", std::nullopt,
                               {line("", 5), line("detail", std::nullopt), line("detail", 0), line("detail", 3),
                                line("detail", 4), line("detail", 10)});
    auto model = dialog.model();
    EXPECT_EQ(model.applicationName, "");
    EXPECT_EQ(model.catalogName, "Cat");
    ASSERT_EQ(model.issues.size(), 6u);
    // The first line was given five paths but an empty detail text, and the model shows neither
    // detail nor paths for it. The next two show the other limits: a detail without a list has no
    // paths, and an empty list stays present but empty.
    EXPECT_FALSE(model.issues[0].detail);
    EXPECT_FALSE(model.issues[0].paths);
    EXPECT_TRUE(model.issues[1].detail);
    EXPECT_FALSE(model.issues[1].paths);
    ASSERT_TRUE(model.issues[2].paths);
    EXPECT_TRUE(model.issues[2].paths->empty());
    // At most three paths are shown and the rest are counted: 3 leaves no extra text, 4 gives 4 -
    // 3 = 1 more, and 10 gives 7 more.
    EXPECT_EQ(model.issues[3].paths->size(), 3u);
    EXPECT_FALSE(model.issues[3].morePaths);
    EXPECT_EQ(model.issues[4].paths->size(), 3u);
    EXPECT_EQ(model.issues[4].morePaths, "And 1 more");
    EXPECT_EQ(model.issues[5].morePaths, "And 7 more");
    EXPECT_EQ(model.fixes.size(), 6u);

    std::vector<std::string> order;
    // Notes how many actions had been dispatched when the dialog closed, which makes the order
    // visible. Proceed closes at 0 and then dispatches its action; abort dispatches the second one
    // and then closes at 2.
    auto closing = [&] { order.push_back("close " + std::to_string(dispatched.actions_.size())); };
    dialog.proceed(closing);
    dialog.abort(closing);
    EXPECT_EQ(order, (std::vector<std::string>{"close 0", "close 2"})) << "proceed closes first, abort dispatches first";
    EXPECT_EQ(dispatched.keys(), (std::vector<std::string>{"PreflightAction.FinishPreflightWithImport",
                                                           "PreflightAction.AbortCatalogIngestion"}));
    EXPECT_EQ(dispatched.actions_[0]->uuid, "REQ");

    bool proceeded = false;
    // With its own proceed callback the dialog calls that and dispatches nothing, so the count
    // stays at the 2 from the first dialog. The null closing function must be accepted as well.
    PreflightDialogView wizard(dispatched.sink(), "/x", std::nullopt, std::nullopt, std::nullopt, {},
                               [&] { proceeded = true; }, nullptr);
    wizard.proceed(nullptr);
    EXPECT_TRUE(proceeded);
    EXPECT_EQ(dispatched.actions_.size(), 2u);
}

TEST(PreflightEffect, ChecksEachRequestedCatalog) {
    QuilloTest::TempDir dir;
    fs::create_directories(dir.path() / "Shoot");
    Dispatched dispatched;
    auto checker = std::make_shared<Checker>();
    auto presenter = std::make_shared<Presenter>();
    PreflightEffect effect(dispatched.sink(), checker, presenter, nullptr, now(), now());

    PreflightAction list;
    list.kind = Kind::PreflighCatalogsForImport;
    // The first entry is of a kind that is not recognised. It gets a dialog without reaching the
    // checker, and it must not stop the folder after it from being checked.
    list.urls = {dir.path() / "notes.unknownkind", dir.path() / "Shoot"};
    // The action is copied into the shared pointer, so list can be changed and sent again further
    // down.
    effect.run(std::make_shared<PreflightAction>(list));
    EXPECT_EQ(dispatched.keys(), std::vector<std::string>{"PreflightAction.ShowCatalogPreflightDialog"});
    EXPECT_EQ(checker->calls, std::vector<std::string>{"Shoot shown legacy"});

    PreflightAction wizard;
    wizard.kind = Kind::PreflightCatalogForWizardImport;
    wizard.command = PreflightCommand{"REQ", dir.path() / "Shoot"};
    effect.run(std::make_shared<PreflightAction>(wizard));
    // The unknown kind is stopped before the checker in wizard mode too, so the total stays at two
    // calls.
    wizard.command = PreflightCommand{"REQ", dir.path() / "notes.unknownkind"};
    effect.run(std::make_shared<PreflightAction>(wizard));
    EXPECT_EQ(checker->calls.back(), "Shoot REQ shown wizard");
    EXPECT_EQ(checker->calls.size(), 2u);

    list.urls.clear();
    effect.run(std::make_shared<PreflightAction>(list));
    EXPECT_EQ(checker->calls.size(), 2u);

    Platform::JSON j = *wizard.command;
    EXPECT_EQ(j.get<PreflightCommand>().uuid, "REQ");
    // An object with just the uuid lacks the URL, and reading it must throw instead of giving a
    // half-filled command.
    EXPECT_THROW(Platform::JSON({{"uuid", "x"}}).get<PreflightCommand>(), std::exception);
}

TEST(PreflightEffect, ShowsOutcomesThroughThePresenter) {
    Dispatched dispatched;
    auto presenter = std::make_shared<Presenter>();
    QuilloTest::RecordingLogger log;
    PreflightEffect effect(dispatched.sink(), std::make_shared<Checker>(), presenter, log.logger(), now(), now());

    effect.showCatalogPreflightDialog("/a/Cat.lrcat", "REQ", std::nullopt, std::nullopt,
                                      {PreflightMessageBox::Plain::CatalogAlreadyImported});
    ASSERT_EQ(presenter->alerts.size(), 1u);
    // The double spaces are expected: neither a catalog name nor a type was passed, and their
    // places in the sentence stay empty.
    EXPECT_EQ(presenter->alerts[0].informativeText, "The  catalog  is already a source of Quillo.");
    EXPECT_EQ(presenter->alerts[0].buttons, std::vector<std::string>{"OK"});

    effect.showCatalogPreflightDialog("/a/Cat.lrcat", std::nullopt, "Cat", CatalogKit::CatalogType::lightroom(),
                                      {PreflightMessageBox::UnsupportedVersion{"6.0", "7.0"}});
    EXPECT_NE(presenter->alerts[1].informativeText.find("6.0"), std::string::npos);
    EXPECT_NE(presenter->alerts[1].informativeText.find("7.0"), std::string::npos);

    effect.showCatalogPreflightDialog("/a/Cat.lrcat", "REQ", "Cat", std::nullopt,
                                      {PreflightMessageBox::CatalogWithWarning{}});
    ASSERT_EQ(presenter->dialogs.size(), 1u);
    EXPECT_EQ(presenter->titles[0], "Catalog Check");
    // A window that cannot be created leaves one log line and no dispatched action.
    presenter->canPresent = false;
    effect.showCatalogPreflightDialog("/a/Cat.lrcat", "REQ", "Cat", std::nullopt,
                                      {PreflightMessageBox::CatalogWithWarning{}});
    EXPECT_EQ(log.linesContaining("Can't create window to ask user for ingestion detail.").size(), 1u);
    // Four show calls were made, two alerts and two dialogs, and willPresent is called for each,
    // including the dialog that failed.
    EXPECT_EQ(presenter->presented, 4);
    EXPECT_TRUE(dispatched.actions_.empty());
}

TEST(PreflightEffect, AsksBeforeRemovingContainedSources) {
    Dispatched dispatched;
    auto presenter = std::make_shared<Presenter>();
    PreflightEffect effect(dispatched.sink(), std::make_shared<Checker>(), presenter, nullptr, now(), now());
    auto sources = [](std::size_t n) {
        std::vector<Persistence::Source> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(source("S" + std::to_string(i)));
        return out;
    };
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // Tries the limit of the source list in the alert. Nineteen names, S0 to S18, fit without
    // dots; with twenty, S19 is listed and the dots follow; with twenty-five, S20 is left out, so
    // the text has as many lines as for twenty.
    effect.askUserToRemoveAndIngest("/photos", sources(19), "REQ");
    EXPECT_EQ(presenter->alerts.back().informativeText.find("..."), std::string::npos);
    effect.askUserToRemoveAndIngest("/photos", sources(20), "REQ");
    EXPECT_NE(presenter->alerts.back().informativeText.find("S19\n..."), std::string::npos);
    effect.askUserToRemoveAndIngest("/photos", sources(25), "REQ");
    EXPECT_EQ(presenter->alerts.back().informativeText.find("S20"), std::string::npos);
    EXPECT_EQ(lines(presenter->alerts[2].informativeText), lines(presenter->alerts[1].informativeText));
    EXPECT_TRUE(dispatched.actions_.empty()) << "cancel dispatches nothing";

    auto named = source("S");
    // A custom name is what the list shows behind the bullet when the source has one.
    named.customName = "Holidays";
    // Index 1 is Confirm, as the buttons checked below show. The earlier calls ran with 0, Cancel,
    // and dispatched nothing.
    presenter->answer = 1;
    effect.askUserToRemoveAndIngest("/photos", {named}, "REQ");
    EXPECT_NE(presenter->alerts.back().informativeText.find(" \u2022 Holidays"), std::string::npos);
    EXPECT_EQ(dispatched.keys(), std::vector<std::string>{"PreflightAction.FinishPreflightWithImport"});
    EXPECT_EQ(presenter->alerts.back().buttons, (std::vector<std::string>{"Cancel", "Confirm"}));
}
