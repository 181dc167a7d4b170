#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/Opener/CatalogOpener.h"

namespace CatalogKit {

// The openers of each catalog kind. Driving another application (its
// plug-in, scripting or photo library interface) is not possible on this
// system: those openers complete with failedToOpenTheCatalog and the reason
// "not supported on this system" when the application is known to the
// workspace, and with targetAppIsNotInstalled otherwise.
class PathCatalogOpener : public CatalogOpener {
public:
    const std::string& path() const { return _path; }

protected:
    explicit PathCatalogOpener(std::string path) : _path(std::move(path)) {}
    // Completes for an application that is not driven from here.
    void completeUndriven(const char* bundleIdentifier, const CatalogOpenCompletion& completion) const;
    // Completes with the catalog path when the application is installed.
    void completeWhenInstalled(const char* bundleIdentifier, const CatalogOpenCompletion& completion) const;
    std::string _path;
};

#define QUILLO_CATALOG_OPENER(Name)                                                                          \
    class Name : public PathCatalogOpener {                                                                  \
    public:                                                                                                  \
        static std::shared_ptr<Name> make(const std::string& path);                                          \
        const CatalogType& catalogType() const override;                                                     \
        void openVersion(const std::string& versionUuid, const std::optional<std::string>& extra,            \
                         const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) override; \
        explicit Name(std::string path) : PathCatalogOpener(std::move(path)) {}                            \
        using CatalogOpener::openVersion;

QUILLO_CATALOG_OPENER(LightroomCatalogOpener)
};
QUILLO_CATALOG_OPENER(ApertureCatalogOpener)
bool isCatalogOpenInApp() const override { return true; }
};
QUILLO_CATALOG_OPENER(FSCatalogOpener)
};
QUILLO_CATALOG_OPENER(LuminarNeoCatalogOpener)
};
QUILLO_CATALOG_OPENER(Luminar4CatalogOpener)
bool isCatalogOpenInApp() const override;
};
QUILLO_CATALOG_OPENER(LuminarAICatalogOpener)
bool isCatalogOpenInApp() const override;
};
QUILLO_CATALOG_OPENER(NewApplePhotosCatalogOpener)
};
QUILLO_CATALOG_OPENER(CaptureOneCatalogOpener)
bool isCaptureOneCatalogOpener() const override { return true; }
bool isCaptureOneOpener() const override { return true; }
void openVersions(const std::vector<std::string>& versionUuids, const std::optional<std::string>& extra,
                  const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) override;
};
QUILLO_CATALOG_OPENER(CaptureOneSessionOpener)
bool isCaptureOneOpener() const override { return true; }
bool isCatalogOpenInApp() const override;
void openVersions(const std::vector<std::string>& versionUuids, const std::optional<std::string>& extra,
                  const CatalogOpenContextPtr& context, const CatalogOpenCompletion& completion) override;
};

#undef QUILLO_CATALOG_OPENER

// The session database file inside a Capture One session folder, when there is one.
std::optional<std::filesystem::path> captureOneSessionFile(const std::filesystem::path& folder);

class CatalogOpenerFactory {
public:
    // The opener for the catalog or image at the path; none when its kind
    // has no opener or the opener cannot be made. Throws CatalogError:
    // cannotLoad (nothing there), insufficientFilePrivileges, unsupportedCatalogType.
    static CatalogOpenerPtr opener(const std::string& path);
};

// The open context of versions of the catalog at the path; none when the
// catalog's reader has none. Never throws: failures are logged.
CatalogOpenContextPtr openContext(const std::string& path, const std::vector<std::string>& versionUuids);
CatalogOpenContextPtr openContext(const std::string& path, const std::string& versionUuid);

} // namespace CatalogKit
