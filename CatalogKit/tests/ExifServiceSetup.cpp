// Every metadata test of this program reads exiv2 through the real metadata
// service, started from the build tree into a private socket folder.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "CatalogKit/Utils/XPC/ExifReaderClientPool.h"
#include "Platform/XPC/XPCServiceLauncher.h"

namespace {

struct ExifServiceSetup {
    ExifServiceSetup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-exif-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        folder = pattern;
        CatalogKit::ExifServiceConfiguration configuration;
        configuration.location = {"io.tavik.QuilloExifService", folder / "exif.sock", QUILLO_EXIF_SERVICE, {}};
        configuration.launcher = std::make_shared<Platform::XPCServiceLauncher>();
        // Short enough for the test of a service that stops answering, long
        // enough for a service started on a loaded machine or under a sanitizer.
        configuration.replyTimeout = std::chrono::seconds(10);
        // A service started under a sanitizer while other test programs run
        // can take longer than the standard half second to answer its first
        // ping; a pool left empty would read in process instead.
        configuration.creationPingTimeout = std::chrono::seconds(10);
        CatalogKit::ExifReaderClientPool::configureShared(configuration);
    }
    ~ExifServiceSetup() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
};

const ExifServiceSetup setup;

} // namespace
