#pragma once

#include <filesystem>

namespace CatalogKit {

// True when `path` is `root` or lies below it, comparing whole components
// ("/p/a" holds "/p/a/1.jpg", not "/p/ab/1.jpg"). Both are compared
// lexically normalised, without touching the disk; "." and ".." are resolved
// textually and trailing separators are ignored.
inline bool pathIsInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto p = path.lexically_normal();
    auto r = root.lexically_normal();
    if (r.empty())
        return false;
    if (!r.has_filename() && r != r.root_path())
        r = r.parent_path();
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty())
            continue;
        if (pi == p.end() || *pi != *ri)
            return false;
    }
    return true;
}

} // namespace CatalogKit
