#include "TavikXMPKit/XMPFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "TavikXMPKit/XMLElement.h"

namespace TavikXMPKit {

namespace {

std::string trimmedOfAt(const std::string& key) {
    std::size_t begin = 0, end = key.size();
    while (begin < end && key[begin] == '@')
        ++begin;
    while (end > begin && key[end - 1] == '@')
        --end;
    return key.substr(begin, end - begin);
}

std::string replacingLR(const std::string& key, const std::string& prefix) {
    std::string out;
    for (std::size_t i = 0; i < key.size();) {
        if (key.compare(i, 3, "#lr") == 0) {
            out += prefix;
            i += 3;
        } else {
            out += key[i++];
        }
    }
    return out;
}

const XMLElement* firstRDFOf(const XMLElement& root) { return root.firstChild("rdf:RDF"); }

std::string lightroomPrefix(const XMLElement& root) {
    const auto* rdf = firstRDFOf(root);
    const auto* description = rdf ? rdf->firstChild("rdf:Description") : nullptr;
    if (!description)
        return "lr";
    for (const auto& [name, value] : description->attributes()) {
        if (value != XMPNamespace::lr)
            continue;
        const auto colon = name.find(':');
        return colon == std::string::npos ? "lr" : name.substr(colon + 1);
    }
    return "lr";
}

bool hasDescendantNamed(const XMLElement& element, const std::string& name) {
    for (const auto& child : element.children())
        if (child->name() == name || hasDescendantNamed(*child, name))
            return true;
    return false;
}

void collectDescriptions(const XMLElement& element, std::vector<const XMLElement*>& out) {
    for (const auto& child : element.children()) {
        if (child->name() == "rdf:Description")
            out.push_back(child.get());
        collectDescriptions(*child, out);
    }
}

std::optional<std::string> attributeOrChildText(const XMLElement& element, const std::string& name) {
    if (const auto* value = element.attribute(name))
        return *value;
    if (const auto* child = element.firstChild(name))
        return child->text();
    return std::nullopt;
}

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throwErrno("cannot create a temporary file beside " + path.string());
    auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno(what);
    };
    // Keep the mode of the file we replace; a new file gets the usual 0644.
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0)
        fail("cannot set the mode of " + temporary);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write " + temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("cannot sync " + temporary);
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("cannot close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("cannot replace " + path.string());
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

XMPFile::XMPFile(std::unique_ptr<XMLElement> root, XMPFileVersion version, std::string lrPrefix)
    : root_(std::move(root)), xmpVersion_(version), currentNamespaceLR_(std::move(lrPrefix)) {}

XMPFile::~XMPFile() = default;

std::shared_ptr<XMPFile> XMPFile::make(const Platform::Data& data) {
    auto root = parseXML(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!root)
        return nullptr;
    XMPFileVersion version;
    if (const auto* toolkit = root->attribute("x:xmptk")) {
        version = XMPFileVersions::fromToolkit(*toolkit);
    } else {
        const auto& name = root->name();
        const auto colon = name.find(':');
        if (colon == std::string::npos || colon == 0 || name.substr(colon + 1) != "xmpmeta")
            return nullptr;
        const auto* declared = root->attribute("xmlns:" + name.substr(0, colon));
        if (!declared || *declared != XMPNamespace::x)
            return nullptr;
        version = XMPFileVersion::unknow;
    }
    auto prefix = lightroomPrefix(*root);
    return std::shared_ptr<XMPFile>(new XMPFile(std::move(root), version, std::move(prefix)));
}

std::shared_ptr<XMPFile> XMPFile::makePath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty())
        return nullptr;
    return make(bytes);
}

std::shared_ptr<XMPFile> XMPFile::makeSidecarForMediaPath(const std::string& mediaPath) {
    auto root = std::make_unique<XMLElement>("x:xmpmeta");
    root->setAttribute("xmlns:x", XMPNamespace::x);
    root->setAttribute("x:xmptk", "Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00        ");
    auto& rdf = root->addChild("rdf:RDF");
    rdf.setAttribute("xmlns:rdf", XMPNamespace::rdf);
    auto& description = rdf.addChild("rdf:Description", std::string());
    const std::pair<const char*, const std::string*> declarations[] = {
        {"xmlns:xmp", &XMPNamespace::xmp},           {"xmlns:xmpMM", &XMPNamespace::xmpMM},
        {"xmlns:stEvt", &XMPNamespace::stEvt},       {"xmlns:tiff", &XMPNamespace::tiff},
        {"xmlns:exif", &XMPNamespace::exif},         {"xmlns:aux", &XMPNamespace::aux},
        {"xmlns:Iptc4xmpExt", &XMPNamespace::Iptc4xmpExt}, {"xmlns:photoshop", &XMPNamespace::photoshop},
        {"xmlns:dc", &XMPNamespace::dc},             {"xmlns:crd", &XMPNamespace::crd},
        {"xmlns:crs", &XMPNamespace::crs},           {"xmlns:onone", &XMPNamespace::onone},
        {"xmlns:lr", &XMPNamespace::lr},
    };
    description.setAttribute("rdf:about", "");
    for (const auto& [name, uri] : declarations)
        description.setAttribute(name, *uri);
    auto file = std::shared_ptr<XMPFile>(new XMPFile(std::move(root), XMPFileVersion::adobeV7_0, "lr"));
    const auto name = std::filesystem::path(mediaPath).filename().string();
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    file->setValue(extension, "photoshop:SidecarForExtension");
    return file;
}

const XMPNamespaceBindings& XMPFile::namespaceBindings() const {
    if (!namespaceBindings_)
        namespaceBindings_ = XMPNamespaceBindings(*root_);
    return *namespaceBindings_;
}

XMPResource XMPFile::rootResource() const {
    std::vector<const XMLElement*> holders;
    for (auto* description : descriptions())
        holders.push_back(description);
    return XMPResource(std::move(holders), namespaceBindings());
}

std::string XMPFile::resolved(const std::string& key) const {
    return namespaceBindings().resolvedKey(replacingLR(key, currentNamespaceLR_));
}

XMLElement* XMPFile::firstRDF() const { return root_->firstChild("rdf:RDF"); }

XMLElement& XMPFile::firstDescription() const {
    if (auto* rdf = firstRDF())
        if (auto* description = rdf->firstChild("rdf:Description"))
            return *description;
    auto& self = const_cast<XMPFile&>(*this);
    if (!self.placeholder_)
        self.placeholder_ = std::make_unique<XMLElement>("rdf:Description", std::string());
    return *self.placeholder_;
}

std::vector<XMLElement*> XMPFile::descriptions() const {
    std::vector<XMLElement*> result;
    if (auto* rdf = firstRDF())
        for (const auto& child : rdf->children())
            if (child->name() == "rdf:Description")
                result.push_back(child.get());
    return result;
}

XMLElement& XMPFile::descriptionElement(const std::string& forKey) const {
    const auto all = descriptions();
    if (all.size() < 2)
        return firstDescription();
    const auto name = trimmedOfAt(resolved(forKey));
    for (auto* description : all)
        if (description->hasAttribute(name) || description->firstChild(name))
            return *description;
    return *all.front();
}

const XMLElement* XMPFile::holderElement(const std::string& forKey) const {
    if (xmpVersion_ != XMPFileVersion::IDImagerV3)
        return &descriptionElement(forKey);
    std::vector<const XMLElement*> all;
    collectDescriptions(*root_, all);
    for (const auto* description : all)
        if (hasDescendantNamed(*description, forKey) || description->hasAttribute(forKey))
            return description;
    return nullptr;
}

std::optional<std::string> XMPFile::value(const std::string& forKey) const {
    const auto* holder = holderElement(forKey);
    if (!holder)
        return std::nullopt;
    const auto name = resolved(forKey);
    if (const auto* value = holder->attribute(name))
        return *value;
    const auto* element = holder->firstChild(name);
    if (!element)
        return std::nullopt;
    if (const auto* alternative = element->firstChild("rdf:Alt"))
        if (const auto* item = alternative->firstChild("rdf:li"))
            return item->text();
    return element->text();
}

std::optional<std::string> XMPFile::value(const std::vector<std::string>& forPath) const {
    if (forPath.empty())
        return std::nullopt;
    if (forPath.size() == 1)
        return value(forPath.front());
    const XMLElement* current = holderElement(forPath.front());
    for (const auto& key : forPath) {
        if (!current)
            return std::nullopt;
        const auto name = resolved(key);
        if (name.find('@') != std::string::npos)
            continue;
        current = current->firstChild(name);
    }
    if (!current)
        return std::nullopt;
    if (forPath.back().find('@') != std::string::npos)
        return attributeOrChildText(*current, trimmedOfAt(resolved(forPath.back())));
    return current->text();
}

std::vector<std::string> XMPFile::values(const std::vector<std::string>& forPath) const {
    std::vector<std::string> result;
    if (forPath.size() < 2)
        return result;
    const XMLElement* current = holderElement(forPath.front());
    for (std::size_t i = 0; current && i + 1 < forPath.size(); ++i)
        current = current->firstChild(resolved(forPath[i]));
    if (!current)
        return result;
    for (const auto& child : current->children())
        if (child->text())
            result.push_back(*child->text());
    return result;
}

std::optional<std::string> XMPFile::value(const std::string& forKey, const std::string& in) const {
    const auto* holder = holderElement(forKey);
    const auto* element = holder ? holder->firstChild(resolved(forKey)) : nullptr;
    const auto* container = element ? element->firstChild(in) : nullptr;
    const auto* item = container ? container->firstChild("rdf:li") : nullptr;
    return item ? item->text() : std::nullopt;
}

std::optional<std::string> XMPFile::attribute(const std::string& name, const std::string& of) const {
    const auto* holder = holderElement(of);
    const auto* element = holder ? holder->firstChild(resolved(of)) : nullptr;
    if (!element)
        return std::nullopt;
    const auto* value = element->attribute(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

void XMPFile::checkWritable() const {
    if (xmpVersion_ == XMPFileVersion::IDImagerV3)
        throw Errors(Errors::Code::cantUpdateXMPVersion);
}

void XMPFile::setValue(const std::string& value, const std::string& forKey) {
    checkWritable();
    auto& target = descriptionElement(forKey);
    const auto name = resolved(forKey);
    if (target.hasAttribute(name)) {
        target.setAttribute(name, value);
        return;
    }
    auto* element = target.firstChild(name);
    if (element && element->text()) {
        element->setText(value);
        return;
    }
    // The compact form these toolkits write themselves.
    if (xmpVersion_ == XMPFileVersion::adobeV7_0 || xmpVersion_ == XMPFileVersion::coreV5_6) {
        target.setAttribute(name, value);
        return;
    }
    if (element)
        element->setText(value);
    else
        target.addChild(name, value);
}

void XMPFile::setValue(const std::string& value, const std::vector<std::string>& forPath) {
    checkWritable();
    if (forPath.empty())
        return;
    if (forPath.size() == 1)
        return setValue(value, forPath.front());
    XMLElement* current = &descriptionElement(forPath.front());
    for (const auto& key : forPath) {
        const auto name = resolved(key);
        auto* child = current->firstChild(name);
        current = child ? child : &current->addChild(name);
    }
    current->setText(value);
}

void XMPFile::setValues(const std::vector<std::string>& values, const std::vector<std::string>& forPath) {
    checkWritable();
    if (forPath.size() < 2)
        return;
    XMLElement* current = &descriptionElement(forPath.front());
    for (std::size_t i = 0; i + 1 < forPath.size(); ++i) {
        const auto name = resolved(forPath[i]);
        auto* child = current->firstChild(name);
        current = child ? child : &current->addChild(name);
    }
    const auto itemName = resolved(forPath.back());
    current->removeAllChildren();
    for (const auto& value : values)
        current->addChild(itemName, value);
}

XMPFile::CreationEvent XMPFile::creationEvent() const {
    const auto* rdf = firstRDF();
    const auto* description = rdf ? rdf->firstChild("rdf:Description") : nullptr;
    const auto* history = description ? description->firstChild("xmpMM:History") : nullptr;
    const auto* sequence = history ? history->firstChild("rdf:Seq") : nullptr;
    if (!sequence || sequence->children().empty())
        return {};
    const XMLElement* chosen = nullptr;
    for (const auto& item : sequence->children()) {
        const auto* action = item->attribute("stEvt:action");
        bool created = action && *action == "created";
        if (!created)
            if (const auto* child = item->firstChild("stEvt:action"); child && child->text() == "created")
                created = true;
        if (created) {
            chosen = item.get();
            break;
        }
    }
    if (!chosen)
        chosen = sequence->children().front().get();
    return {attributeOrChildText(*chosen, "stEvt:when"), attributeOrChildText(*chosen, "stEvt:softwareAgent")};
}

void XMPFile::declareStandardNamespaces() {
    auto& description = firstDescription();
    const std::pair<std::string, const std::string*> declarations[] = {
        {"xmlns:dc", &XMPNamespace::dc},
        {"xmlns:xmp", &XMPNamespace::xmp},
        {"xmlns:photoshop", &XMPNamespace::photoshop},
        {"xmlns:xmpRights", &XMPNamespace::xmpRights},
        {"xmlns:Iptc4xmpExt", &XMPNamespace::Iptc4xmpExt},
        {"xmlns:" + currentNamespaceLR_, &XMPNamespace::lr},
    };
    for (const auto& [name, uri] : declarations)
        if (!description.hasAttribute(name))
            description.setAttribute(name, *uri);
    namespaceBindings_.reset();
}

std::string XMPFile::serialized(bool compact) const {
    auto text = root_->serialized();
    if (compact)
        std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
    return text;
}

void XMPFile::save(const std::string& toPath, bool compact) {
    declareStandardNamespaces();
    writeFileAtomically(toPath, serialized(compact));
}

std::vector<std::string> XMPFile::prefixes(const std::string& forNamespaceURI) const {
    const auto& bindings = namespaceBindings();
    auto it = bindings.prefixesByURI.find(forNamespaceURI);
    return it == bindings.prefixesByURI.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> XMPFile::namespaceURI(const std::string& forPrefix) const {
    const auto& bindings = namespaceBindings();
    auto it = bindings.uriByPrefix.find(forPrefix);
    return it == bindings.uriByPrefix.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace TavikXMPKit
