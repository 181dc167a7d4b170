#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// Transfer failures, with the platform's numeric codes. An HTTP error status
// is not one of them: it arrives as a response.
class URLError : public QuilloError {
public:
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };
    URLError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }
    int errorCode() const { return static_cast<int>(code_); }

private:
    Code code_;
};

} // namespace Platform
