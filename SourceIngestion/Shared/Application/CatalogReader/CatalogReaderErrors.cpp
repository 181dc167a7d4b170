#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderErrors.h"

namespace SourceIngestion {

CatalogReaderError::CatalogReaderError(Code code, std::string description, std::string subject,
                                       std::exception_ptr underlying)
    : Platform::QuilloError(description), code_(code), subject_(std::move(subject)),
      underlying_(std::move(underlying)) {}

CatalogReaderError CatalogReaderError::incompatible(const std::filesystem::path& catalogURL) {
    return {Code::incompatible, "CatalogReader.Errors.incompatible(forCatalogAt: " + catalogURL.string() + ")",
            catalogURL.string(), nullptr};
}

CatalogReaderError CatalogReaderError::failedToResolveFileVolume(const std::string& masterFolder) {
    return {Code::failedToResolveFileVolume,
            "CatalogReader.Errors.failedToResolveFileVolume(forMasterFolder: " + masterFolder + ")", masterFolder,
            nullptr};
}

CatalogReaderError CatalogReaderError::masterReadInterrupted(std::exception_ptr underlying) {
    std::string text = "unknown error";
    try {
        if (underlying)
            std::rethrow_exception(underlying);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    return {Code::masterReadInterrupted, "CatalogReader.Errors.masterReadInterrupted(underlying: " + text + ")", text,
            std::move(underlying)};
}

} // namespace SourceIngestion
