#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/XmpSideCarDefinition.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarAdjustmentStacks.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKeywordEdits.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/VideoType.h"
#include "TavikXMPKit/XMPFile.h"

namespace fs = std::filesystem;

namespace CatalogKit {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lowered(const std::string& text) { return MetaUtilities::lowercased(text); }

std::string extensionOf(const std::string& path) { return MetaUtilities::pathExtension(path); }

std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

// The format named by a "_jpg"-style suffix of a lower-cased name, if any.
std::optional<std::string> formatSuffix(const std::string& name) {
    for (const char* suffix : {"_jpg", "_dng", "_heic", "_jpeg"})
        if (endsWith(name, suffix))
            return std::string(suffix + 1);
    return std::nullopt;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!name.empty())
            names.push_back(name);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : "/") + name;
    return out;
}

bool isRawMaster(const std::string& masterPath) {
    return ImageTypes::fromFileExtension(lowered(extensionOf(masterPath))) == ImageType::RAW;
}

const TavikXMPKit::XMPName hierarchicalName{TavikXMPKit::XMPNamespace::lr, "hierarchicalSubject", std::string("lr")};
const TavikXMPKit::XMPName flatName{TavikXMPKit::XMPNamespace::dc, "subject", std::string("dc")};
const TavikXMPKit::XMPName peopleName{TavikXMPKit::XMPNamespace::Iptc4xmpExt, "PersonInImage",
                                      std::string("Iptc4xmpExt")};

} // namespace

std::shared_ptr<XmpSideCarDefinition> XmpSideCarDefinition::make(const std::string& sideCarPath,
                                                                 const std::optional<std::string>& masterPath) {
    const auto name = lowered(stemOf(sideCarPath));
    const auto suffix = formatSuffix(name);
    if (masterPath && suffix && *suffix != lowered(extensionOf(*masterPath)))
        return nullptr;
    std::shared_ptr<XmpSideCarDefinition> definition(new XmpSideCarDefinition());
    definition->fullPath_ = sideCarPath;
    definition->masterPath_ = masterPath;
    definition->observedFileState_ = SideCarFileState::of(sideCarPath);
    try {
        definition->xmpFile_ = TavikXMPKit::XMPFile::makePath(sideCarPath);
    } catch (...) {
        return nullptr;
    }
    if (!definition->xmpFile_)
        return nullptr;
    if (definition->xmpFile_->value(std::vector<std::string>{"nitro:OriginalPixelSize"})) {
        if (masterPath && !suffix && !isRawMaster(*masterPath))
            return nullptr;
        definition->sideCarType_ = SideCarType::xmpNitro;
    }
    return definition;
}

std::shared_ptr<XmpSideCarDefinition> XmpSideCarDefinition::makeNew(const std::string& sideCarPath,
                                                                    const std::string& masterPath) {
    std::shared_ptr<XmpSideCarDefinition> definition(new XmpSideCarDefinition());
    definition->fullPath_ = sideCarPath;
    definition->masterPath_ = masterPath;
    definition->observedFileState_ = SideCarFileState::of(sideCarPath);
    definition->xmpFile_ = TavikXMPKit::XMPFile::makeSidecarForMediaPath(masterPath);
    if (!definition->xmpFile_)
        return nullptr;
    if (definition->xmpFile_->value(std::vector<std::string>{"nitro:OriginalPixelSize"}))
        definition->sideCarType_ = SideCarType::xmpNitro;
    return definition;
}

std::shared_ptr<XmpSideCarDefinition> XmpSideCarDefinition::makeForMasterPath(const std::string& masterPath,
                                                                              SideCarType sideCarType) {
    if (masterPath.empty() || masterPath.back() == '/' || fs::path(masterPath).filename().empty())
        return nullptr;
    const auto extension = SideCarTypes::fileExtension(sideCarType).value_or("xmp");
    auto path = fs::path(masterPath);
    path.replace_extension(extension);
    return makeNew(path.string(), masterPath);
}

std::vector<std::string> XmpSideCarDefinition::xmpPath(SideCarMetadata key) {
    using K = SideCarMetadata;
    const std::string info = "Iptc4xmpCore:CreatorContactInfo";
    switch (key) {
    case K::Label: return {"xmp:Label"};
    case K::Rating: return {"xmp:Rating"};
    case K::Flag: return {"nitro:Flag"};
    case K::ContactCreator: return {"dc:creator", "rdf:Seq", "rdf:li"};
    case K::Title: return {"dc:title", "rdf:Alt", "rdf:li"};
    case K::Copyright: return {"dc:rights", "rdf:Alt", "rdf:li"};
    case K::Description: return {"dc:description", "rdf:Alt", "rdf:li"};
    case K::UsageTerms: return {"xmpRights:UsageTerms", "rdf:Alt", "rdf:li"};
    case K::CopyrightInfoUrl: return {"xmpRights:WebStatement"};
    case K::Headline: return {"photoshop:Headline"};
    case K::JobIdentifier: return {"photoshop:TransmissionReference"};
    case K::Instructions: return {"photoshop:Instructions"};
    case K::CreditLine: return {"photoshop:Credit"};
    case K::Source: return {"photoshop:Source"};
    case K::DescriptionWriter: return {"photoshop:CaptionWriter"};
    case K::JobTitle: return {"photoshop:AuthorsPosition"};
    case K::ImageCity: return {"photoshop:City"};
    case K::ImageState: return {"photoshop:State"};
    case K::ImageCountry: return {"photoshop:Country"};
    case K::IntelectuelGenre: return {"Iptc4xmpCore:IntellectualGenre"};
    case K::ImageLocation: return {"Iptc4xmpCore:Location"};
    case K::ImageCountryCode: return {"Iptc4xmpCore:CountryCode"};
    case K::ContactCity: return {info, "@Iptc4xmpCore:CiAdrCity"};
    case K::ContactState: return {info, "@Iptc4xmpCore:CiAdrRegion"};
    case K::ContactPostalCode: return {info, "@Iptc4xmpCore:CiAdrPcode"};
    case K::ContactCountry: return {info, "@Iptc4xmpCore:CiAdrCtry"};
    case K::ContactPhone: return {info, "@Iptc4xmpCore:CiTelWork"};
    case K::ContactEmail: return {info, "@Iptc4xmpCore:CiEmailWork"};
    case K::ContactWebSite: return {info, "@Iptc4xmpCore:CiUrlWork"};
    case K::CaptureDateUpdatedByUser: return {"exif:DateTimeOriginal"};
    case K::Favorite:
    case K::LastEditDate:
    case K::GPSCoordinate:
    case K::FaceKeywords: return {};
    case K::GPSCoordinateLong: return {"exif:GPSLongitude"};
    case K::GPSCoordinateLat: return {"exif:GPSLatitude"};
    case K::Orientation: return {"tiff:Orientation"};
    case K::Keywords: return {"dc:subject", "rdf:Bag", "rdf:li"};
    case K::Faces: return {"Iptc4xmpExt:PersonInImage", "rdf:Bag", "rdf:li"};
    case K::CreatorTool: return {"xmp:CreatorTool"};
    }
    return {};
}

std::vector<std::string> XmpSideCarDefinition::normalizedKeywords(const std::set<std::string>& keywords) {
    std::vector<std::string> out;
    for (const auto& keyword : keywords)
        out.push_back(SideCarKeywordEdits::normalized(keyword));
    return out;
}

bool XmpSideCarDefinition::isUTCMarked(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos)
        return false;
    const auto trimmed = text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
    return endsWith(trimmed, "Z") || endsWith(trimmed, "-00:00") || endsWith(trimmed, "-0000");
}

std::vector<SideCarVersion> XmpSideCarDefinition::sideCarVersions() const {
    SideCarVersion version;
    if (sideCarType_ == SideCarType::xmpNitro && masterPath_)
        version.uuid = masterPath_;
    version.sideCarDef = std::const_pointer_cast<XmpSideCarDefinition>(shared_from_this());
    return {version};
}

std::optional<std::string> XmpSideCarDefinition::value(const SideCarVersion&, SideCarMetadata key) const {
    const auto path = xmpPath(key);
    if (!xmpFile_ || path.empty())
        return std::nullopt;
    return xmpFile_->value(path);
}

std::optional<std::vector<std::string>> XmpSideCarDefinition::values(const SideCarVersion&, SideCarMetadata key) const {
    if (!xmpFile_)
        return std::nullopt;
    return xmpFile_->values(xmpPath(key));
}

std::optional<std::string> XmpSideCarDefinition::dateText() const {
    if (!xmpFile_)
        return std::nullopt;
    return xmpFile_->value(std::vector<std::string>{"exif:DateTimeOriginal"});
}

std::optional<Platform::Date> XmpSideCarDefinition::captureDate(const SideCarVersion&) const {
    auto text = dateText();
    auto parsed = text ? dateAndOffset(*text) : std::nullopt;
    return parsed ? std::optional<Platform::Date>(parsed->first) : std::nullopt;
}

std::optional<int> XmpSideCarDefinition::captureDateOffset(const SideCarVersion&) const {
    auto text = dateText();
    if (!text || isUTCMarked(*text))
        return std::nullopt;
    auto parsed = dateAndOffset(*text);
    return parsed ? parsed->second : std::nullopt;
}

std::optional<Platform::Date> XmpSideCarDefinition::captureDateUTC(const SideCarVersion&) const {
    auto text = dateText();
    auto parsed = text ? dateAndOffset(*text) : std::nullopt;
    if (!parsed)
        return std::nullopt;
    if (isUTCMarked(*text))
        return parsed->first;
    if (parsed->second)
        return parsed->first - std::chrono::seconds(*parsed->second);
    return std::nullopt;
}

std::optional<Platform::Date> XmpSideCarDefinition::lastEditDate(const SideCarVersion&) const {
    std::error_code ec;
    auto time = fs::last_write_time(fullPath_, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<Platform::Date::duration>(std::chrono::file_clock::to_sys(time));
}

std::optional<PhotoStatusFlag> XmpSideCarDefinition::flag(const SideCarVersion&) const {
    if (!xmpFile_)
        return std::nullopt;
    auto text = xmpFile_->value(std::vector<std::string>{"nitro:Flag"});
    if (!text || text->empty())
        return std::nullopt;
    const char* begin = text->data();
    if (*begin == '+')
        ++begin;
    long long number = 0;
    auto [end, ec] = std::from_chars(begin, text->data() + text->size(), number);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    switch (number) {
    case -1: return PhotoStatusFlag::rejected;
    case 0: return PhotoStatusFlag::none;
    case 1: return PhotoStatusFlag::picked;
    default: return std::nullopt;
    }
}

std::vector<VersionPreview> XmpSideCarDefinition::getPreviews(const SideCarVersion&, const SideCarPreviewHelper*) const {
    // The Nitro editor's preview cache lives in a macOS container folder that
    // does not exist on this system.
    return {};
}

std::shared_ptr<ImageAdjustmentStack> XmpSideCarDefinition::imageAdjustmentStack(const SideCarVersion&) const {
    if (sideCarType_ != SideCarType::xmpNitro || !xmpFile_)
        return nullptr;
    if (!xmpFile_->value(std::string("nitro:EditModel")) && !xmpFile_->value(std::string("crs:Version")))
        return nullptr;
    return std::make_shared<XmpImageAdjustmentStack>(std::nullopt, masterPath_);
}

std::vector<std::string> XmpSideCarDefinition::storedHierarchical() const {
    return xmpFile_ ? xmpFile_->rootResource().strings(hierarchicalName) : std::vector<std::string>{};
}

std::vector<std::string> XmpSideCarDefinition::storedFlat() const {
    return xmpFile_ ? xmpFile_->rootResource().strings(flatName) : std::vector<std::string>{};
}

std::optional<std::vector<std::string>> XmpSideCarDefinition::keywords(const SideCarVersion&) const {
    const auto hierarchical = storedHierarchical();
    std::set<std::string> pieces;
    for (const auto& path : hierarchical) {
        std::size_t start = 0;
        while (true) {
            auto bar = path.find('|', start);
            pieces.insert(SideCarKeywordEdits::normalized(path.substr(start, bar == std::string::npos ? bar : bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    }
    std::vector<std::string> out = hierarchical;
    std::set<std::string> seen;
    for (const auto& keyword : storedFlat())
        if (!pieces.count(SideCarKeywordEdits::normalized(keyword)) && seen.insert(keyword).second)
            out.push_back(keyword);
    if (out.empty())
        return std::nullopt;
    return out;
}

bool XmpSideCarDefinition::rewriteKeywords(const std::optional<std::vector<std::string>>& change,
                                           std::optional<PhotoStatusFlag> flag,
                                           const std::optional<std::string>& faceKeywordRoot,
                                           const std::vector<std::string>& faceNames,
                                           const std::set<std::string>& keywordSet) {
    const auto readHierarchical = storedHierarchical();
    const auto readFlat = storedFlat();
    auto normalizedSet = normalizedKeywords(keywordSet);
    std::set<std::string> roots(normalizedSet.begin(), normalizedSet.end());
    if (faceKeywordRoot)
        roots.insert(SideCarKeywordEdits::normalized(*faceKeywordRoot));
    roots.erase(std::string());
    SideCarKeywordEdits::KeywordLists lists{readHierarchical, readFlat};
    if (change)
        lists = SideCarKeywordEdits::mergeKeywords(lists.first, lists.second, *change, roots);
    if (flag)
        lists = SideCarKeywordEdits::applyStatusFlag(*flag, lists.first, lists.second);
    if (faceKeywordRoot)
        lists = SideCarKeywordEdits::applyFaceKeywords(lists.first, lists.second, *faceKeywordRoot, faceNames, roots);
    if (lists.first == readHierarchical && lists.second == readFlat)
        return false;
    if (lists.first != readHierarchical)
        writeList("#lr:hierarchicalSubject", readHierarchical, lists.first);
    if (lists.second != readFlat)
        writeList("dc:subject", readFlat, lists.second);
    return true;
}

void XmpSideCarDefinition::writeList(const std::string& name, const std::vector<std::string>& old,
                                     const std::vector<std::string>& values) {
    if (!xmpFile_)
        return;
    const std::vector<std::string> bag{name, "rdf:Bag", "rdf:li"};
    const std::vector<std::string> seq{name, "rdf:Seq", "rdf:li"};
    auto present = [&](const std::vector<std::string>& path) {
        return xmpFile_->value(std::vector<std::string>{path[0], path[1]}).has_value() ||
               !xmpFile_->values(path).empty();
    };
    const auto& path = old.empty() ? bag : present(bag) ? bag : present(seq) ? seq : bag;
    xmpFile_->setValues(values, path);
}

bool XmpSideCarDefinition::updateKeywords(const SideCarVersion&, const std::vector<std::string>& keywords) {
    return rewriteKeywords(keywords, std::nullopt, std::nullopt, {}, {});
}

bool XmpSideCarDefinition::updateFlag(const SideCarVersion&, PhotoStatusFlag flag) {
    return rewriteKeywords(std::nullopt, flag, std::nullopt, {}, {});
}

void XmpSideCarDefinition::setPersonsInImage(const SideCarVersion&, const std::vector<std::string>& names) {
    if (!xmpFile_)
        return;
    std::vector<std::string> kept;
    for (const auto& name : names)
        if (!name.empty())
            kept.push_back(name);
    const auto current = xmpFile_->rootResource().strings(peopleName);
    if (kept != current)
        writeList("Iptc4xmpExt:PersonInImage", current, kept);
}

void XmpSideCarDefinition::setValue(const SideCarVersion&, SideCarMetadata key, const std::string& value) {
    if (xmpFile_)
        xmpFile_->setValue(value, xmpPath(key));
}

void XmpSideCarDefinition::setValues(const SideCarVersion&, SideCarMetadata key, const std::vector<std::string>& values) {
    if (xmpFile_)
        xmpFile_->setValues(values, xmpPath(key));
}

void XmpSideCarDefinition::save() {
    if (!xmpFile_)
        return;
    xmpFile_->save(fullPath_, false);
    // Only our own completed write moves the state on.
    observedFileState_ = SideCarFileState::of(fullPath_);
}

std::map<std::string, std::string> XmpSideCarDefinition::values(const std::vector<std::string>& xmpPaths) const {
    std::map<std::string, std::string> out;
    if (!xmpFile_)
        return out;
    for (const auto& path : xmpPaths) {
        const auto names = split(path);
        if (names.size() >= 2) {
            std::string all;
            for (const auto& item : xmpFile_->values(names))
                all += item + "\x1f";
            if (!all.empty()) {
                out[path] = all;
                continue;
            }
        }
        if (auto text = xmpFile_->value(names))
            out[path] = *text;
    }
    return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> XmpSideCarDefinition::keywordLists() const {
    return {storedFlat(), storedHierarchical()};
}

void XmpSideCarDefinition::mergeKeywords(const StructuredMetadataUpdates& updates,
                                         const std::set<std::string>& managedRoots) {
    std::optional<std::string> root;
    std::vector<std::string> names;
    if (updates.faceKeywords) {
        root = updates.faceKeywords->root;
        names = updates.faceKeywords->names;
    }
    rewriteKeywords(updates.keywords, updates.flag, root, names, managedRoots);
}

void XmpSideCarDefinition::setPersonInImage(const std::vector<std::string>& names) {
    setPersonsInImage(SideCarVersion{}, names);
}

void XmpSideCarDefinition::setValue(const std::string& xmpPath, const std::string& value) {
    if (xmpFile_)
        xmpFile_->setValue(value, split(xmpPath));
}

void XmpSideCarDefinition::setArray(const std::string& xmpPath, const std::vector<std::string>& values) {
    if (xmpFile_)
        xmpFile_->setValues(values, split(xmpPath));
}

// The provider.

namespace {

bool isMediaExtension(const std::string& extension) {
    if (extension.empty())
        return false;
    return ImageTypes::fromFileExtension(extension) != ImageType::Unknown ||
           VideoTypes::fromFileExtension(extension) != VideoType::Unknown;
}

// Other media files of the folder with the master's stem (IMG.CR2 for IMG.JPG).
std::vector<fs::path> sameStemMasters(const fs::path& master) {
    std::vector<fs::path> out;
    std::error_code ec;
    const auto stem = master.stem().string();
    for (fs::directory_iterator it(master.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.filename() == master.filename() || path.stem().string() != stem)
            continue;
        if (isMediaExtension(lowered(extensionOf(path.string()))))
            out.push_back(path);
    }
    return out;
}

} // namespace

std::optional<std::string> XmpSideCarProvider::sideCarPath(const std::string& masterPath) {
    const fs::path master(masterPath);
    if (masterPath.empty() || masterPath.back() == '/' || master.filename().empty())
        return std::nullopt;
    const auto siblings = sameStemMasters(master);
    auto shared = master;
    shared.replace_extension("xmp");
    if (siblings.empty())
        return shared.string();
    const bool otherRaw = std::any_of(siblings.begin(), siblings.end(),
                                      [](const fs::path& p) { return isRawMaster(p.string()); });
    if (isRawMaster(masterPath))
        return otherRaw ? std::nullopt : std::optional<std::string>(shared.string());
    const auto extension = lowered(extensionOf(masterPath));
    if (extension == "jpg" || extension == "jpeg" || extension == "dng" || extension == "heic")
        return (master.parent_path() / (master.stem().string() + "_" + extension + ".xmp")).string();
    return std::nullopt;
}

std::shared_ptr<MetadataSidecar> XmpSideCarProvider::existing(const std::string& sidecarPath,
                                                              const std::string& masterPath) {
    // The shared stem sidecar is looked up first; it may belong to a sibling.
    const auto own = sideCarPath(masterPath);
    if (!own)
        return nullptr;
    const auto candidate = fs::path(sidecarPath);
    const bool sameFile = lowered(candidate.filename().string()) == lowered(fs::path(*own).filename().string()) &&
                          candidate.parent_path() == fs::path(*own).parent_path();
    const auto path = sameFile ? sidecarPath : *own;
    if (!fs::exists(path))
        return nullptr;
    return XmpSideCarDefinition::make(path, masterPath);
}

std::shared_ptr<MetadataSidecar> XmpSideCarProvider::makeNew(const std::string& masterPath) {
    const auto own = sideCarPath(masterPath);
    if (!own)
        return nullptr;
    std::error_code ec;
    // Never replace a file we could not read with an empty document.
    if (fs::exists(*own, ec) || ec)
        return XmpSideCarDefinition::make(*own, masterPath);
    return XmpSideCarDefinition::makeNew(*own, masterPath);
}

std::optional<std::string> XmpSideCarProvider::xmpPath(SideCarMetadata key) const {
    auto names = XmpSideCarDefinition::xmpPath(key);
    if (names.empty())
        return std::nullopt;
    return joined(names);
}

} // namespace CatalogKit
