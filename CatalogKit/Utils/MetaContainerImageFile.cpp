// Filling a container from its image file, and the exiv2 completions.
#include <cmath>
#include <filesystem>

#include "CatalogKit/Catalogs/PhotoLabels.h"
#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/ExivMetaData.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "CatalogKit/Utils/TavikEIPReader.h"
#include "CatalogKit/Utils/TavikPixelmatorReader.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Foundation/TimeZone.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace platform {

// The EXIF, TIFF, IPTC, EXIF auxiliary and GPS sub-dictionaries of an
// image's properties, keyed by the platform's key texts ("SubsecTimeOriginal",
// "FocalLenIn35mmFilm", "Caption/Abstract", GPS "Latitude" in decimal
// degrees...). The image reader names some entries as exiv2 does; they are
// renamed and reshaped here. Null for a dictionary that is absent.
struct PlatformImageDictionaries {
    nlohmann::json exif;
    nlohmann::json tiff;
    nlohmann::json iptc;
    nlohmann::json exifAux;
    nlohmann::json gps;
};


using Json = nlohmann::json;

// Hands back a copy, so the renaming done later leaves the image's own properties untouched. A
// missing key and an entry that is not an object both give JSON null, which the helpers below
// detect with is_object() and skip.
Json dictionary(const Json& raw, const char* key) {
    if (!raw.is_object())
        return nullptr;
    auto it = raw.find(key);
    if (it == raw.end() || !it->is_object())
        return nullptr;
    return *it;
}

void rename(Json& d, const char* from, const char* to) {
    // An entry already stored under the target name wins: the old one then stays where it is,
    // neither copied nor erased.
    if (!d.is_object() || !d.contains(from) || d.contains(to))
        return;
    d[to] = d[from];
    d.erase(from);
}

// Wraps a lone value so that readers of the key meet an array in either case: 400 becomes [400],
// while [400] is left alone.
void asList(Json& d, const char* key) {
    if (d.is_object() && d.contains(key) && !d[key].is_array())
        d[key] = Json::array({d[key]});
}

void without(Json& d, const char* key, char separator) {
    // A value that is not text is left as it is. In text the separator is dropped wherever it
    // occurs, so "2021-05-04" without '-' becomes "20210504".
    if (!d.is_object() || !d.contains(key) || !d[key].is_string())
        return;
    std::string text;
    for (char c : d[key].get<std::string>())
        if (c != separator)
            text += c;
    d[key] = text;
}

// Degrees, minutes and seconds as one decimal number.
void coordinate(Json& d, const char* from, const char* to) {
    if (!d.is_object() || !d.contains(from))
        return;
    const auto& value = d[from];
    // For example [48, 30, 36] gives 48 + 30/60 + 36/3600 = 48.51. A plain number is taken to be
    // decimal already. Any other shape writes nothing, yet its entry is still erased below, so the
    // coordinate ends up absent.
    if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
        value[2].is_number())
        d[to] = value[0].get<double>() + value[1].get<double>() / 60 + value[2].get<double>() / 3600;
    else if (value.is_number())
        d[to] = value.get<double>();
    // The reference `value` points into this entry, so the erase has to stay the last step.
    d.erase(from);
}


PlatformImageDictionaries platformDictionaries(const Core::ImageProperties& properties) {
    const auto& raw = properties.rawValue;
    // The five fields share one type, so the order here must match their order in the struct; a
    // swap would still compile and put the dictionaries in the wrong places.
    PlatformImageDictionaries out{dictionary(raw, "{Exif}"), dictionary(raw, "{TIFF}"), dictionary(raw, "{IPTC}"),
                                  dictionary(raw, "{ExifAux}"), dictionary(raw, "{GPS}")};
    auto& e = out.exif;
    rename(e, "SubSecTimeOriginal", "SubsecTimeOriginal");
    rename(e, "SubSecTimeDigitized", "SubsecTimeDigitized");
    rename(e, "SubSecTime", "SubsecTime");
    rename(e, "FocalLengthIn35mmFilm", "FocalLenIn35mmFilm");
    rename(e, "SubjectDistanceRange", "SubjectDistRange");
    asList(e, "ISOSpeedRatings");
    auto& i = out.iptc;
    rename(i, "Caption", "Caption/Abstract");
    rename(i, "Copyright", "CopyrightNotice");
    rename(i, "SuppCategory", "SupplementalCategory");
    rename(i, "Writer", "Writer/Editor");
    rename(i, "Subject", "SubjectReference");
    rename(i, "ProvinceState", "Province/State");
    rename(i, "CountryName", "Country/PrimaryLocationName");
    rename(i, "CountryCode", "Country/PrimaryLocationCode");
    rename(i, "TransmissionReference", "OriginalTransmissionReference");
    rename(i, "ObjectAttribute", "ObjectAttributeReference");
    // These are the names after renaming, so the loop has to follow the renames above:
    // SupplementalCategory, for one, may have arrived as SuppCategory.
    for (const char* key : {"Keywords", "SupplementalCategory", "Byline", "BylineTitle", "PersonInImage"})
        asList(i, key);
    without(i, "DateCreated", '-');
    without(i, "TimeCreated", ':');
    auto& g = out.gps;
    // The numbers get no sign from the hemisphere here; that letter travels separately as
    // LatitudeRef or LongitudeRef.
    coordinate(g, "GPSLatitude", "Latitude");
    coordinate(g, "GPSLongitude", "Longitude");
    rename(g, "GPSLatitudeRef", "LatitudeRef");
    rename(g, "GPSLongitudeRef", "LongitudeRef");
    rename(g, "GPSAltitude", "Altitude");
    rename(g, "GPSImgDirection", "ImgDirection");
    rename(g, "GPSImgDirectionRef", "ImgDirectionRef");
    return out;
}


} // namespace platform

namespace {

using platform::platformDictionaries;

std::optional<std::string> text(const nlohmann::json& dictionary, const char* key) {
    if (!dictionary.is_object() || !dictionary.contains(key))
        return std::nullopt;
    return readText(dictionary.at(key));
}

// Checks the JSON type before readInteger, so a number stored as text, such as "5", gives null.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& dictionary, const char* key) {
    if (!dictionary.is_object() || !dictionary.contains(key))
        return std::nullopt;
    const auto& value = dictionary.at(key);
    if (!value.is_number())
        return std::nullopt;
    return readInteger(value);
}

std::optional<std::int64_t> truncated(std::optional<double> value) {
    // The bound is 2^63, the first double above the 64-bit range. Casting such a value, an
    // infinity or a NaN to an integer would be undefined behaviour. Within the range the fraction
    // is cut off toward zero: 4000.9 gives 4000.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// The local form of a creation date: plus the machine zone's offset then.
Platform::Date localForm(Platform::Date date) {
    // The offset is asked for the date itself, not for today, so a summer date gets the summer
    // offset even in winter. With an offset of 7200 seconds 12:00 becomes 14:00. The result is a
    // wall clock reading held in a Date and no longer the same instant.
    return date + std::chrono::seconds(Platform::TimeZone::current().secondsFromGMT(date));
}

// Keeps two kinds of absence apart: `readable` false comes with an error text, while `readable`
// true without a date means the file was reached but gave neither of its dates.
struct CreationDate {
    bool readable = false;
    std::optional<Platform::Date> date;
    std::string error;
};

CreationDate creationDate(const std::filesystem::path& url) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still passes. The
    // missing case is tested beside the error code, and the fixed text serves when no code was
    // set.
    if (std::filesystem::symlink_status(url, ec).type() == std::filesystem::file_type::not_found || ec)
        return {false, std::nullopt, ec ? ec.message() : std::string("No such file or directory")};
    auto values = Core::readResourceValues(url, {Core::URLResourceKey::creationDate,
                                                 Core::URLResourceKey::contentModificationDate});
    if (!values)
        return {false, std::nullopt, "The file's attributes could not be read."};
    // Without a birth time the modification date stands in.
    return {true, values->creationDate ? values->creationDate : values->contentModificationDate, {}};
}

// Null when exiv2 finds no packet in the file. Callers test the pointer before they use it.
std::shared_ptr<TavikXMPKit::XMPFile> embeddedXMP(const std::filesystem::path& url) {
    auto packet = ExivLib().readXMPPacketFrom(url.string());
    if (!packet)
        return nullptr;
    return TavikXMPKit::XMPFile::make(Platform::Data(packet->begin(), packet->end()));
}


// Null means there is no creator list at all; an empty list gives an empty text instead. The list
// {"Ann", "Ben"} gives "Ann, Ben".
std::optional<std::string> joinedCreators(const std::optional<IPTC>& iptc) {
    if (!iptc || !iptc->contact.creator)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < iptc->contact.creator->size(); ++i)
        text += (i ? ", " : "") + (*iptc->contact.creator)[i];
    return text;
}

} // namespace

void MetaContainer::_loadFromFile() {
    const auto url = fileURL();
    if (!url)
        return;
    // With an error code passed in, a failed lookup does not throw; it counts as a missing file
    // and the container stays as it was.
    std::error_code ec;
    if (!std::filesystem::exists(*url, ec))
        return;
    // The extension alone picks the road; the content is not looked at here. JPG, TIFF and JXL
    // pass true, which adds the colour label from the embedded XMP. An unknown extension loads
    // nothing.
    switch (ImageTypes::fromFileExtension(MetaUtilities::pathExtension(url->string()))) {
    case ImageType::EIP: _loadFromEIP(); break;
    case ImageType::JPG:
    case ImageType::TIFF:
    case ImageType::JXL: __loadFromImageFile(true); break;
    case ImageType::PXD: _loadFromPixelmatorDocument(); break;
    case ImageType::AFPHOTO:
    case ImageType::AFDESIGN:
    case ImageType::AFPUB: _loadCreationDateOnly(); break;
    case ImageType::Unknown: break;
    default: __loadFromImageFile(false); break;
    }
}

void MetaContainer::_loadFromEIP() {
    const auto url = fileURL();
    if (!url)
        return;
    TavikEIPReader reader;
    reader.update(url->string());
    auto extracted = reader.extractImage();
    if (!extracted)
        return;
    // Has to be stored before the load below, because the loader takes no path and asks fileURL()
    // again. The reader stays in scope until that load has finished.
    _realImageUrl = *extracted;
    __loadFromImageFile(false);
}

void MetaContainer::_loadFromPixelmatorDocument() {
    const auto url = fileURL();
    if (!url)
        return;
    auto reader = TavikPixelmatorReader::make(url->string());
    if (!reader) {
        _loadCreationDateOnly();
        return;
    }
    const auto xmpText = reader->getXmp();
    const auto size = reader->getSize();
    auto document =
        xmpText ? TavikXMPKit::XMPFile::make(Platform::Data(xmpText->begin(), xmpText->end())) : nullptr;
    // Absent XMP and XMP that cannot be parsed both end here with just a creation date; a size
    // that was read is then not used.
    if (!document) {
        _loadCreationDateOnly();
        return;
    }
    exif = EXIF(*document);
    iptc = IPTC(*document);
    const auto keywords = document->values({"dc:subject", "rdf:Seq", "rdf:li"});
    // Replaces whatever keywords IPTC(*document) has set. No match at this path is stored as null,
    // not as an empty list.
    iptc->content.keywords = keywords.empty() ? std::nullopt : std::optional(keywords);
    if (size) {
        // The document's own size overrides the one from the XMP, even with null when a side is
        // not finite or too large for truncated().
        exif->image.pixelHeight = truncated(size->height);
        exif->image.pixelWidth = truncated(size->width);
    }
    description = iptc->content.description;
}

void MetaContainer::_loadCreationDateOnly() {
    const auto url = fileURL();
    if (!url)
        return;
    const auto created = creationDate(*url);
    if (!created.readable)
        return;
    // A readable file without a date still gets an EXIF record, though an empty one. For an
    // unreadable file the function has already returned and exif is unchanged.
    exif = EXIF(created.date ? std::optional(localForm(*created.date)) : std::nullopt, std::nullopt, std::nullopt);
}

// Builds iptc and exif from the platform's properties first, then lets exiv2 correct the dates and
// the embedded XMP supply missing offsets, and finally completes size and orientation. When the
// image cannot be opened or has no properties, exif alone is read, through exiv2. The flag useXMP
// governs just the colour label; the offsets are taken from the XMP either way.
void MetaContainer::__loadFromImageFile(bool useXMP) {
    const auto url = fileURL();
    if (!url)
        return;
    // One source for the type and the properties: each opening works out the format again.
    auto imageSource = Core::ImageSource::make(*url);
    if (!imageSource) {
        _loadExifWithExivKit();
        return;
    }
    const auto properties = _imageProperties(*imageSource);
    if (!properties || properties->rawValue.empty()) {
        catalogKitLogger()->logMessage(Platform::LogLevel::warning,
                                       "Cannot build an image property object from image at path " + url->string());
        _loadExifWithExivKit();
        return;
    }
    _typeIdentifier = imageSource->typeIdentifier();
    // Must be set before _completeDatesWithExivKit and _completeImageGeometry run, since both
    // branch on it.
    source = ImageTypes::isRawFile(url->string()) ? MetaContainerSource::RawFile : MetaContainerSource::NonRawFile;
    const auto d = platformDictionaries(*properties);
    iptc = IPTC(d.iptc, d.tiff);
    std::optional<Platform::Date> fallback;
    const bool hasTIFFDate = d.tiff.is_object() && d.tiff.contains("DateTime");
    const bool hasOriginal = d.exif.is_object() && d.exif.contains("DateTimeOriginal");
    // The date on disk is a last resort: one of these two entries is enough to leave it out. If
    // the disk cannot give it either, the failure is logged and exif is built without a fallback.
    if (!hasTIFFDate && !hasOriginal) {
        const auto created = creationDate(*url);
        if (!created.readable)
            catalogKitLogger()->logMessage(Platform::LogLevel::error,
                                           "Failed to read the digitized date from disk for " +
                                               url->filename().string() +
                                               " to populate the missing Exif Capture date because of error: " +
                                               created.error);
        else if (created.date)
            fallback = localForm(*created.date);
    }
    exif = EXIF(d.exif, d.tiff, d.exifAux, d.gps, fallback);
    _completeDatesWithExivKit();
    const auto xmp = embeddedXMP(*url);
    // Comes after the exiv2 step, so offsets found there are already in place and the XMP date is
    // used for those still missing.
    if (xmp && exif)
        if (auto created = xmp->value(std::string("photoshop:DateCreated")))
            exif->fillMissingOffsets(*created);
    // From here on a text or rating the container already holds is kept; the image fills the gaps.
    if (!title)
        title = text(d.iptc, "ObjectName");
    if (!description)
        description = text(d.tiff, "ImageDescription");
    if (!rights)
        rights = text(d.tiff, "Copyright");
    if (!usageTerms)
        usageTerms = text(d.iptc, "RightsUsageTerms");
    if (!rating)
        rating = wholeNumber(d.iptc, "StarRating");
    if (!creator) {
        creator = text(d.tiff, "Artist");
        // Reads the iptc assigned earlier in this function, so that assignment has to come first.
        // The TIFF artist has priority.
        if (!creator)
            creator = joinedCreators(iptc);
    }
    _completeImageGeometry(*properties, d.tiff, d.iptc);
    if (useXMP && xmp)
        if (auto label = xmp->value(std::string("xmp:Label")))
            colorTag = PhotoColorTags::fromColorName(*label);
}

void MetaContainer::_completeImageGeometry(const Core::ImageProperties& P, const nlohmann::json& T,
                                           const nlohmann::json& I) {
    // With width, height and orientation all known, the file need not be read through exiv2 again.
    if (exif && exif->image.pixelWidth && exif->image.pixelHeight && exif->image.orientation)
        return;
    const auto X = buildExifWithExivKit(fileURL());
    if (!exif || !exif->image.pixelWidth || !exif->image.pixelHeight) {
        if (source == MetaContainerSource::NonRawFile) {
            const auto W = truncated(P.pixelWidth());
            // Reached when at least one side is missing. If exif has width 4000 but no height and
            // the image also reports 4000, the width stays and the height is filled. A width that
            // differs from the image's is replaced.
            if (W && exif && (!exif->image.pixelWidth || *exif->image.pixelWidth != *W))
                exif->image.pixelWidth = wholeNumber(P.rawValue, "PixelWidth");
            const auto H = truncated(P.pixelHeight());
            if (H && exif && (!exif->image.pixelHeight || *exif->image.pixelHeight != *H))
                exif->image.pixelHeight = wholeNumber(P.rawValue, "PixelHeight");
        } else if (source == MetaContainerSource::RawFile && exif) {
            // For raw files both sides are taken from exiv2 as a pair, even if one was already
            // known. When exiv2 read nothing, both become null.
            exif->image.pixelWidth = X ? X->image.pixelWidth : std::nullopt;
            exif->image.pixelHeight = X ? X->image.pixelHeight : std::nullopt;
        }
    }
    if (!exif || !exif->image.orientation) {
        // Tried in order: the image's top level, TIFF, then IPTC. The orientation from exiv2
        // counts when none of the three holds a number.
        auto number = wholeNumber(P.rawValue, "Orientation");
        if (!number)
            number = wholeNumber(T, "Orientation");
        if (!number)
            number = wholeNumber(I, "ImageOrientation");
        if (exif)
            exif->image.orientation = number ? EXIFOrientations::fromRawValue(*number)
                                             : (X ? X->image.orientation : std::nullopt);
    }
}

// Completes a container that a catalog or XMP road has already filled, so iptc and exif should be
// assigned before the call. Values already present are kept, and no exiv2 reading takes place
// here.
void MetaContainer::_fillMissingFromImageFile() {
    const auto url = fileURL();
    if (!url && !__imageProperties)
        return;
    std::optional<Core::ImageSource> imageSource;
    if (url)
        imageSource = Core::ImageSource::make(*url);
    if (imageSource)
        _typeIdentifier = imageSource->typeIdentifier();
    // The stored properties serve when there is no file or it cannot be opened. An image that
    // opens but yields no properties ends the function.
    const auto properties = imageSource ? _imageProperties(*imageSource) : __imageProperties;
    if (!properties)
        return;
    const auto d = platformDictionaries(*properties);
    // An empty object name is not accepted as a title, so title stays null and a caller can still
    // try another source.
    if (!title)
        if (auto objectName = text(d.iptc, "ObjectName"); objectName && !objectName->empty())
            title = objectName;
    if (!description)
        description = text(d.tiff, "ImageDescription");
    if (!rights)
        rights = text(d.tiff, "Copyright");
    if (!usageTerms)
        usageTerms = text(d.iptc, "RightsUsageTerms");
    if (!rating)
        rating = wholeNumber(d.iptc, "StarRating");
    if (!creator) {
        creator = text(d.tiff, "Artist");
        if (!creator)
            creator = joinedCreators(iptc);
    }
    // The texts above are filled even without an exif record; the camera, size and orientation
    // below need one.
    if (!exif)
        return;
    // Empty text counts as missing here, unlike for the description or rights above, where an
    // empty value is kept.
    if (!exif->photo.model || exif->photo.model->empty())
        exif->photo.model = text(d.tiff, "Model");
    if (!exif->photo.make || exif->photo.make->empty())
        exif->photo.make = text(d.tiff, "Make");
    if (!exif->image.pixelWidth)
        exif->image.pixelWidth = wholeNumber(properties->rawValue, "PixelWidth");
    if (!exif->image.pixelHeight)
        exif->image.pixelHeight = wholeNumber(properties->rawValue, "PixelHeight");
    if (!exif->image.orientation) {
        auto number = wholeNumber(properties->rawValue, "Orientation");
        if (!number)
            number = wholeNumber(d.tiff, "Orientation");
        if (!number)
            number = wholeNumber(d.iptc, "ImageOrientation");
        // When none of the three places holds a number, 1 is used, the normal upright orientation
        // in EXIF.
        exif->image.orientation = EXIFOrientations::fromRawValue(number.value_or(1));
    }
    exif->fillMissing(d.exif, d.tiff);
}

void MetaContainer::_loadExifWithExivKit() {
    // A failed reading leaves the present exif as it was instead of clearing it.
    if (auto read = buildExifWithExivKit(fileURL()))
        exif = std::move(read);
}

void MetaContainer::_completeDatesWithExivKit() {
    // A non-raw image that already has both offsets is spared the second reading. Raw files go
    // through exiv2 each time.
    if (source == MetaContainerSource::NonRawFile && exif && exif->_captureDateOffset && exif->originalDateOffset())
        return;
    auto e = buildExifWithExivKit(fileURL());
    if (!e)
        return;
    if (!exif) {
        exif = std::move(e);
        return;
    }
    auto& c = *exif;
    // From here on exiv2 wins where it has a value that differs, and a value it lacks clears
    // nothing. If both give 10:00 and exiv2 alone knows an offset, just the offset is written.
    if (e->_captureDateLocal && e->_captureDateLocal != c._captureDateLocal)
        c._captureDateLocal = e->_captureDateLocal;
    if (auto original = e->originalDateLocal(); original && original != c.originalDateLocal())
        c._originalDateLocal = original;
    if (auto digitized = e->digitizedDateLocal(); digitized && digitized != c.digitizedDateLocal())
        c._digitizedDateLocal = digitized;
    if (e->_captureDateOffset && e->_captureDateOffset != c._captureDateOffset)
        c._captureDateOffset = e->_captureDateOffset;
    if (auto offset = e->originalDateOffset(); offset && offset != c.originalDateOffset())
        c._originalDateOffset = offset;
    if (auto offset = e->digitizedDateOffset(); offset && offset != c.digitizedDateOffset())
        c._digitizedDateOffset = offset;
}

} // namespace CatalogKit
