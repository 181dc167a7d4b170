#include "CatalogKit/Utils/PublisherOperators.h"

namespace CatalogKit::detail {

std::string printedError(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

} // namespace CatalogKit::detail
