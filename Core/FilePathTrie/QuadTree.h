#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Core {

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Divides a rectangle into quadrants on demand; a point gets the id of the
// leaf cell that holds it. Not thread-safe: queries subdivide.
class QuadTree {
public:
    QuadTree(Rect boundary, std::int64_t maxDepth, std::int64_t depth, std::string id);

    std::optional<std::string> leafId(Point point);
    void subdivide();
    // Halvings after which the longer side is still at least cellSize; none for cellSize <= 0.
    static std::optional<std::int64_t> maxDepth(double cellSize, Rect rect);

    Rect boundary;
    std::int64_t maxDepthValue;
    std::int64_t depth;
    std::string id;
    std::optional<std::vector<std::unique_ptr<QuadTree>>> children;
};

} // namespace Core
