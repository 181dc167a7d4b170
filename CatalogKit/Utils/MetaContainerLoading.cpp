// Which road fills a container, and the catalog roads.
#include <fstream>
#include <iterator>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/CatalogMetadataRecords.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "TavikXMPKit/XMPFile.h"

namespace CatalogKit {

namespace {

std::optional<std::string> entry(const std::optional<std::map<std::string, std::string>>& data, const char* key) {
    return iptcEntry(data, key);
}

// Null stays null, while an empty list becomes an empty text, so callers can tell the two apart.
// With ", " the list {"Ann", "Ben"} gives "Ann, Ben".
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& list, const std::string& separator) {
    if (!list)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < list->size(); ++i)
        text += (i ? separator : std::string()) + (*list)[i];
    return text;
}

// Null both for absent data and when XMPFile gives no document, so callers need a single test.
std::shared_ptr<TavikXMPKit::XMPFile> parse(const std::optional<Platform::Data>& data) {
    return data ? TavikXMPKit::XMPFile::make(*data) : nullptr;
}

EXIF emptyEXIF() { return EXIF(std::nullopt, std::nullopt, std::nullopt); }

const CatalogMetadataBuilders& builders() { return CatalogMetadataBuilders::shared(); }

} // namespace

// One shared set of builders, created at the first call. The defaults return empty records, and
// the two for Lightroom leave theirs unchanged. The load functions call the builders without
// checking them, so each one they use needs a callable here. The reference is not const, so
// builders can be replaced; a container uses whichever is set at the moment it loads.
CatalogMetadataBuilders& CatalogMetadataBuilders::shared() {
    static CatalogMetadataBuilders instance = [] {
        CatalogMetadataBuilders b;
        b.iptcFromAperture = [](const auto&, const auto&, const auto&) { return IPTC(); };
        b.exifFromAperture = [](const auto&) { return emptyEXIF(); };
        b.iptcFromApplePhotos = [](const auto&, const auto&, const auto&) { return IPTC(); };
        b.exifFromApplePhotos = [](const auto&) { return emptyEXIF(); };
        b.iptcFromNewApplePhotos = [](const auto&, const auto&, const auto&) { return IPTC(); };
        b.exifFromNewApplePhotos = [](const auto&) { return emptyEXIF(); };
        b.updateIPTCFromLightroom = [](IPTC&, const auto&, const auto&, const auto&) {};
        b.updateEXIFFromLightroom = [](EXIF&, const auto&) {};
        b.iptcFromCaptureOne = [](const auto&, const auto&, const auto&) { return IPTC(); };
        b.exifFromCaptureOne = [](const auto&) { return emptyEXIF(); };
        b.iptcFromLuminar = [](const auto&, const auto&, const auto&) { return IPTC(); };
        b.exifFromLuminar = [](const auto&) { return emptyEXIF(); };
        return b;
    }();
    return instance;
}

// The first source present wins and the others are not tried. The order matters: Lightroom stands
// before plain XMP because loadLightroom uses _xmpData itself as a second choice. The image file
// comes last, and a video file is not read as an image.
void MetaContainer::_load() {
    if (_apertureData)
        loadAperture();
    else if (_applePhotosData)
        loadApplePhotos();
    else if (_newApplePhotosData)
        loadNewApplePhotos();
    else if (_lightroomData)
        loadLightroom();
    else if (_captureOneData)
        loadCaptureOne();
    else if (_luminarData)
        loadLuminar();
    else if (_xmpData)
        loadXMP();
    else if (_ivcPhotoMetadata)
        loadIView();
    else if (_asset)
        __loadFromAsset(_asset);
    else if (_imageUrl && source != MetaContainerSource::videoFile)
        _loadFromFile();
}

// The plain fields are overwritten even with null, which is what lets the image file fill them at
// the end.
void MetaContainer::loadAperture() {
    const auto& record = *_apertureData;
    source = MetaContainerSource::Aperture;
    title = entry(record.iptcStringData, IPTCPropertyKey::ObjectName);
    description = entry(record.iptcStringData, IPTCPropertyKey::CaptionAbstract);
    rights = entry(record.iptcStringData, IPTCPropertyKey::CopyrightNotice);
    usageTerms = entry(record.iptcStringData, IPTCPropertyKey::RightsUsageTerms);
    creator = entry(record.iptcStringData, IPTCPropertyKey::Byline);
    rating = record.starRating;
    favorite.reset();
    iptc = builders().iptcFromAperture(record, _keywords, _faces);
    exif = builders().exifFromAperture(record);
    // Has to come last: it fills only gaps, and it reads the iptc and exif built just above.
    _fillMissingFromImageFile();
}

// Works from the catalog record alone; unlike the Aperture road it does not go on to the image
// file, so what the record lacks stays null.
void MetaContainer::loadApplePhotos() {
    const auto& record = *_applePhotosData;
    source = MetaContainerSource::ApplePhotos;
    const auto& media = record.mediaProperties;
    // Media properties may be absent altogether, so the IPTC part is unwrapped once here and
    // tested again at each use.
    const std::optional<ApplePhotosIPTC> photosIPTC = media ? media->iptc : std::nullopt;
    title = record._title;
    description = record._caption;
    rights = photosIPTC ? photosIPTC->copyrightNotice : std::nullopt;
    usageTerms = record._usageTerms;
    creator = record._creator;
    rating = photosIPTC ? photosIPTC->starRating : std::nullopt;
    favorite = record._favorite;
    iptc = builders().iptcFromApplePhotos(media, _keywords, _faces);
    exif = builders().exifFromApplePhotos(media);
}

void MetaContainer::loadNewApplePhotos() {
    const auto& record = *_newApplePhotosData;
    source = MetaContainerSource::ApplePhotosNew;
    const auto& edited = record._editedIPTCAttributes;
    // The record's own title goes first, then the edited attributes. A title that is present but
    // empty still wins, since the test is for presence and not for content.
    title = record._title ? record._title : edited ? edited->ZOBJECTNAME : std::nullopt;
    description = record._caption ? record._caption : edited ? edited->ZCAPTION : std::nullopt;
    rights.reset();
    usageTerms.reset();
    creator.reset();
    rating.reset();
    favorite = record._favorite;
    iptc = builders().iptcFromNewApplePhotos(record, _keywords, _faces);
    // Kept in a local until the video data has been merged, so exif receives the finished record
    // in one assignment.
    EXIF e = builders().exifFromNewApplePhotos(record);
    if (auto v = loadVideoMetadata(e)) {
        video = v;
        e.fill(*v);
    }
    exif = e;
}

// Takes iptc and exif from the record's own XMP, else from the container's XMP, else from the
// image file. The catalog's values are then applied on top through the builders, and finally the
// fields still empty are filled from the resulting iptc.
void MetaContainer::loadLightroom() {
    const auto& record = *_lightroomData;
    source = MetaContainerSource::Lightroom;
    title.reset();
    usageTerms.reset();
    description = record._caption;
    rights = record._copyright;
    creator = record._creator;
    rating = record._rating;
    favorite.reset();
    // The choice depends on whether XMP is present, not on whether it parses. If the record's XMP
    // cannot be parsed, _xmpData is not tried; the empty records made further down step in for
    // what is still null.
    if (record._xmp) {
        if (auto document = parse(record._xmp)) {
            exif = EXIF(*document);
            iptc = IPTC(*document);
        }
        if (iptc && !iptc->copyright.copyright)
            iptc->copyright.copyright = record._copyright;
        _fillMissingFromImageFile();
    } else if (_xmpData) {
        if (auto document = parse(_xmpData)) {
            iptc = IPTC(*document);
            exif = EXIF(*document);
        }
        _fillMissingFromImageFile();
    } else {
        _loadFromFile();
    }
    // Both records must exist from here on, because the update builders and the lines after them
    // dereference them without a test.
    if (!iptc)
        iptc = IPTC();
    if (!exif)
        exif = emptyEXIF();
    builders().updateIPTCFromLightroom(*iptc, record, _keywords, _faces);
    builders().updateEXIFFromLightroom(*exif, record);
    // Runs after the builders, so creators they put into iptc count too. A title found in the
    // image file has already been set by now and goes before the one in iptc.
    if (!creator)
        creator = joined(iptc->contact.creator, ", ");
    if (!title)
        title = iptc->status.title;
    if (!rights)
        rights = iptc->copyright.copyright;
    if (!usageTerms)
        usageTerms = iptc->copyright.usageTerms;
    video = loadVideoMetadata(exif);
}

void MetaContainer::loadCaptureOne() {
    const auto& record = *_captureOneData;
    source = MetaContainerSource::CaptureOne;
    title = entry(record.iptcStringData, IPTCPropertyKey::ObjectName);
    description = entry(record.iptcStringData, IPTCPropertyKey::CaptionAbstract);
    rights = entry(record.iptcStringData, IPTCPropertyKey::CopyrightNotice);
    usageTerms = entry(record.iptcStringData, IPTCPropertyKey::RightsUsageTerms);
    creator = entry(record.iptcStringData, IPTCPropertyKey::Byline);
    rating = record.starRating;
    favorite.reset();
    iptc = builders().iptcFromCaptureOne(record, _keywords, _faces);
    exif = builders().exifFromCaptureOne(record);
    _fillMissingFromImageFile();
    // Comes after the image file has filled the gaps, so the video step is given the completed
    // exif.
    video = loadVideoMetadata(exif);
}

void MetaContainer::loadLuminar() {
    const auto& record = *_luminarData;
    source = MetaContainerSource::Luminar;
    // Unlike the Capture One road, the records are built first, because the texts below are read
    // out of iptc.
    iptc = builders().iptcFromLuminar(record, _keywords, _faces);
    exif = builders().exifFromLuminar(record);
    title = iptc ? iptc->status.title : std::nullopt;
    description = iptc ? iptc->content.description : std::nullopt;
    rights = iptc ? iptc->copyright.copyright : std::nullopt;
    usageTerms = iptc ? iptc->copyright.usageTerms : std::nullopt;
    // Joined with a bare comma here, so "Ann" and "Ben" give "Ann,Ben", whereas the Lightroom road
    // puts a space after it.
    creator = iptc ? joined(iptc->contact.creator, ",") : std::nullopt;
    rating = record.starRating;
    favorite = record._favorite;
    _fillMissingFromImageFile();
}

void MetaContainer::loadXMP() {
    source = MetaContainerSource::XMP;
    auto document = parse(_xmpData);
    // When the data cannot be parsed, iptc and exif keep what they had, but source already says
    // XMP.
    if (!document)
        return;
    iptc = IPTC(*document);
    exif = EXIF(*document);
}

void MetaContainer::loadIView() {
    const auto& record = *_ivcPhotoMetadata;
    source = MetaContainerSource::iViewMediaParsedEntity;
    title = record._title;
    rights = record._rights;
    usageTerms = record._usageTerms;
    creator = record._creator;
    rating = record._rating;
    // A missing caption becomes an empty text on purpose of the last step:
    // _fillMissingFromImageFile fills a description only when it is null, so the image's own
    // description does not get in.
    description = record._caption ? record._caption : std::optional<std::string>(std::string());
    favorite.reset();
    iptc = record.iptc;
    exif = record.exif;
    _fillMissingFromImageFile();
}

// Stores the bytes without parsing them; that happens later in loadXMP or loadLightroom. A null
// path is ignored without a log entry.
void MetaContainer::_initXMPDataFrom(const std::optional<std::string>& xmpPath) {
    if (!xmpPath)
        return;
    std::error_code ec;
    std::ifstream in;
    // A directory or a missing path leaves the stream closed, so both end in the same log message
    // below and the container is unchanged.
    if (std::filesystem::is_regular_file(*xmpPath, ec))
        in.open(*xmpPath, std::ios::binary);
    if (!in.is_open()) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error, "Cannot load XMP at path " + *xmpPath);
        return;
    }
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        catalogKitLogger()->logMessage(Platform::LogLevel::error, "Cannot load XMP at path " + *xmpPath);
        return;
    }
    // Data and source change together, after the read. An empty file still gives data that is
    // present, so _load would take the XMP road if no catalog record comes before it.
    _xmpData = std::move(bytes);
    source = MetaContainerSource::XMP;
}

} // namespace CatalogKit
