/*
 * Defines the error for coded data of the wrong shape, adding a code, a type name and a path to
 * the message given to the base class. The path may be empty, as when DesktopCatalogType finds the
 * wrong number of keys.
 */
#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {

// A coded value of the wrong shape.
class DecodingError : public Platform::QuilloError {
public:
    enum class Code { typeMismatch, dataCorrupted };
    DecodingError(Code code, std::string typeName, std::vector<std::string> codingPath,
                  const std::string& description)
        : QuilloError(description), code_(code), typeName_(std::move(typeName)),
          codingPath_(std::move(codingPath)) {}
    Code code() const { return code_; }
    const std::string& typeName() const { return typeName_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }

private:
    Code code_;
    std::string typeName_;
    std::vector<std::string> codingPath_;
};

} // namespace CatalogKit
