#include "CatalogKit/Utils/FolderAllocatedSize.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

std::string printed(const std::set<std::string>& types) {
    std::string text = "[";
    for (const auto& type : types) {
        if (text.size() > 1)
            text += ", ";
        text += "\"" + type + "\"";
    }
    return text + "]";
}

struct ItemValues {
    bool isRegularFile = false;
    std::optional<std::uint64_t> allocatedSize;
};

// What the file system says of the item itself (a link is not followed).
ItemValues valuesOf(const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0)
        throw fs::filesystem_error("cannot read the attributes", item,
                                   std::error_code(errno, std::generic_category()));
    ItemValues values;
    values.isRegularFile = S_ISREG(info.st_mode);
    values.allocatedSize = static_cast<std::uint64_t>(info.st_blocks) * 512;
    return values;
}

} // namespace

std::uint64_t allocatedSizeOfDirectory(const fs::path& folder, const std::set<std::string>& forTypes) {
    std::error_code ec;
    fs::recursive_directory_iterator items(folder, ec);
    if (ec)
        throw fs::filesystem_error("cannot enumerate the folder", folder, ec);
    std::uint64_t total = 0;
    for (; items != fs::recursive_directory_iterator(); items.increment(ec)) {
        if (ec)
            break;
        const auto& item = items->path();
        const auto extension = MetaUtilities::lowercased(MetaUtilities::pathExtension(item.string()));
        if (!forTypes.count(extension)) {
            if (!extension.empty())
                catalogKitLogger()->warning("{} HAS BEEN IGNORED IN {} for types {}", extension,
                                            fileURLText(item), printed(forTypes));
            continue;
        }
        const auto values = valuesOf(item);
        if (values.isRegularFile)
            total += values.allocatedSize.value_or(0);
    }
    if (ec)
        throw fs::filesystem_error("cannot enumerate the folder", folder, ec);
    return total;
}

} // namespace CatalogKit
