#include "CatalogKit/Conversion/DevelopPresetXMP.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include <pugixml.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {

pugi::xml_node descriptionNode(const pugi::xml_document& document) {
    return document.document_element().child("rdf:RDF").child("rdf:Description");
}

std::optional<std::string> attributeText(const pugi::xml_node& node, const std::string& name) {
    auto attribute = node.attribute(name.c_str());
    if (!attribute)
        return std::nullopt;
    return std::string(attribute.value());
}

XMPAttributeValue attributeValue(const pugi::xml_node& node, const std::string& name) {
    if (auto text = attributeText(node, name))
        return *text;
    return std::monostate{};
}

// The text of <child>/rdf:Alt/rdf:li, none when an element is missing.
std::optional<std::string> altText(const pugi::xml_node& description, const char* child) {
    auto li = description.child(child).child("rdf:Alt").child("rdf:li");
    if (!li)
        return std::nullopt;
    return std::string(li.text().get());
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    // Parse with the sign so that the most negative value still fits.
    std::string digits = negative ? "-" + text.substr(start) : text.substr(start);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    if (text[0] == '+') {
        start = 1;
        if (text.size() == 1 || text[1] == '-' || text[1] == '+')
            return std::nullopt;
    }
    double value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::string trimmed(const std::string& text) {
    const char* spaces = " \t\n\r\f\v";
    auto begin = text.find_first_not_of(spaces);
    if (begin == std::string::npos)
        return "";
    auto end = text.find_last_not_of(spaces);
    return text.substr(begin, end - begin + 1);
}

std::string listText(const std::vector<std::int64_t>& entry) {
    std::string text = "[";
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(entry[i]);
    }
    return text + "]";
}

const char* componentName(XMPHSLComponent component) {
    switch (component) {
    case XMPHSLComponent::Hue:
        return "Hue";
    case XMPHSLComponent::Saturation:
        return "Saturation";
    case XMPHSLComponent::Luminance:
        return "Luminance";
    }
    return "Hue";
}

// The colour's part of a settings name: its raw value capitalised, cyan as "Aqua".
std::string colourName(ColorMixColor color) {
    if (color == ColorMixColor::cyan)
        return "Aqua";
    auto name = ColorMixColors::rawValue(color);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::optional<HSLCorrection> zone(const pugi::xml_node& description, const char* hue, const char* saturation,
                                  const char* luminance) {
    auto h = xmpIntValue(attributeValue(description, hue));
    auto s = xmpIntValue(attributeValue(description, saturation));
    auto l = xmpIntValue(attributeValue(description, luminance));
    if (!h || !s || !l)
        return std::nullopt;
    return HSLCorrection{*h, *s, *l};
}

} // namespace

std::optional<double> xmpDoubleValue(const XMPAttributeValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return parseDouble(*text);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*integer);
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    return std::nullopt;
}

std::optional<std::int64_t> xmpIntValue(const XMPAttributeValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return parseInteger(*text);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (const auto* number = std::get_if<double>(&value)) {
        // A number's integer part, where it fits.
        if (!(*number > -9.3e18 && *number < 9.3e18))
            return std::nullopt;
        return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

std::optional<std::vector<std::vector<std::int64_t>>> integerSequence(const pugi::xml_node& element,
                                                                      const char* childName) {
    auto sequence = element.child(childName).child("rdf:Seq");
    std::vector<std::vector<std::int64_t>> result;
    bool anyItem = false;
    for (auto li : sequence.children("rdf:li")) {
        anyItem = true;
        const std::string text = li.text().get();
        if (text.empty())
            continue;
        std::vector<std::int64_t> numbers;
        std::size_t start = 0;
        while (true) {
            auto comma = text.find(',', start);
            auto piece =
                trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (auto number = parseInteger(piece))
                numbers.push_back(*number);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        result.push_back(std::move(numbers));
    }
    if (!anyItem)
        return std::nullopt;
    return result;
}

std::optional<ControlPoints> extractCurve(const std::optional<std::vector<std::vector<std::int64_t>>>& list) {
    if (!list)
        return std::nullopt;
    ControlPoints points;
    for (const auto& entry : *list) {
        if (entry.size() != 2) {
            catalogKitLogger()->error("Unable to extract TonalCurve because of corrupted data : {}",
                                      listText(entry));
            return std::nullopt;
        }
        points.push_back(std::make_shared<DGControlPoint>(static_cast<double>(entry[0]) / 255.0,
                                                          static_cast<double>(entry[1]) / 255.0));
    }
    return points;
}

std::shared_ptr<ColorMix> hslColorMix(const pugi::xml_document& xmp, const CatalogType& source,
                                      XMPHSLComponent component) {
    auto mix = std::make_shared<ColorMix>(source, ColorMixType::RGBMix);
    const auto description = descriptionNode(xmp);
    for (auto color : ColorMixColors::allCases()) {
        const auto name = std::string("crs:") + componentName(component) + "Adjustment" + colourName(color);
        mix->setValue(xmpDoubleValue(attributeValue(description, name)).value_or(0), color);
    }
    return mix;
}

std::shared_ptr<pugi::xml_document> parseXMPPreset(const std::string& text) {
    auto document = std::make_shared<pugi::xml_document>();
    // Without parse_doctype the document type declaration is skipped, so no
    // entity it declares is ever expanded.
    const unsigned options = (pugi::parse_default | pugi::parse_trim_pcdata) & ~pugi::parse_doctype;
    auto result = document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result)
        return nullptr;
    return document;
}

std::optional<PhotoDevelopmentAdjustment>
PhotoDevelopmentAdjustment::makeWithXmpPreset(const pugi::xml_document& xmpPreset) {
    PhotoDevelopmentAdjustment record(CatalogType::lightroom());
    const auto description = descriptionNode(xmpPreset);
    auto number = [&](const char* name) { return xmpDoubleValue(attributeValue(description, name)); };

    record.presetName = altText(description, "crs:Name");
    record.presetCollection = attributeText(description, "crs:Cluster");
    record.presetGroup = altText(description, "crs:Group");

    record.light.setIsEnabled(true);
    record.light.whites = number("crs:Whites2012");
    record.light.blacks = number("crs:Blacks2012");
    record.light.exposure = number("crs:Exposure2012");

    record.color.setIsEnabled(true);
    record.color.saturation = number("crs:Saturation");
    record.color.vibrance = number("crs:Vibrance");

    record.effects.clarity = number("crs:Clarity2012");
    record.effects.dehaze = number("crs:Dehaze");
    record.effects.texture = number("crs:Texture");

    record.curves.rgbCurve = extractCurve(integerSequence(description, "crs:ToneCurvePV2012"));
    record.curves.redCurve = extractCurve(integerSequence(description, "crs:ToneCurvePV2012Red"));
    record.curves.greenCurve = extractCurve(integerSequence(description, "crs:ToneCurvePV2012Green"));
    record.curves.blueCurve = extractCurve(integerSequence(description, "crs:ToneCurvePV2012Blue"));

    auto grayscale = attributeText(description, "crs:ConvertToGrayscale");
    std::string lowered = grayscale.value_or("");
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    record.bwChannelMixer.setIsEnabled(lowered == "true");

    if (description.attribute("crs:HueAdjustmentRed")) {
        record.hslChannelMixer.setIsEnabled(true);
        record.hslChannelMixer.hueColorMix =
            hslColorMix(xmpPreset, CatalogType::lightroom(), XMPHSLComponent::Hue);
        record.hslChannelMixer.saturationColorMix =
            hslColorMix(xmpPreset, CatalogType::lightroom(), XMPHSLComponent::Saturation);
        record.hslChannelMixer.lightnessColorMix =
            hslColorMix(xmpPreset, CatalogType::lightroom(), XMPHSLComponent::Luminance);
    }

    auto shadows = zone(description, "crs:SplitToningShadowHue", "crs:SplitToningShadowSaturation",
                        "crs:ColorGradeShadowLum");
    auto midTones =
        zone(description, "crs:ColorGradeMidtoneHue", "crs:ColorGradeMidtoneSat", "crs:ColorGradeMidtoneLum");
    auto highlights = zone(description, "crs:SplitToningHighlightHue", "crs:SplitToningHighlightSaturation",
                           "crs:ColorGradeHighlightLum");
    auto global =
        zone(description, "crs:ColorGradeGlobalHue", "crs:ColorGradeGlobalSat", "crs:ColorGradeGlobalLum");
    if (shadows || midTones || highlights || global)
        record.colorGrading = ColorGrading(highlights, midTones, shadows, global);
    return record;
}

} // namespace CatalogKit
