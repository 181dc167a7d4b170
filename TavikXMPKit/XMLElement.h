#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TavikXMPKit {

// One element of an XML tree with its qualified name exactly as written
// (namespaces are not processed), an optional text, its attributes and its
// child elements in document order. Children are owned; the parent is a
// plain back reference.
class XMLElement {
public:
    explicit XMLElement(std::string name, std::optional<std::string> text = std::nullopt);
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    const std::string& name() const { return name_; }
    XMLElement* parent() const { return parent_; }

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }

    // Ascending by name (code-point order of the UTF-8 bytes).
    const std::map<std::string, std::string>& attributes() const { return attributes_; }
    const std::string* attribute(const std::string& name) const;
    void setAttribute(const std::string& name, std::string value) { attributes_[name] = std::move(value); }
    bool hasAttribute(const std::string& name) const { return attributes_.count(name) != 0; }

    const std::vector<std::unique_ptr<XMLElement>>& children() const { return children_; }
    // The first direct child with exactly this name.
    XMLElement* firstChild(const std::string& name) const;
    XMLElement* firstChildElement() const { return children_.empty() ? nullptr : children_.front().get(); }
    XMLElement& addChild(std::unique_ptr<XMLElement> child);
    XMLElement& addChild(std::string name, std::optional<std::string> text = std::nullopt);
    void removeAllChildren();

    // Tab-indented form: attributes sorted, texts escaped, no declaration
    // and no final line break.
    std::string serialized(int depth = 0) const;

private:
    std::string name_;
    std::optional<std::string> text_;
    std::map<std::string, std::string> attributes_;
    std::vector<std::unique_ptr<XMLElement>> children_;
    XMLElement* parent_ = nullptr;
};

// Parses bytes into an element tree: no DTD or external entities, names as
// written, a leaf element's text trimmed (and present, possibly empty, when
// the element had character data); the text of an element with children is
// the character data before its first child, untrimmed. Nothing when the
// bytes are not well-formed or hold no element.
std::unique_ptr<XMLElement> parseXML(std::string_view bytes);

// Texts and attribute values as written by serialized().
std::string escapeXML(std::string_view text);

} // namespace TavikXMPKit
