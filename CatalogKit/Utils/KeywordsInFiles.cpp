#include "CatalogKit/Utils/KeywordsInFiles.h"

#include <exiv2/exiv2.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {

void erase(Exiv2::XmpData& metadata, const std::string& key) {
    auto it = metadata.findKey(Exiv2::XmpKey(key));
    if (it != metadata.end())
        metadata.erase(it);
}

void setArray(Exiv2::XmpData& metadata, const std::string& key, Exiv2::TypeId type,
              const std::vector<std::string>& values) {
    Exiv2::XmpArrayValue array(type);
    for (const auto& value : values)
        array.read(value);
    erase(metadata, key);
    if (metadata.add(Exiv2::XmpKey(key), &array) != 0)
        throw std::runtime_error("cannot add " + key);
}

} // namespace

std::vector<std::string> tagStringValues(const Exiv2::Xmpdatum& tag) {
    std::vector<std::string> values;
    const auto type = tag.typeId();
    if (type != Exiv2::xmpBag && type != Exiv2::xmpSeq && type != Exiv2::xmpAlt)
        return values;
    for (long i = 0; i < tag.count(); ++i)
        values.push_back(tag.toString(i));
    return values;
}

ExistingHierarchicalKeywords existingHierarchicalKeywords(const Exiv2::XmpData& metadata) {
    for (const auto& datum : metadata) {
        try {
            if (datum.tagName() != hierarchicalKeywordsTagName)
                continue;
            if (Exiv2::XmpProperties::ns(datum.groupName()) != lightroomNamespace)
                continue;
        } catch (const Exiv2::AnyError&) {
            continue;
        }
        ExistingHierarchicalKeywords found;
        found.prefix = datum.groupName();
        found.keywords = tagStringValues(datum);
        found.isOrdered = datum.typeId() == Exiv2::xmpSeq;
        return found;
    }
    return ExistingHierarchicalKeywords::none();
}

void setHierarchical(const std::vector<std::string>& keywords, Exiv2::XmpData& metadata,
                     const ExistingHierarchicalKeywords& existing) {
    std::string prefix = existing.prefix.value_or("lr");
    if (!existing.prefix) {
        try {
            Exiv2::XmpProperties::registerNs(lightroomNamespace, "lr");
        } catch (const Exiv2::AnyError&) {
            // Already known under its usual prefix.
        }
    }
    const std::string path = prefix + ":" + hierarchicalKeywordsTagName;
    const std::string key = "Xmp." + prefix + "." + hierarchicalKeywordsTagName;
    try {
        if (keywords.empty()) {
            erase(metadata, key);
            return;
        }
        setArray(metadata, key, existing.isOrdered ? Exiv2::xmpSeq : Exiv2::xmpBag, keywords);
    } catch (const std::exception&) {
        catalogKitLogger()->warning("failed to write metadata '{}'", path);
    }
}

void setFlat(const std::vector<std::string>& keywords, Exiv2::XmpData& metadata) {
    try {
        if (keywords.empty()) {
            erase(metadata, "Xmp.dc.subject");
            return;
        }
        setArray(metadata, "Xmp.dc.subject", Exiv2::xmpBag, keywords);
    } catch (const std::exception&) {
        catalogKitLogger()->warning("failed to write metadata 'IPTC Keywords'");
    }
}

} // namespace CatalogKit
