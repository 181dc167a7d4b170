#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace CatalogKit {

// File kinds by file-name extension. Every test lower-cases the extension
// first; the extension of a path is the text after the last "." of its last
// component.
struct MetaUtilities {
    MetaUtilities() = delete;

    using Extensions = std::set<std::string>;

    // RAW still-image extensions and their camera makers.
    static const std::map<std::string, std::string>& rawFileMakers();

    static const Extensions& jpegExtensions();
    static const Extensions& tiffExtensions();
    static const Extensions& heicExtensions();
    static const Extensions& dngExtensions();
    static const Extensions& pngExtensions();
    static const Extensions& webpExtensions();
    static const Extensions& bmpExtensions();
    static const Extensions& gifExtensions();
    static const Extensions& pdfExtensions();
    static const Extensions& psdExtensions();
    static const Extensions& psbExtensions();
    static const Extensions& jxlExtensions();
    static const Extensions& avifExtensions();
    static const Extensions& graffleExtensions();
    static const Extensions& pixelmatorExtensions();
    static const Extensions& affinityPhotoExtensions();
    static const Extensions& affinityDesignerExtensions();
    static const Extensions& affinityPublisherExtensions();
    static const Extensions& affinityPackageExtensions();
    static const Extensions& affinityExtensions();
    static const Extensions& slideshowExtensions();
    static const Extensions& imageExtensions();
    static const Extensions& rawVideoExtensions();
    static const Extensions& cinemaRawExtensions();
    static const Extensions& hevcExtensions();
    static const Extensions& mpegExtensions();
    static const Extensions& mp4Extensions();
    static const Extensions& movExtensions();
    static const Extensions& mkvExtensions();
    static const Extensions& mtsExtensions();
    static const Extensions& dvExtensions();
    static const Extensions& aviExtensions();
    static const Extensions& mxfExtensions();
    static const Extensions& videoExtensions();

    static bool isRaw(const std::string& extension);
    static bool isEIP(const std::string& extension);
    static bool isJPEG(const std::string& extension);
    static bool isJXL(const std::string& extension);
    static bool isTIFF(const std::string& extension);
    static bool isHEIC(const std::string& extension);
    static bool isDNG(const std::string& extension);
    static bool isPNG(const std::string& extension);
    static bool isWebP(const std::string& extension);
    static bool isBMP(const std::string& extension);
    static bool isGIF(const std::string& extension);
    static bool isPDF(const std::string& extension);
    static bool isPSD(const std::string& extension);
    static bool isPSB(const std::string& extension);
    static bool isAVIF(const std::string& extension);
    static bool isGraffle(const std::string& extension);
    static bool isPixelmator(const std::string& extension);
    static bool isAffinityPhoto(const std::string& extension);
    static bool isAffinityDesigner(const std::string& extension);
    static bool isAffinityPublisher(const std::string& extension);
    static bool isAffinityPackage(const std::string& extension);
    static bool isSlideshowDocument(const std::string& extension);

    // The same tests on the extension of a path.
    static bool isJPEGPath(const std::string& path);
    static bool isTIFFPath(const std::string& path);
    static bool isDNGPath(const std::string& path);
    static bool isAffinity(const std::filesystem::path& url);

    // The extension of a path's last component, without the dot; empty when
    // it has none.
    static std::string pathExtension(const std::string& path);
    // Full Unicode lower-casing.
    static std::string lowercased(const std::string& text);
};

} // namespace CatalogKit
