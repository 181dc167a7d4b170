#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

namespace CoreMediaIO {

// The camera and picture settings that Sony cameras write into the XML file beside a clip.
struct SonyCameraMetadata {
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> serialNumber;
    std::optional<std::string> gammaEquation;
    std::optional<std::string> colorPrimaries;
    std::optional<std::string> codingEquations;
    friend bool operator==(const SonyCameraMetadata&, const SonyCameraMetadata&) = default;
};

// Collects the camera's values from the opening tags of one parse, in document order.
class CameraMetadataParserDelegate {
public:
    using Attributes = std::map<std::string, std::string>;

    void didStartElement(const std::string& elementName, const std::string& namespaceURI,
                         const std::string& qualifiedName, const Attributes& attributes);
    void parserDidEndDocument();

    // Absent until the end of the document was reached.
    const std::optional<SonyCameraMetadata>& result() const { return result_; }
    const std::string& currentElement() const { return currentElement_; }
    const std::string& currentGroupName() const { return currentGroupName_; }

private:
    std::optional<SonyCameraMetadata> result_;
    std::string currentElement_;
    std::string currentGroupName_;
    SonyCameraMetadata collected_;
};

// Parses an XML document and hands its opening tags and end to the delegate. False when the
// document is not well-formed (the delegate then has no result). No DTD or external entity is read.
bool parseXML(const Platform::Data& xml, CameraMetadataParserDelegate& delegate);
bool parseXML(const std::filesystem::path& url, CameraMetadataParserDelegate& delegate);

} // namespace CoreMediaIO
