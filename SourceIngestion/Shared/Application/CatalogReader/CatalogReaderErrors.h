#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace SourceIngestion {

// Why a catalog reader could not be made or could not answer.
class CatalogReaderError : public Platform::QuilloError {
public:
    enum class Code { incompatible, failedToResolveFileVolume, masterReadInterrupted };

    static CatalogReaderError incompatible(const std::filesystem::path& catalogURL);
    static CatalogReaderError failedToResolveFileVolume(const std::string& masterFolder);
    static CatalogReaderError masterReadInterrupted(std::exception_ptr underlying);

    Code code() const { return code_; }
    // The catalog URL or the master folder.
    const std::string& subject() const { return subject_; }
    std::exception_ptr underlying() const { return underlying_; }

private:
    CatalogReaderError(Code code, std::string description, std::string subject, std::exception_ptr underlying);
    Code code_;
    std::string subject_;
    std::exception_ptr underlying_;
};

} // namespace SourceIngestion
