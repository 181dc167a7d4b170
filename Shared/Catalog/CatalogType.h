#pragma once

#include <cstdint>
#include <string>

namespace Shared {

// The catalog kinds the application configuration names, by identifier and
// display name. Identity and order follow the identifier only.
struct CatalogType {
    std::int64_t rawValue = 0;
    std::string name;

    friend bool operator==(const CatalogType& a, const CatalogType& b) { return a.rawValue == b.rawValue; }
    friend auto operator<=>(const CatalogType& a, const CatalogType& b) { return a.rawValue <=> b.rawValue; }

    static const CatalogType& aperture() {
        static const CatalogType t{1, "Apple Aperture"};
        return t;
    }
    static const CatalogType& lightroom() {
        static const CatalogType t{2, "Lightroom Classic"};
        return t;
    }
    static const CatalogType& newApplePhotos() {
        static const CatalogType t{4, "Apple Photos"};
        return t;
    }
    static const CatalogType& captureOne() {
        static const CatalogType t{8, "Capture One"};
        return t;
    }
    static const CatalogType& captureOneSession() {
        static const CatalogType t{9, "Capture One Session"};
        return t;
    }
    static const CatalogType& luminar4() {
        static const CatalogType t{11, "Luminar4"};
        return t;
    }
    static const CatalogType& luminarAI() {
        static const CatalogType t{12, "LuminarAI"};
        return t;
    }
    static const CatalogType& luminarNeo() {
        static const CatalogType t{13, "Luminar"};
        return t;
    }
    static const CatalogType& migratedAperture() {
        static const CatalogType t{14, "Migrated Apple Aperture"};
        return t;
    }
    static const CatalogType& fileSystem() {
        static const CatalogType t{200, "File System"};
        return t;
    }
    static const CatalogType& googlePhotos() {
        static const CatalogType t{201, "Google Photos"};
        return t;
    }
    static const CatalogType& iViewMedia() {
        static const CatalogType t{202, "iViewMedia"};
        return t;
    }
    static const CatalogType& mediaPro() {
        static const CatalogType t{203, "PhaseOne MediaPro"};
        return t;
    }
    static const CatalogType& finalCutPro() {
        static const CatalogType t{204, "Final Cut Pro"};
        return t;
    }
    static const CatalogType& iMovie() {
        static const CatalogType t{205, "iMovie"};
        return t;
    }
    static const CatalogType& premierePro() {
        static const CatalogType t{207, "Premiere Pro"};
        return t;
    }
};

} // namespace Shared
