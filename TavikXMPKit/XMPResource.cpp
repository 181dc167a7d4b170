#include "TavikXMPKit/XMPResource.h"

#include <unordered_set>

#include "TavikXMPKit/XMLElement.h"

namespace TavikXMPKit {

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

} // namespace

XMPResource::XMPResource(const XMLElement& element, XMPNamespaceBindings bindings_)
    : bindings(std::move(bindings_)) {
    holders.push_back(&element);
    for (const auto& child : element.children())
        if (child->name() == "rdf:Description")
            holders.push_back(child.get());
}

XMPResource::XMPResource(std::vector<const XMLElement*> holders_, XMPNamespaceBindings bindings_)
    : holders(std::move(holders_)), bindings(std::move(bindings_)) {}

const XMLElement* XMPResource::element(const XMPName& name) const {
    const auto keys = name.candidateKeys(bindings);
    const std::unordered_set<std::string> candidates(keys.begin(), keys.end());
    for (const auto* holder : holders)
        for (const auto& child : holder->children())
            if (candidates.count(child->name()))
                return child.get();
    return nullptr;
}

std::vector<const XMLElement*> XMPResource::items(const XMPName& name) const {
    std::vector<const XMLElement*> result;
    const XMLElement* property = element(name);
    if (!property)
        return result;
    for (const auto& container : property->children()) {
        const auto& n = container->name();
        if (n != "rdf:Bag" && n != "rdf:Seq" && n != "rdf:Alt")
            continue;
        for (const auto& item : container->children())
            if (item->name() == "rdf:li")
                result.push_back(item.get());
    }
    return result;
}

std::optional<std::string> XMPResource::string(const XMPName& forName) const {
    const auto keys = forName.candidateKeys(bindings);
    for (const auto* holder : holders)
        for (const auto& key : keys)
            if (const auto* value = holder->attribute(key))
                return *value;
    const XMLElement* property = element(forName);
    if (!property)
        return std::nullopt;
    if (const auto* value = property->attribute("rdf:value"))
        return *value;
    const XMLElement* alternative = property->firstChild("rdf:Alt");
    if (!alternative) {
        if (!property->children().empty() || !property->text())
            return std::nullopt;
        return trimmed(*property->text());
    }
    const XMLElement* first = nullptr;
    for (const auto& item : alternative->children()) {
        if (item->name() != "rdf:li")
            continue;
        if (!first)
            first = item.get();
        if (const auto* lang = item->attribute("xml:lang"); lang && *lang == "x-default")
            return item->text();
    }
    return first ? first->text() : std::nullopt;
}

std::vector<std::string> XMPResource::strings(const XMPName& forName) const {
    std::vector<std::string> result;
    for (const auto* item : items(forName)) {
        if (!item->text())
            continue;
        auto text = trimmed(*item->text());
        if (!text.empty())
            result.push_back(std::move(text));
    }
    return result;
}

std::map<std::string, std::string> XMPResource::localizedStrings(const XMPName& forName) const {
    std::map<std::string, std::string> result;
    for (const auto* item : items(forName)) {
        if (!item->text())
            continue;
        auto text = trimmed(*item->text());
        if (text.empty())
            continue;
        const auto* lang = item->attribute("xml:lang");
        result[lang ? *lang : "x-default"] = std::move(text);
    }
    return result;
}

std::optional<XMPResource> XMPResource::resource(const XMPName& forName) const {
    const XMLElement* property = element(forName);
    if (!property)
        return std::nullopt;
    return XMPResource(*property, bindings);
}

std::vector<XMPResource> XMPResource::resources(const XMPName& forName) const {
    std::vector<XMPResource> result;
    for (const auto* item : items(forName))
        result.emplace_back(*item, bindings);
    return result;
}

} // namespace TavikXMPKit
