/*
 * Finds the leaf cell for a point by descending through quadrants, which are created when a query
 * first reaches them. Each level appends one digit to the id, so an id spells the route from the
 * top cell.
 */
#include "Core/FilePathTrie/QuadTree.h"

#include <algorithm>
#include <cmath>

namespace Core {

QuadTree::QuadTree(Rect boundary, std::int64_t maxDepth, std::int64_t depth, std::string id)
    : boundary(boundary), maxDepthValue(maxDepth), depth(depth), id(std::move(id)) {}

std::optional<std::string> QuadTree::leafId(Point p) {
    // Left and top edges belong to the cell, right and bottom ones do not, so a point on a shared
    // edge falls in one quadrant.
    const bool inside = boundary.x <= p.x && p.x < boundary.x + boundary.width && boundary.y <= p.y &&
                        p.y < boundary.y + boundary.height;
    if (!inside)
        return std::nullopt;
    if (depth >= maxDepthValue)
        return id;
    if (!children)
        subdivide();
    for (auto& child : *children)
        if (auto found = child->leafId(p))
            return found;
    return std::nullopt;
}

void QuadTree::subdivide() {
    const double w = boundary.width / 2, h = boundary.height / 2;
    const double x = boundary.x, y = boundary.y;
    std::vector<std::unique_ptr<QuadTree>> list;
    list.push_back(std::make_unique<QuadTree>(Rect{x, y, w, h}, maxDepthValue, depth + 1, id + "0"));
    list.push_back(std::make_unique<QuadTree>(Rect{x + w, y, w, h}, maxDepthValue, depth + 1, id + "1"));
    list.push_back(std::make_unique<QuadTree>(Rect{x, y + h, w, h}, maxDepthValue, depth + 1, id + "2"));
    list.push_back(std::make_unique<QuadTree>(Rect{x + w, y + h, w, h}, maxDepthValue, depth + 1, id + "3"));
    children = std::move(list);
}

// For cellSize 100 and a 1000 by 500 rectangle, log2(10) is about 3.3, giving 3 halvings and a
// side of 125.
std::optional<std::int64_t> QuadTree::maxDepth(double cellSize, Rect rect) {
    if (!(cellSize > 0))
        return std::nullopt;
    return static_cast<std::int64_t>(std::floor(std::log2(std::max(rect.width, rect.height) / cellSize)));
}

} // namespace Core
