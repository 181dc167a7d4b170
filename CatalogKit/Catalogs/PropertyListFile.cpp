#include "CatalogKit/Catalogs/PropertyListFile.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <plist/plist.h>

namespace CatalogKit {

std::optional<std::map<std::string, PropertyListValue>> readPropertyListDictionary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    struct Holder {
        plist_t node;
        ~Holder() { plist_free(node); }
    } holder{root};
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    std::map<std::string, PropertyListValue> entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    while (iter) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(root, iter, &key, &item);
        if (!key)
            break;
        PropertyListValue value{PropertyListValue::Other{}};
        switch (plist_get_node_type(item)) {
        case PLIST_UINT: {
            uint64_t n = 0;
            plist_get_uint_val(item, &n);
            value.value = std::int64_t(n);
            break;
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(item, &s);
            value.value = std::string(s ? s : "");
            free(s);
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(item, &b);
            value.value = b != 0;
            break;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(item, &d);
            value.value = d;
            break;
        }
        default: break;
        }
        entries[key] = value;
        free(key);
    }
    free(iter);
    return entries;
}

} // namespace CatalogKit
