#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/QuilloError.h"
#include "TavikXMPKit/XMPNamespace.h"
#include "TavikXMPKit/XMPResource.h"

namespace TavikXMPKit {

class XMLElement;

// One XMP document (a sidecar file or a packet) held as an XML tree. Used by
// one thread at a time: even reads fill the cached namespace bindings.
class XMPFile {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cantUpdateXMPVersion };
        explicit Errors(Code code) : QuilloError("cantUpdateXMPVersion"), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    struct CreationEvent {
        std::optional<std::string> when;
        std::optional<std::string> softwareAgent;
    };

    // Each gives nothing instead of failing.
    static std::shared_ptr<XMPFile> make(const Platform::Data& data);
    static std::shared_ptr<XMPFile> makePath(const std::string& path);
    static std::shared_ptr<XMPFile> makeSidecarForMediaPath(const std::string& mediaPath);

    virtual ~XMPFile();
    XMPFile(const XMPFile&) = delete;
    XMPFile& operator=(const XMPFile&) = delete;

    // Writes the root element (no declaration, no packet wrapper) through a
    // temporary file that replaces the target; `compact` removes every line
    // feed and tab of the layout. Throws std::system_error; the former file
    // is then unchanged.
    virtual void save(const std::string& toPath, bool compact);

    virtual std::optional<std::string> value(const std::string& forKey) const;
    virtual std::optional<std::string> value(const std::vector<std::string>& forPath) const;
    virtual const XMLElement* holderElement(const std::string& forKey) const;
    virtual std::vector<XMLElement*> descriptions() const;
    virtual XMLElement& descriptionElement(const std::string& forKey) const;
    virtual std::vector<std::string> values(const std::vector<std::string>& forPath) const;
    virtual std::optional<std::string> value(const std::string& forKey, const std::string& in) const;
    virtual std::optional<std::string> attribute(const std::string& name, const std::string& of) const;
    virtual void setValue(const std::string& value, const std::string& forKey);
    virtual void setValue(const std::string& value, const std::vector<std::string>& forPath);
    virtual void setValues(const std::vector<std::string>& values, const std::vector<std::string>& forPath);
    virtual CreationEvent creationEvent() const;
    virtual void declareStandardNamespaces();
    virtual std::vector<std::string> prefixes(const std::string& forNamespaceURI) const;
    virtual std::optional<std::string> namespaceURI(const std::string& forPrefix) const;

    const XMPNamespaceBindings& namespaceBindings() const;
    XMPResource rootResource() const;

    XMPFileVersion xmpVersion() const { return xmpVersion_; }
    const std::string& currentNamespaceLR() const { return currentNamespaceLR_; }
    const XMLElement& root() const { return *root_; }
    // The serialised root as save() writes it.
    std::string serialized(bool compact) const;

protected:
    XMPFile(std::unique_ptr<XMLElement> root, XMPFileVersion version, std::string lrPrefix);

private:
    // "#lr" replaced by the document's Lightroom prefix, then resolved.
    std::string resolved(const std::string& key) const;
    XMLElement* firstRDF() const;
    XMLElement& firstDescription() const;
    void checkWritable() const;

    std::unique_ptr<XMLElement> root_;
    XMPFileVersion xmpVersion_;
    std::string currentNamespaceLR_;
    mutable std::optional<XMPNamespaceBindings> namespaceBindings_;
    // Where writes go when the document has no description; never saved.
    std::unique_ptr<XMLElement> placeholder_;
};

// Writes `bytes` to a temporary file in the target's folder, syncs it and
// renames it over `path`. Throws std::system_error.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

} // namespace TavikXMPKit
