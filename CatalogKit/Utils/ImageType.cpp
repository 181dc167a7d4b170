#include "CatalogKit/Utils/ImageType.h"

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaUtilities.h"

namespace CatalogKit::ImageTypes {
namespace {

using T = ImageType;
using MU = MetaUtilities;

struct Row {
    ImageType type;
    const char* rawValue;
    const char* icon;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {T::DNG, "DNG", "DNG"},          {T::RAW, "RAW", "RAW"},
        {T::EIP, "EIP", "EIP"},          {T::JPG, "JPEG", "JPG"},
        {T::TIFF, "TIFF", "TIFF"},       {T::PNG, "PNG", "PNG"},
        {T::HEIC, "HEIC", "HEIC"},       {T::GIF, "GIF", "GIF"},
        {T::BMP, "BMP", "BMP"},          {T::WEBP, "WEBP", "WEBP"},
        {T::PDF, "PDF", "PDF"},          {T::PSD, "PSD", "PSD"},
        {T::PSB, "PSB", "PSB"},          {T::PXD, "PXD", "PXD"},
        {T::AFPHOTO, "AFPHOTO", "TIFF"}, {T::AFDESIGN, "AFDESIGN", "TIFF"},
        {T::AFPUB, "AFPUB", "TIFF"},     {T::VESPIRO, "RVS", "RVS"},
        {T::AVIF, "AVIF", "AVIF"},       {T::OMNI, "OMNIGRAFFLE", "OMNI"},
        {T::AF, "AFFINITY", "TIFF"},     {T::JXL, "JPEG XL", "JPG"},
        {T::Unknown, "Unknown", "???"},
    };
    return table;
}

const Row& rowOf(ImageType type) {
    return rows()[static_cast<std::size_t>(type)];
}

} // namespace

const std::vector<ImageType>& allCases() {
    static const std::vector<ImageType> cases = [] {
        std::vector<ImageType> all;
        for (const auto& row : rows())
            all.push_back(row.type);
        return all;
    }();
    return cases;
}

ImageType fromFileExtension(const std::optional<std::string>& fileExtension) {
    if (!fileExtension)
        return T::Unknown;
    const auto e = MU::lowercased(*fileExtension);
    // The order decides: dng and eip are RAW extensions too, jxl a JPEG one.
    if (MU::dngExtensions().count(e))
        return T::DNG;
    if (e == "eip")
        return T::EIP;
    if (MU::rawFileMakers().count(e))
        return T::RAW;
    static const std::vector<std::pair<const MU::Extensions*, ImageType>> ordered{
        {&MU::jxlExtensions(), T::JXL},
        {&MU::jpegExtensions(), T::JPG},
        {&MU::heicExtensions(), T::HEIC},
        {&MU::tiffExtensions(), T::TIFF},
        {&MU::pngExtensions(), T::PNG},
        {&MU::webpExtensions(), T::WEBP},
        {&MU::bmpExtensions(), T::BMP},
        {&MU::gifExtensions(), T::GIF},
        {&MU::pdfExtensions(), T::PDF},
        {&MU::psdExtensions(), T::PSD},
        {&MU::psbExtensions(), T::PSB},
        {&MU::pixelmatorExtensions(), T::PXD},
        {&MU::affinityPhotoExtensions(), T::AFPHOTO},
        {&MU::affinityPackageExtensions(), T::AF},
        {&MU::affinityDesignerExtensions(), T::AFDESIGN},
        {&MU::affinityPublisherExtensions(), T::AFPUB},
        {&MU::slideshowExtensions(), T::VESPIRO},
        {&MU::avifExtensions(), T::AVIF},
        {&MU::graffleExtensions(), T::OMNI},
    };
    for (const auto& [set, type] : ordered)
        if (set->count(e))
            return type;
    return T::Unknown;
}

std::optional<ImageType> fromRawValue(const std::string& rawValue) {
    for (const auto& row : rows())
        if (rawValue == row.rawValue)
            return row.type;
    return std::nullopt;
}

std::string rawValue(ImageType type) {
    return rowOf(type).rawValue;
}

std::string iconName(ImageType type) {
    return rowOf(type).icon;
}

std::optional<std::filesystem::path> icon(ImageType type, const CatalogKitBundle& bundle) {
    return bundle.image(iconName(type));
}

std::optional<std::filesystem::path> icon(ImageType type) {
    return icon(type, catalogKitBundle());
}

bool isDocumentKind(ImageType type) {
    switch (type) {
    case T::PSD:
    case T::PSB:
    case T::PXD:
    case T::AFPHOTO:
    case T::AFDESIGN:
    case T::AFPUB:
    case T::VESPIRO:
    case T::OMNI:
    case T::AF:
        return true;
    default:
        return false;
    }
}

bool isOpaqueKind(ImageType type) {
    switch (type) {
    case T::AFPHOTO:
    case T::AFDESIGN:
    case T::AFPUB:
    case T::VESPIRO:
    case T::OMNI:
    case T::AF:
    case T::Unknown:
        return true;
    default:
        return false;
    }
}

bool isRawFile(const std::string& path) {
    return MU::isRaw(MU::pathExtension(path));
}

} // namespace CatalogKit::ImageTypes
