/*
 * Turns caught errors into text and looks up a master with its versions, throwing a named error
 * when either is absent.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"

#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

namespace SourceIngestion {

std::string errorText(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the error's type; a null pointer skips it and gives the
        // fallback text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

CatalogMasterAndVersions catalogMasterAndVersions(CatalogReader& reader, const std::string& catalogMasterId) {
    auto master = reader.cachedMaster(catalogMasterId);
    if (!master)
        throw HandlerError::withText("cannotLoadMaster", "withExternalId", catalogMasterId);
    auto versions = reader.getVersions(master);
    // Only an absent list is an error; an empty one is returned.
    if (!versions)
        throw HandlerError::withText("cannotLoadVersions", "forMasterExternalId", catalogMasterId);
    return {std::move(master), std::move(*versions)};
}

} // namespace SourceIngestion
