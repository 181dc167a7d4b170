#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TavikXMPKit {

class XMLElement;

// The namespace identifiers of the schemas we read and write.
struct XMPNamespace {
    XMPNamespace() = delete;
    static inline const std::string x = "adobe:ns:meta/";
    static inline const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static inline const std::string dc = "http://purl.org/dc/elements/1.1/";
    static inline const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    static inline const std::string xmpMM = "http://ns.adobe.com/xap/1.0/mm/";
    static inline const std::string xmpRights = "http://ns.adobe.com/xap/1.0/rights/";
    static inline const std::string stEvt = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
    static inline const std::string tiff = "http://ns.adobe.com/tiff/1.0/";
    static inline const std::string exif = "http://ns.adobe.com/exif/1.0/";
    static inline const std::string aux = "http://ns.adobe.com/exif/1.0/aux/";
    static inline const std::string photoshop = "http://ns.adobe.com/photoshop/1.0/";
    static inline const std::string crs = "http://ns.adobe.com/camera-raw-settings/1.0/";
    static inline const std::string crd = "http://ns.adobe.com/camera-raw-defaults/1.0/";
    static inline const std::string lr = "http://ns.adobe.com/lightroom/1.0/";
    static inline const std::string Iptc4xmpCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
    static inline const std::string Iptc4xmpExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
    // ON1's "vcb" schema, version 1.0, declared by new sidecars.
    static inline const std::string onone = "http://ns.on1.com/vcb/1.0/";

    // Conventional prefix to identifier, every schema above but x, rdf and onone.
    static const std::map<std::string, std::string>& knownPrefixes();
};

// Which prefixes one document binds to which namespaces.
struct XMPNamespaceBindings {
    std::map<std::string, std::string> uriByPrefix;
    std::map<std::string, std::vector<std::string>> prefixesByURI;

    XMPNamespaceBindings() = default;
    // Every "xmlns:" declaration of the tree, in document order; the first
    // declaration of a prefix wins.
    explicit XMPNamespaceBindings(const XMLElement& scanning);

    // The key rewritten to the prefix the document uses for the namespace
    // that the key's prefix conventionally names; else the key unchanged.
    std::string resolvedKey(const std::string& key) const;
};

// A property name by namespace and local name, whatever prefix a document uses.
struct XMPName {
    std::string namespaceURI;
    std::string localName;
    std::optional<std::string> fallbackPrefix;

    std::vector<std::string> candidateKeys(const XMPNamespaceBindings& in) const;
    friend bool operator==(const XMPName&, const XMPName&) = default;
};

// The toolkit that wrote a document.
enum class XMPFileVersion : std::uint8_t {
    unknow = 0,
    adobeV7_0 = 1,
    coreV5_5 = 2,
    coreV5_6 = 3,
    coreV6_0 = 4,
    IDImagerV3 = 5,
};

namespace XMPFileVersions {
XMPFileVersion fromToolkit(const std::string& toolkit);
}

} // namespace TavikXMPKit

template <> struct std::hash<TavikXMPKit::XMPName> {
    std::size_t operator()(const TavikXMPKit::XMPName& name) const noexcept {
        std::size_t h = std::hash<std::string>()(name.namespaceURI);
        h = h * 31 + std::hash<std::string>()(name.localName);
        h = h * 31 + (name.fallbackPrefix ? std::hash<std::string>()(*name.fallbackPrefix) : 0x9e37);
        return h;
    }
};
