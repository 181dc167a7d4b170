#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CoreMediaIO {

class LUTHierarchyNode;
using LUTNodeRef = std::shared_ptr<LUTHierarchyNode>;

// A node of a LUT tree: a folder (LUTFolder) or a file (LUTFile).
class LUTHierarchyNode {
public:
    virtual ~LUTHierarchyNode() = default;
    std::string name;
    std::filesystem::path url;
    // The folder's content; absent for a file.
    std::optional<std::vector<LUTNodeRef>> children;

protected:
    LUTHierarchyNode(std::string name, std::filesystem::path url) : name(std::move(name)), url(std::move(url)) {}
};

class LUTFolder : public LUTHierarchyNode {
public:
    LUTFolder(std::string name, std::filesystem::path url) : LUTHierarchyNode(std::move(name), std::move(url)) {
        children.emplace();
    }
};

} // namespace CoreMediaIO
