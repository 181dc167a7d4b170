#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {

// Turns a path on disk into the right desktop reader, or its kind alone. It
// never loads the reader: callers do that afterwards.
struct CatalogHelperFactory {
    // The desktop readers the factory can create; the readers' modules
    // register their initialisers.
    enum class Reader {
        ApertureCatalogHelper,
        NewApplePhotosCatalogHelper,
        ApplePhotosCatalogHelper,
        CaptureOneCatalogHelper,
        CaptureOneSessionHelper,
        FinalCutProCatalogHelper,
        PremiereProCatalogHelper,
        iMovieCatalogHelper,
        GooglePhotoCatalogHelper,
        FinderCatalogHelper,
        LightroomCatalogHelper,
        LuminarCatalogHelper,
        LuminarAICatalogHelper,
        LuminarNeoCatalogHelper,
        IVCatalogHelper,
        MediaProCatalogHelper,
    };
    static std::string name(Reader reader);

    // A failable initialiser: the catalog's URL or path and the configuration
    // in, a reader or none out. It must not throw.
    using Initializer =
        std::function<CatalogHelperPtr(const std::filesystem::path& location, const CatalogHelperConfiguration&)>;
    // Replaces the reader's initialiser; an empty one removes it. A reader
    // without initialiser cannot be made.
    static void registerReader(Reader reader, Initializer initializer);

    // What the factory asks of the file system; tests replace it.
    struct FileSystem {
        std::function<bool(const std::filesystem::path&)> isReadable;
        std::function<bool(const std::filesystem::path&)> isPackage;
        static FileSystem system();
    };
    static void setFileSystem(FileSystem fileSystem);

    // Throws CatalogError.
    static CatalogType getCatalogType(const std::string& forContentAtPath);
    // A new, unloaded reader; throws CatalogError.
    static CatalogHelperPtr getCatalogHelper(const std::string& forContentAtPath,
                                             const CatalogHelperConfiguration& configuration);
};

// The "LibrarySchemaVersion" of an Apple Photos library; none when it cannot be read.
std::optional<std::int64_t> applePhotosSchemaVersion(const std::filesystem::path& library);

} // namespace CatalogKit
