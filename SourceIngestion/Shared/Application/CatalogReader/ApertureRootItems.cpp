#include "SourceIngestion/Shared/Application/CatalogReader/ApertureRootItems.h"

#include "Shared/Localization/StringTables.h"

namespace SourceIngestion {

using namespace CatalogKit;

namespace {

std::string localized(const std::string& key) {
    auto text = Shared::StringTables::english("SourceIngestion", key);
    if (text)
        return *text;
    auto builtIn = sourceIngestionEnglishStrings().find(key);
    return builtIn == sourceIngestionEnglishStrings().end() ? key : builtIn->second;
}

class RootAlbum final : public AlbumDefinition {
public:
    std::string uuid() const override { return "TopLevelAlbums"; }
    std::optional<std::string> parentUuid() const override { return std::nullopt; }
    // Album name of the aperture top level album we will display in the structure bar.
    std::string name() const override { return localized("Aperture.RootAlbum.Name"); }
    std::set<std::string> versionsUuids() const override { return {}; }
};

class RootProject final : public ProjectDefinition {
public:
    std::string uuid() const override { return "AllProjectsItem"; }
    std::optional<std::string> parentUuid() const override { return std::nullopt; }
    // Project name of the aperture top level project we will display in the structure bar.
    std::string name() const override { return localized("Aperture.RootProject.Name"); }
};

} // namespace

const std::map<std::string, std::string>& sourceIngestionEnglishStrings() {
    static const std::map<std::string, std::string> strings{
        {"Aperture.RootAlbum.Name", "Albums"},
        {"Aperture.RootProject.Name", "Projects"},
    };
    return strings;
}

AlbumDefinitionPtr apertureRootAlbum() { return std::make_shared<RootAlbum>(); }
ProjectDefinitionPtr apertureRootProject() { return std::make_shared<RootProject>(); }

} // namespace SourceIngestion
