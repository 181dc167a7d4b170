#pragma once

#include <map>
#include <optional>
#include <string>

namespace CatalogKit {

// The camera names whose Capture One calibration is found under another
// entry: a related model's, or the same camera spelled differently. The
// calibration data helper holds it as its `translation` and consults it
// before its own respelling rules.
class CaptureOneCameraTranslations {
public:
    CaptureOneCameraTranslations() = delete;

    // The fixed table, built once; exact, case-sensitive keys.
    static const std::map<std::string, std::string>& translation();
    // The entry to use for exactly that camera name, none when the table has no such key.
    static std::optional<std::string> translated(const std::string& cameraName);
};

} // namespace CatalogKit
