#pragma once

#include <memory>
#include <vector>

namespace CatalogKit {

// One point of a tone curve, coordinates 0 to 1. Shared between the records
// that hold a curve; the adjustment model only reads it.
class DGControlPoint {
public:
    DGControlPoint(double x, double y, bool editable = true) : _x(x), _y(y), _editable(editable) {}

    double x() const { return _x; }
    double y() const { return _y; }
    void setX(double value) { _x = value; }
    void setY(double value) { _y = value; }
    bool editable() const { return _editable; }

    // The shared points (0, 0) and (1, 1), made on first use.
    static const std::shared_ptr<DGControlPoint>& zero();
    static const std::shared_ptr<DGControlPoint>& one();

private:
    double _x;
    double _y;
    bool _editable;
};

using ControlPoints = std::vector<std::shared_ptr<DGControlPoint>>;

} // namespace CatalogKit
