#include "TavikXMPKit/XMPNamespace.h"

#include <algorithm>

#include "TavikXMPKit/XMLElement.h"

namespace TavikXMPKit {

const std::map<std::string, std::string>& XMPNamespace::knownPrefixes() {
    static const std::map<std::string, std::string> table = {
        {"dc", dc},       {"xmp", xmp},   {"xmpMM", xmpMM},         {"xmpRights", xmpRights},
        {"stEvt", stEvt}, {"tiff", tiff}, {"exif", exif},           {"aux", aux},
        {"photoshop", photoshop},         {"crs", crs},             {"crd", crd},
        {"lr", lr},       {"Iptc4xmpCore", Iptc4xmpCore},           {"Iptc4xmpExt", Iptc4xmpExt},
    };
    return table;
}

XMPNamespaceBindings::XMPNamespaceBindings(const XMLElement& scanning) {
    std::vector<const XMLElement*> stack{&scanning};
    while (!stack.empty()) {
        const XMLElement* element = stack.back();
        stack.pop_back();
        // std::map keeps the names in ascending order already.
        for (const auto& [name, value] : element->attributes()) {
            if (name.rfind("xmlns:", 0) != 0)
                continue;
            const std::string prefix = name.substr(6);
            uriByPrefix.emplace(prefix, value);
            auto& prefixes = prefixesByURI[value];
            if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
                prefixes.push_back(prefix);
        }
        const auto& children = element->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(it->get());
    }
}

std::string XMPNamespaceBindings::resolvedKey(const std::string& key) const {
    const bool marked = !key.empty() && key.front() == '@';
    const std::string body = marked ? key.substr(1) : key;
    const auto colon = body.find(':');
    if (colon == std::string::npos)
        return key;
    const std::string prefix = body.substr(0, colon);
    if (uriByPrefix.count(prefix))
        return key;
    const auto known = XMPNamespace::knownPrefixes().find(prefix);
    if (known == XMPNamespace::knownPrefixes().end())
        return key;
    const auto bound = prefixesByURI.find(known->second);
    if (bound == prefixesByURI.end() || bound->second.empty())
        return key;
    return (marked ? "@" : "") + bound->second.front() + body.substr(colon);
}

std::vector<std::string> XMPName::candidateKeys(const XMPNamespaceBindings& in) const {
    std::vector<std::string> prefixes;
    if (auto it = in.prefixesByURI.find(namespaceURI); it != in.prefixesByURI.end() && !it->second.empty())
        prefixes = it->second;
    else if (fallbackPrefix && !in.uriByPrefix.count(*fallbackPrefix))
        prefixes = {*fallbackPrefix};
    std::vector<std::string> keys;
    for (const auto& prefix : prefixes)
        keys.push_back(prefix + ":" + localName);
    return keys;
}

XMPFileVersion XMPFileVersions::fromToolkit(const std::string& toolkit) {
    static const std::pair<const char*, XMPFileVersion> table[] = {
        {"XMP Core 7.0", XMPFileVersion::adobeV7_0},
        {"XMP Core 6.0", XMPFileVersion::coreV6_0},
        {"XMP Core 5.6", XMPFileVersion::coreV5_6},
        {"XMP Core 5.5", XMPFileVersion::coreV5_5},
        {"Toolkit=IDimager;Version=3", XMPFileVersion::IDImagerV3},
    };
    for (const auto& [text, version] : table)
        if (toolkit.find(text) != std::string::npos)
            return version;
    return XMPFileVersion::unknow;
}

} // namespace TavikXMPKit
