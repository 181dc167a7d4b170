#include "CoreMediaIO/LUTs/LUTManager.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "Core/Scanner/RecursiveFoldersScanner.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "Platform/Defaults/UserDefaults.h"

namespace CoreMediaIO {
namespace {

using PathMap = std::map<std::string, LUTNodeRef>;

std::string standardisedPath(const std::filesystem::path& url) {
    auto normal = url.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

PathMap scanFolder(const LUTSource& source) {
    PathMap map;
    const auto rootPath = standardisedPath(source.standardResourceURL);
    std::filesystem::path rootURL(rootPath);
    map[rootPath] = std::make_shared<LUTFolder>(rootURL.filename().string(), rootURL);
    Core::RecursiveFoldersScanner scanner(source.standardResourceURL,
                                          {Core::URLResourceKey::isDirectory, Core::URLResourceKey::isPackage});
    scanner.scan(
        [&](const std::filesystem::path& file, const Core::URLResourceValues&) {
            auto lut = std::make_shared<LUTFile>(file);
            auto parent = map.find(standardisedPath(file.parent_path()));
            if (parent == map.end())
                parent = map.find(rootPath);
            if (parent != map.end())
                parent->second->children->push_back(lut);
        },
        [&](const std::filesystem::path& folder, const Core::URLResourceValues&) {
            const auto path = standardisedPath(folder);
            std::filesystem::path url(path);
            map[path] = std::make_shared<LUTFolder>(url.filename().string(), url);
        });
    return map;
}

LUTNodeRef buildTree(LUTNodeRef node, PathMap map) {
    const auto nodePath = standardisedPath(node->url);
    for (auto it = map.begin(); it != map.end();) {
        const auto entryPath = standardisedPath(it->second->url);
        if (standardisedPath(it->second->url.parent_path()) == nodePath && entryPath != nodePath) {
            auto child = it->second;
            it = map.erase(it);
            node->children->push_back(buildTree(child, map));
        } else {
            ++it;
        }
    }
    return node;
}

void preOrder(const LUTNodeRef& node, const std::function<bool(const LUTNodeRef&)>& visit) {
    std::vector<LUTNodeRef> stack{node};
    while (!stack.empty()) {
        auto current = stack.back();
        stack.pop_back();
        if (!visit(current))
            return;
        if (current->children)
            for (auto it = current->children->rbegin(); it != current->children->rend(); ++it)
                stack.push_back(*it);
    }
}

std::shared_ptr<LUTMenu> folderMenu(const LUTNodeRef& node, const std::string& sourceId,
                                    const std::shared_ptr<LUTApplying>& applier) {
    auto menu = std::make_shared<LUTMenu>();
    if (!node->children)
        return menu;
    for (const auto& child : *node->children) {
        LUTMenuItem item;
        item.title = child->name;
        if (std::dynamic_pointer_cast<LUTFolder>(child)) {
            item.submenu = folderMenu(child, sourceId, applier);
            menu->items.push_back(std::move(item));
        } else if (child->url.extension() == ".cube") {
            item.hasAction = true;
            item.representedObject = LUTMenuPayload{child->name, sourceId, applier};
            menu->items.push_back(std::move(item));
        }
    }
    return menu;
}

} // namespace

LUTManager& LUTManager::shared() {
    static auto* instance = new LUTManager;
    return *instance;
}

void LUTManager::setDefaultsReader(DefaultsReader reader) {
    std::lock_guard lock(mutex_);
    defaultsReader_ = std::move(reader);
}

void LUTManager::addSource(const LUTSource& source) {
    auto map = scanFolder(source);
    LUTNodeRef root;
    auto rootEntry = map.find(standardisedPath(source.standardResourceURL));
    if (rootEntry == map.end()) {
        mediaLogger()->severe("LUTManager | Error when trying to retrieve the root folder.");
    } else {
        auto node = rootEntry->second;
        map.erase(rootEntry);
        root = buildTree(node, std::move(map));
    }
    std::lock_guard lock(mutex_);
    if (root)
        lutHierarchy[source] = root;
    else
        lutHierarchy.erase(source);
    sources.insert_or_assign(source.id, source);
    _lutMenu.reset();
}

void LUTManager::reset() {
    std::lock_guard lock(mutex_);
    sources.clear();
    lutHierarchy.clear();
    _lutMenu.reset();
}

std::vector<LUTSource> LUTManager::allSources() const {
    std::lock_guard lock(mutex_);
    std::vector<LUTSource> out;
    for (const auto& [id, source] : sources)
        out.push_back(source);
    return out;
}

std::optional<LUTSource> LUTManager::source(const std::string& withId) const {
    std::lock_guard lock(mutex_);
    auto it = sources.find(withId);
    if (it == sources.end())
        return std::nullopt;
    return it->second;
}

std::optional<LUTSource> LUTManager::sourceNamedLocked(const std::string& named) const {
    for (const auto& [id, source] : sources)
        if (source.name == named)
            return source;
    return std::nullopt;
}

std::optional<LUTSource> LUTManager::sourceNamed(const std::string& named) const {
    std::lock_guard lock(mutex_);
    return sourceNamedLocked(named);
}

LUTNodeRef LUTManager::rootNode(const LUTSource& source) const {
    std::lock_guard lock(mutex_);
    auto it = lutHierarchy.find(source);
    return it == lutHierarchy.end() ? nullptr : it->second;
}

std::shared_ptr<LUTFile> LUTManager::lutFileLocked(const std::string& named, const LUTSource& in) const {
    auto it = lutHierarchy.find(in);
    if (it == lutHierarchy.end())
        return nullptr;
    std::shared_ptr<LUTFile> found;
    preOrder(it->second, [&](const LUTNodeRef& node) {
        if (node->name == named)
            if (auto file = std::dynamic_pointer_cast<LUTFile>(node)) {
                found = file;
                return false;
            }
        return true;
    });
    return found;
}

std::shared_ptr<LUTFile> LUTManager::lutFile(const std::string& named, const LUTSource& in) const {
    std::lock_guard lock(mutex_);
    return lutFileLocked(named, in);
}

std::shared_ptr<LUTFile> LUTManager::lutFile(const std::string& named, const std::string& sourceId) const {
    std::lock_guard lock(mutex_);
    auto it = sources.find(sourceId);
    if (it == sources.end())
        return nullptr;
    return lutFileLocked(named, it->second);
}

std::shared_ptr<LUTFile> LUTManager::prefixLocked(const std::string& fileName, const LUTSource& in) const {
    auto it = lutHierarchy.find(in);
    if (it == lutHierarchy.end())
        return nullptr;
    const std::string stem = std::filesystem::path(fileName).replace_extension().string();
    LUTNodeRef match;
    preOrder(it->second, [&](const LUTNodeRef& node) {
        if (stem.compare(0, node->name.size(), node->name) == 0) {
            match = node;
            return false;
        }
        return true;
    });
    return std::dynamic_pointer_cast<LUTFile>(match);
}

std::shared_ptr<LUTFile> LUTManager::lutFileMatchingFileName(const std::string& fileName, const LUTSource& in) const {
    std::lock_guard lock(mutex_);
    return prefixLocked(fileName, in);
}

std::shared_ptr<LUTFile> LUTManager::lutFileMatchingFileName(const std::string& fileName,
                                                             const std::string& sourceName) const {
    std::lock_guard lock(mutex_);
    auto source = sourceNamedLocked(sourceName);
    return source ? prefixLocked(fileName, *source) : nullptr;
}

LUTMenu LUTManager::lutMenu(const std::shared_ptr<LUTApplying>& applier) {
    std::lock_guard lock(mutex_);
    if (!_lutMenu) {
        _lutMenu.emplace();
        std::vector<LUTSource> sorted;
        for (const auto& [id, source] : sources)
            sorted.push_back(source);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const LUTSource& a, const LUTSource& b) { return a.name < b.name; });
        for (const auto& source : sorted) {
            auto tree = lutHierarchy.find(source);
            if (source.name.empty() || tree == lutHierarchy.end())
                continue;
            LUTMenuItem item;
            item.title = source.name;
            item.submenu = folderMenu(tree->second, source.id, applier);
            _lutMenu->push_back(std::move(item));
        }
    }
    std::optional<std::string> current;
    if (defaultsReader_)
        current = defaultsReader_("camera_lut_name");
    else
        current = Platform::UserDefaults::standard().string("camera_lut_name");

    LUTMenu menu;
    LUTMenuItem none;
    none.title = "None";
    none.hasAction = true;
    none.representedObject = LUTMenuPayload{"", "", applier};
    none.stateOn = !current.has_value();
    menu.items.push_back(std::move(none));
    menu.items.push_back(LUTMenuItem::separator());
    std::vector<LUTHistory::Entry> recent;
    if (applier)
        if (auto history = applier->lutHistory())
            recent = history->recentLUTs();
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        LUTMenuItem item;
        item.title = it->name;
        item.hasAction = true;
        item.representedObject = LUTMenuPayload{it->name, it->source, applier};
        item.stateOn = current && *current == it->name;
        menu.items.push_back(std::move(item));
    }
    if (!recent.empty())
        menu.items.push_back(LUTMenuItem::separator());
    for (const auto& item : *_lutMenu)
        menu.items.push_back(item);
    return menu;
}

void LUTManager::applyLutFromMenu(const LUTMenuItem& sender) const {
    if (!sender.representedObject || !sender.representedObject->applier)
        return;
    const auto& payload = *sender.representedObject;
    payload.applier->applyLutNamed(payload.name, payload.sourceId);
}

std::string LUTManager::hierarchyDescription(const LUTNodeRef& node) const {
    std::ostringstream out;
    std::function<void(const LUTNodeRef&)> describe = [&](const LUTNodeRef& n) {
        if (std::dynamic_pointer_cast<LUTFile>(n)) {
            out << "File's name: " << n->name << "\nFile's URL: " << standardisedPath(n->url)
                << "\n-------------------\n";
            return;
        }
        int files = -1, folders = -1;
        if (n->children) {
            files = folders = 0;
            for (const auto& c : *n->children)
                (std::dynamic_pointer_cast<LUTFile>(c) ? files : folders)++;
        }
        out << "Folder's Name : " << n->name << "\nFolder's URL: " << standardisedPath(n->url)
            << "\nNumber of files : " << files << "\nNumber of subfolders : " << folders
            << "\n-------------------\n";
        if (n->children)
            for (const auto& c : *n->children)
                describe(c);
    };
    if (node)
        describe(node);
    return out.str();
}

void LUTManager::printHierarchy(const LUTNodeRef& node) const { std::cout << hierarchyDescription(node); }

} // namespace CoreMediaIO
