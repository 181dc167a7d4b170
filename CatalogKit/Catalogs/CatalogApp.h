#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogKit/Catalogs/SemanticVersion.h"

namespace CatalogKit {

// Which key of an application's information file holds a version.
struct VersionKeyInPList {
    enum class Kind { Custom, CFBundleVersion, CFBundleShortVersionString };
    Kind kind = Kind::CFBundleVersion;
    std::string key; // for Custom only

    friend bool operator==(const VersionKeyInPList&, const VersionKeyInPList&) = default;
};

// The application that owns a kind of catalog. A description is one shared
// object per application (the type-level members of the interface).
class CatalogApp {
public:
    virtual ~CatalogApp() = default;

    virtual std::string name() const = 0;
    virtual std::string bundleIdentifier() const = 0;
    virtual VersionKeyInPList versionKeyInPList() const { return {}; }
    virtual std::optional<VersionKeyInPList> buildKeyInPList() const { return std::nullopt; }
    virtual SemanticVersion minimumVersion() const = 0;
    virtual bool isReferenceVersion(const std::optional<SemanticVersion>& version) const = 0;
    virtual bool isSupported(const std::optional<SemanticVersion>& version) const = 0;
    virtual std::optional<std::vector<std::filesystem::path>> currentCatalogPaths() const {
        return std::nullopt;
    }

    virtual std::string description() const { return name(); }
};

// The shared version constant 18.0.0.
const SemanticVersion& version18();

// Application descriptions by type name ("LightroomApp"). The kinds name
// their application's description; the readers, which live in modules that
// build on this one, register theirs at start-up. Thread-safe.
class CatalogApps {
public:
    static void registerApp(const std::string& typeName, const CatalogApp* app);
    // The description registered under that name; the kit's own ones
    // ("DaVinciResolveApp") are always there.
    static const CatalogApp* app(const std::string& typeName);
};

} // namespace CatalogKit
