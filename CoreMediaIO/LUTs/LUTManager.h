#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreMediaIO/LUTs/LUTFile.h"
#include "CoreMediaIO/LUTs/LUTHistory.h"
#include "CoreMediaIO/LUTs/LUTHierarchyNode.h"
#include "CoreMediaIO/LUTs/LUTSource.h"

namespace CoreMediaIO {

class LUTHistory;

// How a menu choice reaches the application.
class LUTApplying {
public:
    virtual ~LUTApplying() = default;
    virtual void applyLutNamed(const std::optional<std::string>& name, const std::optional<std::string>& sourceId) = 0;
    virtual std::shared_ptr<LUTHistory> lutHistory() = 0;
};

// What a LUT menu item applies.
struct LUTMenuPayload {
    std::string name;
    std::string sourceId;
    std::shared_ptr<LUTApplying> applier;
};

struct LUTMenu;

// One item of the LUT menu, as the interface shows it.
struct LUTMenuItem {
    std::string title;
    bool isSeparator = false;
    bool hasAction = false; // chooses applyLutFromMenu
    bool stateOn = false;
    std::shared_ptr<LUTMenu> submenu;
    std::optional<LUTMenuPayload> representedObject;

    static LUTMenuItem separator() {
        LUTMenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct LUTMenu {
    std::vector<LUTMenuItem> items;
};

// The process-wide LUT library: scans each source folder into a tree, finds
// LUTs by name and source, builds the LUT menu. Its operations run one at a time.
class LUTManager {
public:
    static LUTManager& shared();
    LUTManager() { _lutMenu.emplace(); }

    void addSource(const LUTSource& source);
    void reset();
    std::vector<LUTSource> allSources() const;
    std::optional<LUTSource> source(const std::string& withId) const;
    std::optional<LUTSource> sourceNamed(const std::string& named) const;
    LUTNodeRef rootNode(const LUTSource& source) const;
    std::shared_ptr<LUTFile> lutFile(const std::string& named, const LUTSource& in) const;
    std::shared_ptr<LUTFile> lutFile(const std::string& named, const std::string& sourceId) const;
    std::shared_ptr<LUTFile> lutFileMatchingFileName(const std::string& fileName, const LUTSource& in) const;
    std::shared_ptr<LUTFile> lutFileMatchingFileName(const std::string& fileName, const std::string& sourceName) const;
    LUTMenu lutMenu(const std::shared_ptr<LUTApplying>& applier);
    // The menu action: applies the item's payload, when it has one.
    void applyLutFromMenu(const LUTMenuItem& sender) const;
    // A debug listing of a node and its descendants, on standard output.
    void printHierarchy(const LUTNodeRef& node) const;
    std::string hierarchyDescription(const LUTNodeRef& node) const;

    // Where "camera_lut_name" is read from; the standard user defaults unless set.
    using DefaultsReader = std::function<std::optional<std::string>(const std::string& key)>;
    void setDefaultsReader(DefaultsReader reader);

private:
    std::shared_ptr<LUTFile> lutFileLocked(const std::string& named, const LUTSource& in) const;
    std::shared_ptr<LUTFile> prefixLocked(const std::string& fileName, const LUTSource& in) const;
    std::optional<LUTSource> sourceNamedLocked(const std::string& named) const;

    mutable std::recursive_mutex mutex_;
    std::unordered_map<LUTSource, LUTNodeRef> lutHierarchy;
    std::map<std::string, LUTSource> sources;
    std::optional<std::vector<LUTMenuItem>> _lutMenu;
    DefaultsReader defaultsReader_;
};

} // namespace CoreMediaIO
