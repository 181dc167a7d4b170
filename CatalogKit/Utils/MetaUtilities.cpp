#include "CatalogKit/Utils/MetaUtilities.h"

#include <unicode/unistr.h>

namespace CatalogKit {
namespace {

using Extensions = MetaUtilities::Extensions;

bool contains(const Extensions& set, const std::string& extension) {
    return set.count(MetaUtilities::lowercased(extension)) > 0;
}

} // namespace

std::string MetaUtilities::lowercased(const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out = text;
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

std::string MetaUtilities::pathExtension(const std::string& path) {
    auto name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

const std::map<std::string, std::string>& MetaUtilities::rawFileMakers() {
    static const std::map<std::string, std::string> makers{
        {"3fr", "Hasselblad"},
        {"arw", "Sony"},
        {"bay", "Casio"},
        {"crw", "Canon"},
        {"cr2", "Canon"},
        {"cr3", "Canon"},
        {"cap", "PhaseOne"},
        {"data", "Generic"},
        {"dcs", "Kodak"},
        {"dcr", "Kodak"},
        {"dng", "Generic, Adobe"},
        {"drf", "Kodak"},
        {"eip", "PhaseOne"},
        {"erf", "Epson"},
        {"fff", "Imacon, Hasselblad"},
        {"iiq", "PhaseOne"},
        {"k25", "Kodak"},
        {"kdc", "Kodak"},
        {"mdc", "Minolta, Agfa"},
        {"mef", "Mamiya"},
        {"mos", "Leaf"},
        {"mrw", "Minolta, Konica"},
        {"nef", "Nikon"},
        {"nrw", "Nikon"},
        {"orf", "Olympus"},
        {"pef", "Pentax"},
        {"ptx", "Pentax"},
        {"pxn", "Logitech"},
        {"raf", "Fuji"},
        {"raw", "Panasonic"},
        {"rwl", "Leica"},
        {"rw2", "Panasonic"},
        {"rwz", "Rawzor"},
        {"sr2", "Sony"},
        {"srf", "Sony"},
        {"srw", "Samsung"},
        {"x3f", "Sigma"},
    };
    return makers;
}

#define CATALOGKIT_EXTENSIONS(Name, ...)                                                                     \
    const Extensions& MetaUtilities::Name() {                                                                \
        static const Extensions set{__VA_ARGS__};                                                            \
        return set;                                                                                          \
    }
CATALOGKIT_EXTENSIONS(jpegExtensions, "jpg", "jpeg", "jpeg2000", "jp2", "jxl")
CATALOGKIT_EXTENSIONS(tiffExtensions, "tiff", "tif")
CATALOGKIT_EXTENSIONS(heicExtensions, "heic", "heif", "hif")
CATALOGKIT_EXTENSIONS(dngExtensions, "dng")
CATALOGKIT_EXTENSIONS(pngExtensions, "png")
CATALOGKIT_EXTENSIONS(webpExtensions, "webp")
CATALOGKIT_EXTENSIONS(bmpExtensions, "bmp")
CATALOGKIT_EXTENSIONS(gifExtensions, "gif")
CATALOGKIT_EXTENSIONS(pdfExtensions, "pdf")
CATALOGKIT_EXTENSIONS(psdExtensions, "psd")
CATALOGKIT_EXTENSIONS(psbExtensions, "psb")
CATALOGKIT_EXTENSIONS(jxlExtensions, "jxl")
CATALOGKIT_EXTENSIONS(avifExtensions, "avif")
CATALOGKIT_EXTENSIONS(graffleExtensions, "graffle")
CATALOGKIT_EXTENSIONS(pixelmatorExtensions, "pxd", "pxm", "photo", "pxd-sidecar")
CATALOGKIT_EXTENSIONS(affinityPhotoExtensions, "afphoto")
CATALOGKIT_EXTENSIONS(affinityDesignerExtensions, "afdesign")
CATALOGKIT_EXTENSIONS(affinityPublisherExtensions, "afpub")
CATALOGKIT_EXTENSIONS(affinityPackageExtensions, "af", "afpackage")
CATALOGKIT_EXTENSIONS(affinityExtensions, "afphoto", "afdesign", "afpub", "af", "afpackage")
CATALOGKIT_EXTENSIONS(slideshowExtensions, "rvs")
CATALOGKIT_EXTENSIONS(imageExtensions, "psd", "pdf", "bmp", "gif", "webp", "heic", "heif", "dng", "png",
                      "tiff", "tif", "jpg", "jpeg", "jpeg2000", "pxd", "pxm", "photo", "psb", "jp2", "av1")
CATALOGKIT_EXTENSIONS(rawVideoExtensions, "braw", "r3d", "nev")
CATALOGKIT_EXTENSIONS(cinemaRawExtensions, "ari", "crm")
CATALOGKIT_EXTENSIONS(hevcExtensions, "hevc", "hevf")
CATALOGKIT_EXTENSIONS(mpegExtensions, "mpg", "mpeg", "mod")
CATALOGKIT_EXTENSIONS(mp4Extensions, "m4v", "mp4")
CATALOGKIT_EXTENSIONS(movExtensions, "mov")
CATALOGKIT_EXTENSIONS(mkvExtensions, "mkv")
CATALOGKIT_EXTENSIONS(mtsExtensions, "mts", "ts", "m2t")
CATALOGKIT_EXTENSIONS(dvExtensions, "dv")
CATALOGKIT_EXTENSIONS(aviExtensions, "avi")
CATALOGKIT_EXTENSIONS(mxfExtensions, "mxf")
#undef CATALOGKIT_EXTENSIONS

const Extensions& MetaUtilities::videoExtensions() {
    static const Extensions set = [] {
        Extensions all;
        for (const auto* part : {&hevcExtensions(), &mpegExtensions(), &mp4Extensions(), &movExtensions(),
                                 &mkvExtensions(), &mtsExtensions(), &dvExtensions(), &aviExtensions()})
            all.insert(part->begin(), part->end());
        return all;
    }();
    return set;
}

bool MetaUtilities::isRaw(const std::string& extension) {
    return rawFileMakers().count(lowercased(extension)) > 0;
}
bool MetaUtilities::isEIP(const std::string& extension) {
    return lowercased(extension) == "eip";
}
bool MetaUtilities::isJPEG(const std::string& e) {
    return contains(jpegExtensions(), e);
}
bool MetaUtilities::isJXL(const std::string& e) {
    return contains(jxlExtensions(), e);
}
bool MetaUtilities::isTIFF(const std::string& e) {
    return contains(tiffExtensions(), e);
}
bool MetaUtilities::isHEIC(const std::string& e) {
    return contains(heicExtensions(), e);
}
bool MetaUtilities::isDNG(const std::string& e) {
    return contains(dngExtensions(), e);
}
bool MetaUtilities::isPNG(const std::string& e) {
    return contains(pngExtensions(), e);
}
bool MetaUtilities::isWebP(const std::string& e) {
    return contains(webpExtensions(), e);
}
bool MetaUtilities::isBMP(const std::string& e) {
    return contains(bmpExtensions(), e);
}
bool MetaUtilities::isGIF(const std::string& e) {
    return contains(gifExtensions(), e);
}
bool MetaUtilities::isPDF(const std::string& e) {
    return contains(pdfExtensions(), e);
}
bool MetaUtilities::isPSD(const std::string& e) {
    return contains(psdExtensions(), e);
}
bool MetaUtilities::isPSB(const std::string& e) {
    return contains(psbExtensions(), e);
}
bool MetaUtilities::isAVIF(const std::string& e) {
    return contains(avifExtensions(), e);
}
bool MetaUtilities::isGraffle(const std::string& e) {
    return contains(graffleExtensions(), e);
}
bool MetaUtilities::isPixelmator(const std::string& e) {
    return contains(pixelmatorExtensions(), e);
}
bool MetaUtilities::isAffinityPhoto(const std::string& e) {
    return contains(affinityPhotoExtensions(), e);
}
bool MetaUtilities::isAffinityDesigner(const std::string& e) {
    return contains(affinityDesignerExtensions(), e);
}
bool MetaUtilities::isAffinityPublisher(const std::string& e) {
    return contains(affinityPublisherExtensions(), e);
}
bool MetaUtilities::isAffinityPackage(const std::string& e) {
    return contains(affinityPackageExtensions(), e);
}
bool MetaUtilities::isSlideshowDocument(const std::string& e) {
    return contains(slideshowExtensions(), e);
}

bool MetaUtilities::isJPEGPath(const std::string& path) {
    return isJPEG(pathExtension(path));
}
bool MetaUtilities::isTIFFPath(const std::string& path) {
    return isTIFF(pathExtension(path));
}
bool MetaUtilities::isDNGPath(const std::string& path) {
    return isDNG(pathExtension(path));
}
bool MetaUtilities::isAffinity(const std::filesystem::path& url) {
    return contains(affinityExtensions(), pathExtension(url.string()));
}

} // namespace CatalogKit
