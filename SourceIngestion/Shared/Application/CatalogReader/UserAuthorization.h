#pragma once

// The capabilities of cloud catalog helpers that the reader layer uses: the
// user's credential of the cloud service, and media that must be downloaded
// before they can be read.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Persistence/Models/App/Credentials/SourceCredential.h"

namespace SourceIngestion {

class HasUserAuthorization {
public:
    virtual ~HasUserAuthorization() = default;
    // The completion gets whether the account was signed out, or the error.
    virtual void deauthorize(std::function<void(bool, std::exception_ptr)> completion) = 0;
    virtual std::optional<Persistence::AuthCredential> authCredential() const = 0;
    virtual void setAuthCredential(const Persistence::AuthCredential& credential) = 0;
};

struct DownloadableMedia {
    std::string uuid;
    std::string originURL;
    std::filesystem::path destinationURL;
};

class HasDownloadableMedias {
public:
    virtual ~HasDownloadableMedias() = default;
    virtual std::optional<DownloadableMedia> download(const CatalogKit::MasterMediaDefinition& master) = 0;
    virtual std::optional<DownloadableMedia> download(const CatalogKit::VideoMasterDefinition& videoMaster) = 0;
};

} // namespace SourceIngestion
