#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TavikXMPKit/XMPNamespace.h"

namespace TavikXMPKit {

// A read-only view of one or more elements of a document whose attributes
// and direct children are its properties. It refers into the live tree, so
// it is valid while its document lives.
struct XMPResource {
    std::vector<const XMLElement*> holders;
    XMPNamespaceBindings bindings;

    // The element followed by its direct "rdf:Description" children.
    XMPResource(const XMLElement& element, XMPNamespaceBindings bindings);
    XMPResource(std::vector<const XMLElement*> holders, XMPNamespaceBindings bindings);

    std::optional<std::string> string(const XMPName& forName) const;
    std::vector<std::string> strings(const XMPName& forName) const;
    std::map<std::string, std::string> localizedStrings(const XMPName& forName) const;
    std::optional<XMPResource> resource(const XMPName& forName) const;
    std::vector<XMPResource> resources(const XMPName& forName) const;

private:
    const XMLElement* element(const XMPName& name) const;
    std::vector<const XMLElement*> items(const XMPName& name) const;
};

} // namespace TavikXMPKit
