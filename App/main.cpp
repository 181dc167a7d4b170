// The application's executable. There is no window yet: it runs headless
// over what is built and says so.
#include <cstring>
#include <iostream>
#include <string_view>

namespace {
void printUsage() {
    std::cout << "Usage: quillo [--version] [--help]\n"
                 "Quillo gathers media from the catalogs of other applications into one index.\n";
}
} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-v") {
            std::cout << "quillo " << QUILLO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage();
            return 0;
        }
        std::cerr << "quillo: unknown option " << arg << "\n";
        printUsage();
        return 2;
    }
    std::cout << "quillo " << QUILLO_VERSION << ": headless front end; no window yet.\n";
    return 0;
}
