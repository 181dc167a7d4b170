#include "CatalogKit/Adjustments/DGControlPoint.h"

namespace CatalogKit {

const std::shared_ptr<DGControlPoint>& DGControlPoint::zero() {
    static const auto point = std::make_shared<DGControlPoint>(0, 0, false);
    return point;
}

const std::shared_ptr<DGControlPoint>& DGControlPoint::one() {
    static const auto point = std::make_shared<DGControlPoint>(1, 1, false);
    return point;
}

} // namespace CatalogKit
