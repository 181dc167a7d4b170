// The in-place rewrite of a master's metadata. The image data is copied as
// it is: nothing here decodes or encodes pixels.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <exiv2/exiv2.hpp>

#include "CatalogKit/Catalogs/MetadataSync.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/ImageEncoding/ImageEncoder.h"
#include "Core/ImageIO/ImageSource.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"
#include "Platform/UTType/UTType.h"

namespace CatalogKit {
namespace {

using Failure = MetadataWriteFailure;
using Code = MetadataWriteFailure::Code;

// The kinds whose metadata can be rewritten without touching their pixels,
// with the container that must be found in the file.
std::optional<int> writableContainer(const std::string& uti) {
    if (uti == "public.jpeg")
        return Exiv2::ImageType::jpeg;
    if (uti == "public.tiff")
        return Exiv2::ImageType::tiff;
    if (uti == "public.png")
        return Exiv2::ImageType::png;
    return std::nullopt;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    auto start = text.find_first_not_of(space);
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

std::optional<double> decimal(const std::string& text) {
    try {
        std::size_t used = 0;
        auto value = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// The metadata of one image being edited.
class Editor {
public:
    Editor(Exiv2::Image& image, std::string masterPath) : image_(image), masterPath_(std::move(masterPath)) {}

    void setXmpText(const std::string& path, const std::string& value) {
        auto key = xmpKey(path);
        try {
            image_.xmpData()[key] = value;
        } catch (const std::exception&) {
            catalogKitLogger()->warning("failed to write metadata '{}'", path);
        }
    }
    void setXmpArray(const std::string& path, const std::vector<std::string>& values, bool ordered = true) {
        auto key = xmpKey(path);
        try {
            removeXmp(path);
            Exiv2::XmpArrayValue value(ordered ? Exiv2::xmpSeq : Exiv2::xmpBag);
            for (const auto& item : values)
                value.read(item);
            image_.xmpData().add(Exiv2::XmpKey(key), &value);
        } catch (const std::exception&) {
            catalogKitLogger()->warning("failed to write metadata '{}'", path);
        }
    }
    void removeXmp(const std::string& path) {
        auto& xmp = image_.xmpData();
        auto key = xmpKey(path);
        for (auto it = xmp.begin(); it != xmp.end();)
            it = it->key() == key ? xmp.erase(it) : std::next(it);
    }
    void setProperty(const std::string& dictionary, const std::string& property, const std::string& key,
                     const std::string& value) {
        try {
            if (key.rfind("Iptc.", 0) == 0)
                image_.iptcData()[key] = value;
            else if (key.rfind("Xmp.", 0) == 0)
                image_.xmpData()[key] = value;
            else
                image_.exifData()[key] = value;
        } catch (const std::exception&) {
            catalogKitLogger()->warning("failed to write metadata '{}-{}'", dictionary, property);
        }
    }
    void removeExif(const std::string& key) {
        auto& exif = image_.exifData();
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end())
            exif.erase(it);
    }
    void setGPS(bool longitude, const std::string& value) {
        const std::string axis = longitude ? "Longitude" : "Latitude";
        auto number = decimal(value);
        if (!number) {
            setXmpText("exif:GPS" + axis, value);
            return;
        }
        double magnitude = std::fabs(*number);
        double degrees = std::floor(magnitude);
        double minutes = std::floor((magnitude - degrees) * 60.0);
        double seconds = ((magnitude - degrees) * 60.0 - minutes) * 60.0;
        char rational[96];
        std::snprintf(rational, sizeof rational, "%.0f/1 %.0f/1 %.0f/1000", degrees, minutes, std::round(seconds * 1000));
        setProperty("{GPS}", axis, "Exif.GPSInfo.GPS" + axis, rational);
        std::string reference = longitude ? (*number >= 0 ? "E" : "W") : (*number >= 0 ? "N" : "S");
        setProperty("{GPS}", axis + "Ref", "Exif.GPSInfo.GPS" + axis + "Ref", reference);
    }
    std::vector<std::string> xmpList(const std::string& path) const {
        std::vector<std::string> out;
        auto it = image_.xmpData().findKey(Exiv2::XmpKey(xmpKey(path)));
        if (it == image_.xmpData().end())
            return out;
        for (long i = 0; i < it->count(); ++i)
            out.push_back(it->toString(i));
        return out;
    }
    std::vector<std::string> iptcKeywords() const {
        std::vector<std::string> out;
        for (const auto& datum : image_.iptcData())
            if (datum.key() == "Iptc.Application2.Keywords")
                out.push_back(datum.toString());
        return out;
    }
    void setIptcKeywords(const std::vector<std::string>& keywords) {
        auto& iptc = image_.iptcData();
        for (auto it = iptc.begin(); it != iptc.end();)
            it = it->key() == "Iptc.Application2.Keywords" ? iptc.erase(it) : std::next(it);
        for (const auto& keyword : keywords) {
            Exiv2::StringValue value(keyword);
            iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
        }
    }

    static std::string xmpKey(const std::string& path) {
        auto colon = path.find(':');
        std::string prefix = path.substr(0, colon), name = path.substr(colon + 1);
        if (prefix == "Iptc4xmpExt")
            prefix = "iptcExt";
        else if (prefix == "IptcCore")
            prefix = "iptc";
        return "Xmp." + prefix + "." + name;
    }

private:
    Exiv2::Image& image_;
    std::string masterPath_;
};

// Image-property pairs of the keys that have them, in order.
std::vector<std::tuple<std::string, std::string, std::string>> propertyMap(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Rating: return {{"{IPTC}", "StarRating", "Xmp.xmp.Rating"}};
    case K::ContactCreator:
        return {{"{IPTC}", "Byline", "Iptc.Application2.Byline"}, {"{TIFF}", "Artist", "Exif.Image.Artist"}};
    case K::Title: return {{"{IPTC}", "ObjectName", "Iptc.Application2.ObjectName"}};
    case K::Copyright:
        return {{"{IPTC}", "CopyrightNotice", "Iptc.Application2.Copyright"},
                {"{TIFF}", "Copyright", "Exif.Image.Copyright"}};
    case K::Description:
        return {{"{IPTC}", "CaptionAbstract", "Iptc.Application2.Caption"},
                {"{TIFF}", "ImageDescription", "Exif.Image.ImageDescription"}};
    case K::UsageTerms: return {{"{IPTC}", "RightsUsageTerms", "Xmp.xmpRights.UsageTerms"}};
    case K::ImageCity: return {{"{IPTC}", "City", "Iptc.Application2.City"}};
    case K::ImageState: return {{"{IPTC}", "ProvinceState", "Iptc.Application2.ProvinceState"}};
    case K::ImageCountry: return {{"{IPTC}", "CountryPrimaryLocationName", "Iptc.Application2.CountryName"}};
    case K::Faces: return {{"{IPTC}", "ExtPersonInImage", "Xmp.iptcExt.PersonInImage"}};
    default: return {};
    }
}

std::vector<std::string> xmpPaths(SideCarMetadata key) {
    using K = SideCarMetadata;
    switch (key) {
    case K::Label: return {"xmp:Label"};
    case K::Rating: return {"xmp:Rating"};
    case K::ContactCreator: return {"dc:creator", "tiff:Artist", "IptcCore:ByLine"};
    case K::UsageTerms: return {"xmpRights:UsageTerms"};
    case K::Faces: return {"Iptc4xmpExt:PersonInImage"};
    default: return {};
    }
}

void setByPath(Editor& editor, SideCarMetadata key, const std::string& value, bool asArray) {
    auto paths = xmpPaths(key);
    if (!paths.empty()) {
        for (const auto& path : paths) {
            if (asArray)
                editor.setXmpArray(path, {value});
            else
                editor.setXmpText(path, value);
        }
        return;
    }
    for (const auto& [dictionary, property, exivKey] : propertyMap(key))
        editor.setProperty(dictionary, property, exivKey, value);
}

// The pick-flag keywords of the system.
const char* flagKeyword(PhotoStatusFlag flag) {
    switch (flag) {
    case PhotoStatusFlag::rejected: return "Rejected in Quillo";
    case PhotoStatusFlag::picked: return "Picked in Quillo";
    case PhotoStatusFlag::none: return nullptr;
    }
    return nullptr;
}

void appendMissing(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

void mergeKeywords(Editor& editor, const StructuredMetadataUpdates& updates) {
    const auto hierarchicalBefore = editor.xmpList("lr:hierarchicalSubject");
    auto flatBefore = editor.xmpList("dc:subject");
    if (flatBefore.empty())
        flatBefore = editor.iptcKeywords();
    auto hierarchical = hierarchicalBefore, flat = flatBefore;
    if (updates.keywords)
        for (const auto& keyword : *updates.keywords) {
            appendMissing(flat, keyword);
            appendMissing(hierarchical, keyword);
        }
    if (updates.flag) {
        for (auto other : {PhotoStatusFlag::rejected, PhotoStatusFlag::picked}) {
            if (other == *updates.flag)
                continue;
            const std::string text = flagKeyword(other);
            flat.erase(std::remove(flat.begin(), flat.end(), text), flat.end());
            hierarchical.erase(std::remove(hierarchical.begin(), hierarchical.end(), text), hierarchical.end());
        }
        if (const char* own = flagKeyword(*updates.flag)) {
            appendMissing(flat, own);
            appendMissing(hierarchical, own);
        }
    }
    if (updates.faceKeywords) {
        const auto root = trimmed(updates.faceKeywords->root);
        const auto prefix = root + "|";
        hierarchical.erase(std::remove_if(hierarchical.begin(), hierarchical.end(),
                                          [&](const std::string& k) { return k.rfind(prefix, 0) == 0; }),
                           hierarchical.end());
        for (const auto& name : updates.faceKeywords->names) {
            appendMissing(hierarchical, prefix + name);
            appendMissing(flat, name);
        }
    }
    if (hierarchical != hierarchicalBefore)
        editor.setXmpArray("lr:hierarchicalSubject", hierarchical, false);
    if (flat != flatBefore) {
        editor.setXmpArray("dc:subject", flat, false);
        editor.setIptcKeywords(flat);
    }
}

void applyCaptureDate(Editor& editor, const std::string& value, const std::string& masterPath) {
    auto date = dateAndOffset(value);
    if (!date) {
        catalogKitLogger()->warning("[MetadataSync] capture date not written | {} | unreadable value {}", masterPath,
                                    value);
        return;
    }
    editor.setProperty("{Exif}", "DateTimeOriginal", "Exif.Photo.DateTimeOriginal",
                       captureDateText(date->first, "yyyy:MM:dd HH:mm:ss"));
    editor.setProperty("{Exif}", "SubsecTimeOriginal", "Exif.Photo.SubSecTimeOriginal", captureDateText(date->first, "SSS"));
    if (date->second)
        editor.setProperty("{Exif}", "OffsetTimeOriginal", "Exif.Photo.OffsetTimeOriginal", offsetText(*date->second));
    else
        editor.removeExif("Exif.Photo.OffsetTimeOriginal");
    editor.setXmpText("photoshop:DateCreated", captureDateText(date->first, "yyyy-MM-dd'T'HH:mm:ss.SSS") +
                                                   (date->second ? offsetText(*date->second) : ""));
}

Platform::Data readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Platform::Data((std::istreambuf_iterator<char>(in)), {});
}

std::size_t pageCount(const Platform::Data& bytes) {
    auto source = Core::ImageSource::make(bytes);
    return source ? source->count() : 0;
}

} // namespace

bool HasMetadataSync::fastWriteMetadataInFile(const std::string& masterPath, const MetadataUpdates& updates) {
    // A file of unknown kind is never written into.
    auto type = Platform::UTType::typeWithFilenameExtension(pathExtension(masterPath));
    auto bytes = readFile(masterPath);
    if (bytes.empty())
        reportFileNotWritten(masterPath, {Code::unreadableSource, {}});
    if (!type)
        reportFileNotWritten(masterPath, {Code::contentTypeNotWritable, "an unknown kind of file"});
    const auto uti = type->identifier();
    auto container = writableContainer(uti);
    if (!container)
        reportFileNotWritten(masterPath, {Code::contentTypeNotWritable, uti});

    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
        if (image.get())
            image->readMetadata();
    } catch (const std::exception&) {
        image.reset();
    }
    if (!image.get())
        reportFileNotWritten(masterPath, {Code::unreadableSource, {}});
    // The bytes must be of the kind the name says: JPEG bytes are never
    // written into a file of another kind.
    if (image->imageType() != *container)
        reportFileNotWritten(masterPath, {Code::contentTypeNotWritable, uti});

    Editor editor(*image, masterPath);
    StructuredMetadataUpdates structured(updates, masterPath);
    if (structured.any())
        mergeKeywords(editor, structured);
    for (const auto& [key, value] : updates) {
        using K = SideCarMetadata;
        switch (key) {
        case K::Flag:
        case K::Keywords:
        case K::FaceKeywords: break;
        case K::Label:
            if (uti != "public.heic")
                setByPath(editor, key, PhotoColorTags::englishName(PhotoColorTags::fromColorName(value)), false);
            break;
        case K::ContactCreator:
        case K::UsageTerms: setByPath(editor, key, value, true); break;
        case K::CaptureDateUpdatedByUser: applyCaptureDate(editor, value, masterPath); break;
        case K::GPSCoordinateLong:
        case K::GPSCoordinateLat:
            // TIFF masters take their GPS position through the same tags:
            // the image is never re-encoded for it.
            editor.setGPS(key == K::GPSCoordinateLong, value);
            break;
        case K::Faces: {
            std::vector<std::string> names;
            std::size_t start = 0;
            while (true) {
                auto comma = value.find(',', start);
                auto name = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!name.empty())
                    names.push_back(name);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            if (names.empty())
                editor.removeXmp("Iptc4xmpExt:PersonInImage");
            else
                editor.setXmpArray("Iptc4xmpExt:PersonInImage", names, false);
            break;
        }
        default: setByPath(editor, key, value, false); break;
        }
    }
    std::string described;
    for (const auto& [key, value] : updates)
        described += (described.empty() ? "" : ", ") + SideCarMetadatas::description(key) + ": " + value;
    catalogKitLogger()->debug("fastWriteMetadata | in {} - [{}]", masterPath, described);

    Platform::Data rewritten;
    try {
        image->writeMetadata();
        auto& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        auto data = io.read(long(io.size()));
        rewritten.assign(data.pData_, data.pData_ + data.size_);
    } catch (const std::exception& error) {
        reportFileNotWritten(masterPath, {Code::imageIOFailed, error.what()});
    }
    if (rewritten.empty())
        reportFileNotWritten(masterPath, {Code::imageIOFailed, "CGImageDestinationCopyImageSource returned false"});
    if (pageCount(rewritten) != pageCount(bytes))
        reportFileNotWritten(masterPath, {Code::imageIOFailed, "the rewrite would not keep every page"});
    std::error_code ec;
    const auto permissions = std::filesystem::status(masterPath, ec).permissions();
    if (!Core::ImageEncoder::writeAtomically(masterPath, rewritten))
        reportFileNotWritten(masterPath, {Code::imageIOFailed, "CGImageDestinationCopyImageSource returned false"});
    // The replacement keeps the original's permissions.
    if (!ec)
        std::filesystem::permissions(masterPath, permissions, ec);
    return true;
}

} // namespace CatalogKit
