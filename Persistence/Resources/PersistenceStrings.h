#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Persistence {

// The module's English string table, keyed by the dotted keys. An unknown
// key reads as the key itself, so a missing entry shows up on screen.
std::string localizedString(std::string_view key);

// What the window asks before an existing catalog database migrates. The
// buttons are in the order in which the prompt's answers are given.
struct MigrationAlert {
    struct Button {
        std::string key;
        std::string title;
    };
    std::string messageKey;
    std::string message;
    std::string informativeText;
    std::vector<Button> buttons;
};

// Beta builds: OK (archive and migrate) or Cancel. Release builds: Migrate,
// Archive and Migrate, or Cancel.
MigrationAlert migrationAlert(bool isBetaBuild);

} // namespace Persistence
