#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"

namespace CatalogKitTest {

namespace fs = std::filesystem;
using namespace CatalogKit;
using std::chrono::system_clock;

// A folder catalog's scan, as the folder reader makes it, with a seam for
// folders whose listing fails. Nodes already in `previous` keep their uuid.
struct Scan {
    std::set<fs::path> files, folders, readFolders;
    std::map<std::string, std::vector<fs::path>> sideCars;
    std::optional<FinderCatalogIntegrity> integrity;

    Scan(const fs::path& root, const std::set<fs::path>& unreadable = {},
         const std::optional<FinderCatalogIntegrity>& previous = std::nullopt, Platform::Date when = Platform::now()) {
        auto rootId = *readNodeIdentity(root);
        auto rootNode = FinderFile::make(root.filename().string(), FinderFile::FileType::folder, rootId.creationDate,
                                         rootId.attributeModificationDate, rootId.contentModificationDate,
                                         rootId.nodeUuid, std::nullopt);
        if (previous)
            rootNode.uuid = previous->rootFolder.uuid;
        integrity.emplace(rootNode, root, when, when);
        reusable = nodeUuidsCanBeReused(fileSystemKind(root).value_or(""));
        walk(root, rootId.nodeUuid, unreadable, previous);
    }
    bool reusable = false;

    void walk(const fs::path& folder, const std::string& nodeUuid, const std::set<fs::path>& unreadable,
              const std::optional<FinderCatalogIntegrity>& previous) {
        if (unreadable.count(folder))
            return;
        readFolders.insert(folder);
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(folder))
            entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        for (const auto& path : entries) {
            auto id = *readNodeIdentity(path);
            auto node = FinderFile::make(path.filename().string(),
                                         id.isDirectory ? FinderFile::FileType::folder : FinderFile::FileType::file,
                                         id.creationDate, id.attributeModificationDate, id.contentModificationDate,
                                         id.nodeUuid, nodeUuid, reusable);
            if (id.isDirectory) {
                if (previous)
                    if (auto old = previous->folder(node))
                        node.uuid = old->uuid;
                folders.insert(path);
                integrity->addFolder(node);
                walk(path, id.nodeUuid, unreadable, previous);
            } else {
                if (previous)
                    if (auto old = previous->fileMatching(node))
                        node.uuid = old->uuid;
                files.insert(path);
                if (path.extension() == ".xmp")
                    sideCars[fs::path(path).replace_extension().string()].push_back(path);
                integrity->addFile(node);
            }
        }
    }
};

} // namespace CatalogKitTest
