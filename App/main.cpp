// The application's executable. There is no window yet: it runs headless
// over what is built and says so.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "App/ApplicationRuntime.h"
#include "App/FrontEnd.h"

namespace {
void printUsage(std::ostream& out) {
    out << "Usage: quillo [--version] [--help] [--root DIR]\n"
           "Quillo gathers media from the catalogs of other applications into one index.\n"
           "  --root DIR   create or open the databases in the data folder DIR, migrate them\n"
           "               and report their schema versions and the message queue's counts\n"
           "  --version    print the version\n"
           "  --help       print this help\n";
}
} // namespace

int main(int argc, char** argv) {
    App::loadStringTables();
    std::optional<std::filesystem::path> root;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-v") {
            std::cout << "quillo " << QUILLO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        }
        if (arg == "--root") {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
                std::cerr << "quillo: --root needs a folder\n";
                return 2;
            }
            root = std::filesystem::absolute(argv[++i]);
            continue;
        }
        std::cerr << "quillo: unknown option " << arg << "\n";
        printUsage(std::cerr);
        return 2;
    }
    if (root) {
        // Owns the services and threads of the run; gone, with every database closed, before main returns.
        App::ApplicationRuntime runtime;
        return App::runHeadless(runtime.container(), *root, std::cout, std::cerr);
    }
    std::cout << "quillo " << QUILLO_VERSION
              << ": headless front end; there is no window yet.\n"
                 "Run `quillo --root DIR` to create or open the databases in the data folder DIR,\n"
                 "migrate them and report their versions; `quillo --help` lists the options.\n";
    return 0;
}
