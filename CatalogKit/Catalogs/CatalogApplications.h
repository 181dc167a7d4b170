#pragma once

#include <any>
#include <filesystem>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogApp.h"
#include "CatalogKit/Catalogs/SemanticVersion.h"
#include "Platform/Foundation/QuilloError.h"
#include "Platform/Workspace/Workspace.h"

namespace CatalogKit {

// Semantic-versioning precedence; an absent minor or patch counts as 0 and
// the build text plays no part.
bool isOlder(const SemanticVersion& a, const SemanticVersion& than);
// Major, minor, patch and pre-release text equal.
bool isReferenceEqual(const SemanticVersion& a, const SemanticVersion& b);
// "5" is 5.0.0, "1.2.3-beta" 1.2.3 with pre-release beta, "14.4.0.135" 14.4.0 with pre-release 135.
std::optional<SemanticVersion> lenientVersion(const std::string& text);

class CatalogAppError : public Platform::QuilloError {
public:
    enum class Code { failedToReadAppPreferences };
    CatalogAppError() : Platform::QuilloError("failedToReadAppPreferences") {}
    Code code() const { return Code::failedToReadAppPreferences; }
    friend bool operator==(const CatalogAppError&, const CatalogAppError&) { return true; }
};

// What every application description has through the protocol.
namespace CatalogAppOperations {
std::optional<std::filesystem::path> applicationURL(const CatalogApp& app,
                                                    const Platform::Workspace& workspace = Platform::Workspace());
bool isInstalled(const CatalogApp& app, const Platform::Workspace& workspace = Platform::Workspace());
bool isRunning(const CatalogApp& app, const Platform::Workspace& workspace = Platform::Workspace());
std::optional<Platform::RunningApplication> runningApplication(const CatalogApp& app,
                                                              const Platform::Workspace& workspace = Platform::Workspace());
// The text under the key in the bundle's "Contents/Info.plist".
std::optional<std::string> installedVersionString(const CatalogApp& app, const VersionKeyInPList& key,
                                                  const Platform::Workspace& workspace = Platform::Workspace());
std::optional<SemanticVersion> installedVersion(const CatalogApp& app,
                                                const Platform::Workspace& workspace = Platform::Workspace());
// Exports the application's preferences with the preference tool and reads
// the key; throws the tool's start error or CatalogAppError.
std::optional<std::any> readAppPreferences(const CatalogApp& app, const std::string& key,
                                           const std::string& tool = "/usr/bin/defaults");
} // namespace CatalogAppOperations

// A description's version bounds: the support test and the reference test,
// each on the whole version or on its major number alone.
struct CatalogAppVersionBounds {
    SemanticVersion minimumVersion;
    SemanticVersion supportBound;
    SemanticVersion reference;
    bool majorsOnly = false;

    bool isSupported(const std::optional<SemanticVersion>& version) const;
    bool isReferenceVersion(const std::optional<SemanticVersion>& version) const;

    static const CatalogAppVersionBounds& lightroom();
    static const CatalogAppVersionBounds& captureOne11();
    static const CatalogAppVersionBounds& captureOne12();
    static const CatalogAppVersionBounds& captureOne20();
    static const CatalogAppVersionBounds& captureOne21();
    static const CatalogAppVersionBounds& captureOne22();
    static const CatalogAppVersionBounds& captureOne23();
    static const CatalogAppVersionBounds& aperture();
    static const CatalogAppVersionBounds& applePhotosLegacy();
    static const CatalogAppVersionBounds& newApplePhotos();
    static const CatalogAppVersionBounds& luminar();
    static const CatalogAppVersionBounds& luminarAI();
    static const CatalogAppVersionBounds& luminarNeo();
    static const CatalogAppVersionBounds& iView();
    static const CatalogAppVersionBounds& mediaPro();
    static const CatalogAppVersionBounds& preview();
    static const CatalogAppVersionBounds& premierePro();
    static const CatalogAppVersionBounds& finalCutPro();
    static const CatalogAppVersionBounds& iMovie();
    static const CatalogAppVersionBounds& daVinciResolve();
};

} // namespace CatalogKit
