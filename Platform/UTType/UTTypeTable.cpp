/*
 * Holds the built-in type hierarchy as one flat list of rows, each giving an identifier, its
 * direct supertypes and the file extensions it answers to. Supertypes are plain strings rather
 * than links, so a reader climbs the hierarchy by looking each name up as an identifier again. The
 * list is built on the first call of rows() and handed out as a read-only view, so callers share
 * one copy. Nothing here checks the data: a misspelt supertype would still compile and simply lead
 * to no row.
 */
#include "Platform/UTType/UTTypeTable.h"

namespace Platform::UTTypeTable {

// A row lists only direct parents; anything further up follows from their rows. For example, jpg
// stands in public.jpeg, whose parent public.image names public.data and public.content, and
// public.data in turn names public.item. Each row stands below the rows of its supertypes, and no
// extension occurs twice at present, so a new row should keep to both or be placed with the order
// in mind. A catalog that is a folder goes under com.apple.package, as photoslibrary does, while
// lrcat, a single file, sits under public.data.
std::span<const Row> rows() {
    // Abstract types first, then concrete ones. Where two types share an
    // extension, the earlier row answers the extension.
    static const std::vector<Row> table = {
        {"public.item", {}, {}},
        {"public.content", {}, {}},
        {"public.data", {"public.item"}, {}},
        {"public.directory", {"public.item"}, {}},
        {"public.folder", {"public.directory"}, {}},
        {"com.apple.package", {"public.directory"}, {}},
        {"public.symlink", {"public.item"}, {}},
        {"public.url", {"public.data"}, {}},
        {"public.file-url", {"public.url"}, {}},

        {"public.text", {"public.data", "public.content"}, {}},
        {"public.plain-text", {"public.text"}, {"txt", "text"}},
        {"public.json", {"public.text"}, {"json"}},
        {"public.xml", {"public.text"}, {"xml"}},
        {"com.adobe.xmp", {"public.data"}, {"xmp"}},

        {"public.image", {"public.data", "public.content"}, {}},
        {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe"}},
        {"public.png", {"public.image"}, {"png"}},
        {"public.tiff", {"public.image"}, {"tiff", "tif"}},
        {"public.heif-standard", {"public.image"}, {}},
        {"public.heic", {"public.heif-standard"}, {"heic"}},
        {"public.heif", {"public.heif-standard"}, {"heif", "hif"}},
        {"public.avif", {"public.image"}, {"avif"}},
        {"com.compuserve.gif", {"public.image"}, {"gif"}},
        {"org.webmproject.webp", {"public.image"}, {"webp"}},
        {"com.microsoft.bmp", {"public.image"}, {"bmp"}},
        {"com.adobe.photoshop-image", {"public.image"}, {"psd"}},
        {"public.camera-raw-image", {"public.image"}, {}},
        {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}},
        {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}},
        {"com.canon.cr3-raw-image", {"public.camera-raw-image"}, {"cr3"}},
        {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}},
        {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}},
        {"com.fuji.raw-image", {"public.camera-raw-image"}, {"raf"}},
        {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}},
        {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}, {"rw2"}},

        {"com.adobe.pdf", {"public.data", "public.content"}, {"pdf"}},

        {"public.audiovisual-content", {"public.data", "public.content"}, {}},
        {"public.movie", {"public.audiovisual-content"}, {}},
        {"public.video", {"public.movie"}, {}},
        {"public.audio", {"public.audiovisual-content"}, {}},
        {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}},
        {"public.mpeg-4", {"public.movie"}, {"mp4", "mpg4"}},
        {"com.apple.m4v-video", {"public.movie"}, {"m4v"}},
        {"public.avi", {"public.movie"}, {"avi"}},
        {"public.mpeg-2-transport-stream", {"public.movie"}, {"mts", "m2ts"}},
        {"public.mp3", {"public.audio"}, {"mp3"}},
        {"com.apple.m4a-audio", {"public.audio"}, {"m4a"}},
        {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}},
        {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}},

        // Catalogs of other applications; the folder ones are packages.
        {"com.apple.aperture.library", {"com.apple.package"}, {"aplibrary"}},
        {"com.apple.migratedaplibrary", {"com.apple.package"}, {"migratedaplibrary"}},
        {"com.apple.photos.library", {"com.apple.package"}, {"photoslibrary"}},
        {"com.apple.photos.legacylibrary", {"com.apple.package"}, {"migratedphotolibrary"}},
        {"com.apple.FinalCutProLibrary", {"com.apple.package"}, {"fcpbundle"}},
        {"com.apple.iMovieLibrary", {"com.apple.package"}, {"imovielibrary"}},
        {"com.phaseone.captureone.catalog", {"com.apple.package"}, {"cocatalog"}},
        {"com.phaseone.captureone.session", {"public.data"}, {"cosessiondb"}},
        {"com.phaseone.mediaprocatalog", {"public.data"}, {"mpcatalog"}},
        {"com.adobe.premiereproject", {"public.data"}, {"prproj"}},
        {"dyn.ah62d4rv4ge8026xdqf4a", {"public.data"}, {"lrcat"}},
        {"dyn.ah62d4rv4ge8027prrf1gc6u", {"public.data"}, {"luminar"}},
        {"dyn.ah62d4rv4ge8027prrf1gc6xbre", {"public.data"}, {"luminarai"}},
        {"dyn.ah62d4rv4ge8027prrf1gc6xsqz1u", {"public.data"}, {"luminarneo"}},
    };
    // The vector converts to a span that points into it without copying. This works only because
    // the table is static; a local vector would be gone before the caller read a row.
    return table;
}

} // namespace Platform::UTTypeTable
