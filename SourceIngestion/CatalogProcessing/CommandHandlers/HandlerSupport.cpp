#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

namespace SourceIngestion {

std::string errorText(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

} // namespace SourceIngestion
