#include "TavikXMPKit/XMLElement.h"

#include <pugixml.hpp>

namespace TavikXMPKit {

XMLElement::XMLElement(std::string name, std::optional<std::string> text)
    : name_(std::move(name)), text_(std::move(text)) {}

const std::string* XMLElement::attribute(const std::string& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

XMLElement* XMLElement::firstChild(const std::string& name) const {
    for (const auto& child : children_)
        if (child->name_ == name)
            return child.get();
    return nullptr;
}

XMLElement& XMLElement::addChild(std::unique_ptr<XMLElement> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

XMLElement& XMLElement::addChild(std::string name, std::optional<std::string> text) {
    return addChild(std::make_unique<XMLElement>(std::move(name), std::move(text)));
}

void XMLElement::removeAllChildren() {
    while (!children_.empty())
        children_.pop_back();
}

std::string escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XMLElement::serialized(int depth) const {
    std::string out(static_cast<std::size_t>(depth), '\t');
    out += "<" + name_;
    for (const auto& [key, value] : attributes_)
        out += " " + key + "=\"" + escapeXML(value) + "\"";
    if (children_.empty()) {
        if (!text_)
            return out + " />";
        return out + ">" + escapeXML(*text_) + "</" + name_ + ">";
    }
    out += ">\n";
    for (const auto& child : children_)
        out += child->serialized(depth + 1) + "\n";
    out += std::string(static_cast<std::size_t>(depth), '\t') + "</" + name_ + ">";
    return out;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::unique_ptr<XMLElement> convert(const pugi::xml_node& node) {
    auto element = std::make_unique<XMLElement>(node.name());
    for (const auto& attribute : node.attributes())
        element->setAttribute(attribute.name(), attribute.value());
    std::optional<std::string> text;
    bool seenElement = false;
    for (const auto& child : node.children()) {
        const auto type = child.type();
        if (type == pugi::node_element) {
            seenElement = true;
            element->addChild(convert(child));
        } else if (!seenElement && (type == pugi::node_pcdata || type == pugi::node_cdata)) {
            text = text.value_or("") + child.value();
        }
    }
    if (element->children().empty() && text)
        text = trimmed(*text);
    element->setText(std::move(text));
    return element;
}

} // namespace

std::unique_ptr<XMLElement> parseXML(std::string_view bytes) {
    pugi::xml_document document;
    // No DOCTYPE processing: pugixml never loads external entities, and
    // without parse_doctype a DTD is skipped rather than kept.
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;
    const auto result = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!result)
        return nullptr;
    const auto root = document.document_element();
    if (!root)
        return nullptr;
    return convert(root);
}

} // namespace TavikXMPKit
