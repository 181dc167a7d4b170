#include "CoreMediaIO/Video/SonyCameraMetadata.h"

#include <fstream>
#include <iterator>

#include <pugixml.hpp>

namespace CoreMediaIO {

namespace {

std::string attribute(const CameraMetadataParserDelegate::Attributes& attributes, const char* name) {
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
}

void walk(const pugi::xml_node& node, CameraMetadataParserDelegate& delegate) {
    for (auto child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        CameraMetadataParserDelegate::Attributes attributes;
        for (const auto& a : child.attributes())
            attributes.emplace(a.name(), a.value());
        delegate.didStartElement(child.name(), std::string(), child.name(), attributes);
        walk(child, delegate);
    }
}

} // namespace

void CameraMetadataParserDelegate::didStartElement(const std::string& elementName, const std::string&,
                                                   const std::string&, const Attributes& attributes) {
    currentElement_ = elementName;
    if (elementName == "Device") {
        collected_.manufacturer = attribute(attributes, "manufacturer");
        collected_.model = attribute(attributes, "modelName");
        collected_.serialNumber = attribute(attributes, "serialNo");
    }
    if (elementName == "Group")
        currentGroupName_ = attribute(attributes, "name");
    if (currentGroupName_ != "CameraUnitMetadataSet" || elementName != "Item" || attributes.empty())
        return;
    const auto name = attributes.find("name");
    if (name == attributes.end())
        return;
    const auto value = attribute(attributes, "value");
    if (name->second == "CaptureGammaEquation")
        collected_.gammaEquation = value;
    else if (name->second == "CaptureColorPrimaries")
        collected_.colorPrimaries = value;
    else if (name->second == "CodingEquations")
        collected_.codingEquations = value;
}

void CameraMetadataParserDelegate::parserDidEndDocument() { result_ = collected_; }

bool parseXML(const Platform::Data& xml, CameraMetadataParserDelegate& delegate) {
    pugi::xml_document document;
    // Default options: a DOCTYPE is skipped, so no entity is ever declared or fetched.
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default))
        return false;
    walk(document, delegate);
    delegate.parserDidEndDocument();
    return true;
}

bool parseXML(const std::filesystem::path& url, CameraMetadataParserDelegate& delegate) {
    std::ifstream in(url, std::ios::binary);
    if (!in)
        return false;
    const Platform::Data xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseXML(xml, delegate);
}

} // namespace CoreMediaIO
