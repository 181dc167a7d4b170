#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

class TrashError : public QuilloError {
public:
    enum class Code {
        // The item to trash does not exist.
        itemNotFound,
        // No trash folder could be found or made for the item's volume.
        noTrashFolder,
        // The item could not be moved (or its information file not written).
        moveFailed,
    };
    TrashError(Code code, const std::string& description) : QuilloError(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace Platform
