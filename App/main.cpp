// The application's executable. There is no window yet: it runs headless
// over what is built and says so.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "App/ApplicationRuntime.h"
#include "App/Commands.h"
#include "App/FrontEnd.h"
#include "Platform/Process/TerminationSignals.h"
#include "Shared/Utils/PerformanceMode.h"

namespace {

// The exit status for a command line that cannot be used; the tests expect 1 when a valid command
// line fails at run time.
constexpr int kUsage = 2;

// The list of commands here is written by hand beside the add_subcommand calls in main, so a new
// command has to be added in both places.
void printWhatItDoes(std::ostream& out) {
    out << "quillo " << QUILLO_VERSION
        << ": headless front end; there is no window yet.\n"
           "Run `quillo --root DIR` to create or open the databases in the data folder DIR,\n"
           "migrate them and report their versions, or one of these with --root DIR:\n"
           "  add PATH       add the folder PATH as a source and ingest it, with thumbnails\n"
           "  sources        list the sources with their kind, state, masters and last sync\n"
           "  sync [SOURCE]  bring every source, or one, up to date with its folder\n"
           "  watch          follow the changes of the sources until interrupted\n"
           "  status         the message queue's counts and its failed messages\n"
           "`quillo --help` lists the options, `quillo COMMAND --help` those of a command.\n";
}

} // namespace

int main(int argc, char** argv) {
    App::loadStringTables();

    CLI::App app("Quillo gathers media from the catalogs of other applications into one index.", "quillo");
    app.set_version_flag("--version,-v", std::string("quillo ") + QUILLO_VERSION);
    // Subcommands inherit this setting when they are created, so it has to come before
    // add_subcommand. It lets `quillo add PATH --root DIR` work as well as `quillo --root DIR add
    // PATH`.
    app.fallthrough();
    std::string root;
    app.add_option("--root", root, "the data folder whose databases are created or opened")->type_name("DIR");
    App::RunOptions run;
    // Set before addJobs runs, because capture_default_str copies the value of that moment into
    // the help text.
    run.jobs = Shared::PerformanceModeManager::defaultProcessorCount();
    // The commands share run.jobs, which is unambiguous because at most one of them can be parsed.
    // A value outside 1 to 256, such as 0, is a parse error.
    auto addJobs = [&](CLI::App* command) {
        command->add_option("--jobs,-j", run.jobs, "how many items are worked on at once")
            ->check(CLI::Range(1, 256))
            ->capture_default_str();
    };

    std::string addPath;
    auto* add = app.add_subcommand("add", "Add a folder as a source and ingest it, with thumbnails");
    add->add_option("PATH", addPath, "the folder of photos and videos")->required()->type_name("PATH");
    addJobs(add);
    auto* sources = app.add_subcommand("sources", "List the sources: kind, state, masters and last sync");
    // Stays empty when `sync` gets no SOURCE, which stands for every source.
    std::optional<std::string> syncSource;
    auto* sync = app.add_subcommand("sync", "Bring every source, or the one named, up to date with its folder");
    sync->add_option("SOURCE", syncSource, "a source's id, uuid, name or folder (`quillo sources` lists them)");
    addJobs(sync);
    auto* watch = app.add_subcommand("watch", "Follow the changes of the sources until interrupted (Ctrl-C)");
    addJobs(watch);
    auto* status = app.add_subcommand("status", "Show the message queue's counts and its failed messages");
    app.require_subcommand(0, 1);

    try {
        app.parse(argc, argv);
        // An explicit `--root ""` counts as given and is refused here, while leaving the option
        // out also gives an empty root but is legal without a command.
        if (app.count("--root") && root.empty())
            throw CLI::ValidationError("--root", "needs a folder");
        // The option cannot simply be marked required, since a bare `quillo` has to work. The help
        // of a command needs no root either: it leaves parse by an exception before this check.
        if (!app.get_subcommands().empty() && root.empty())
            throw CLI::RequiredError("--root DIR (the data folder) for " + app.get_subcommands().front()->get_name());
    } catch (const CLI::CallForHelp& e) {
        // CLI11 derives the help and version requests from ParseError, so they have to be caught
        // ahead of it; exit prints the text and gives 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Reported by hand instead of through app.exit, so that each kind of mistake ends with the
        // same status and standard output stays empty.
        std::cerr << "quillo: " << e.what() << "\nRun `quillo --help` for the usage.\n";
        return kUsage;
    }

    if (root.empty()) {
        printWhatItDoes(std::cout);
        return 0;
    }
    run.terminal = Platform::CurrentProcess::isTerminal(1);
    // Resolved once against the current folder, so later steps do not depend on it.
    const auto rootFolder = std::filesystem::absolute(root);
    // Owns the services and threads of the run; gone, with every database closed, before main returns.
    App::ApplicationRuntime runtime;
    if (app.get_subcommands().empty())
        return App::runHeadless(runtime.container(), rootFolder, std::cout, std::cerr);
    // Work in progress stops at Ctrl-C and the databases close; a second one ends the process.
    Platform::CurrentProcess::catchTerminationSignals();
    return App::withDataFolder(runtime.container(), rootFolder, std::cerr, [&](const App::DataFolder& data) {
        if (add->parsed())
            return App::addFolder(data, addPath, run, std::cout, std::cerr);
        if (sources->parsed())
            return App::listSources(data, std::cout);
        if (sync->parsed())
            return App::syncSources(data, syncSource, run, std::cout, std::cerr);
        if (watch->parsed())
            return App::watchSources(data, run, std::cout, std::cerr);
        if (status->parsed())
            return App::showStatus(data, std::cout);
        // No command above falls through to here; a new one without its own branch would end with
        // status 0 having done nothing.
        return 0;
    }, true);
}
