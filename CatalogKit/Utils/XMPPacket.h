#pragma once

#include <string>

namespace CatalogKit {

class MetaContainer;

// The metadata of a container as one XMP packet: the fixed skeleton and
// namespaces, simple properties as attributes of the one rdf:Description,
// structured ones as its children. Keywords are not part of it. With
// `compact` every line feed and tab is removed.
std::string xmpPacket(const MetaContainer& container, bool compact);

} // namespace CatalogKit
