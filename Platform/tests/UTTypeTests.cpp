/*
 * Pins down how file types are looked up and compared, through the public UTType calls and through
 * the raw rows behind them. Most tests walk a table of cases and stream the case into the failure
 * message, so one bad row is named without hiding the rest. Lookups by extension, the named
 * constants and the string form of the conformance check are tested apart. The last test reads the
 * rows themselves and checks the properties that those lookups lean on: unique identifiers, known
 * parents and one owner per extension.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Platform/UTType/UTType.h"
#include "Platform/UTType/UTTypeTable.h"

using Platform::UTType;

// Both "jpg" and "JPEG" must give public.jpeg, so case is ignored and one type can own several
// extensions.
TEST(UTTypeTests, ExtensionsGiveTheirTypeWhateverTheirCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "public.jpeg"},
        {"JPEG", "public.jpeg"},
        {"png", "public.png"},
        {"TIF", "public.tiff"},
        {"heic", "public.heic"},
        {"HEIF", "public.heif"},
        {"dng", "com.adobe.raw-image"},
        {"CR2", "com.canon.cr2-raw-image"},
        {"mov", "com.apple.quicktime-movie"},
        {"mp4", "public.mpeg-4"},
        {"pdf", "com.adobe.pdf"},
        {"txt", "public.plain-text"},
        {"prproj", "com.adobe.premiereproject"},
        {"photoslibrary", "com.apple.photos.library"},
        {"lrcat", "dyn.ah62d4rv4ge8026xdqf4a"},
    };
    for (const auto& [extension, identifier] : cases) {
        auto type = UTType::typeWithFilenameExtension(extension);
        // Stops the test on an empty result, since the next line dereferences it.
        ASSERT_TRUE(type) << extension;
        EXPECT_EQ(type->identifier(), identifier) << extension;
    }
    // An extension without a row gives an empty result, not a type made up for it. The dot is not
    // stripped either: callers pass "jpg", because ".jpg" finds nothing.
    EXPECT_FALSE(UTType::typeWithFilenameExtension("nosuchext"));
    EXPECT_FALSE(UTType::typeWithFilenameExtension(""));
    EXPECT_FALSE(UTType::typeWithFilenameExtension(".jpg"));
}

// "jpg" also leads to public.jpeg, yet the preferred extension is "jpeg". The order of extensions
// within a row therefore matters, and reordering them changes the answer here.
TEST(UTTypeTests, PreferredExtensionIsTheFirstAndAbstractTypesHaveNone) {
    EXPECT_EQ(UTType::jpeg().preferredFilenameExtension(), "jpeg");
    EXPECT_EQ(UTType::tiff().preferredFilenameExtension(), "tiff");
    EXPECT_EQ(UTType::heic().preferredFilenameExtension(), "heic");
    // General types such as image stand for many formats, so they report no extension and callers
    // have to handle the empty case.
    EXPECT_FALSE(UTType::image().preferredFilenameExtension());
    EXPECT_FALSE(UTType::movie().preferredFilenameExtension());
}

TEST(UTTypeTests, ConformanceFollowsSupertypesTransitively) {
    struct Case {
        const char* type;
        const char* to;
        bool conforms;
    };
    const Case cases[] = {
        {"public.jpeg", "public.jpeg", true},
        {"public.jpeg", "public.image", true},
        {"public.jpeg", "public.data", true},
        {"public.jpeg", "public.item", true},
        {"public.jpeg", "public.content", true},
        {"public.heic", "public.image", true},
        {"com.sony.arw-raw-image", "public.camera-raw-image", true},
        {"com.sony.arw-raw-image", "public.image", true},
        {"public.jpeg", "public.camera-raw-image", false},
        {"public.image", "public.jpeg", false},
        {"com.apple.quicktime-movie", "public.movie", true},
        {"com.apple.quicktime-movie", "public.audiovisual-content", true},
        // As on the platform: a QuickTime movie is a movie, not a "video".
        {"com.apple.quicktime-movie", "public.video", false},
        {"public.mpeg-4", "public.image", false},
        {"public.mp3", "public.audio", true},
        {"public.mp3", "public.movie", false},
        {"com.adobe.pdf", "public.image", false},
        {"com.adobe.pdf", "com.adobe.pdf", true},
        {"public.folder", "public.directory", true},
        {"public.folder", "public.data", false},
        {"com.apple.photos.library", "com.apple.package", true},
        {"com.apple.photos.library", "public.folder", false},
        {"public.file-url", "public.url", true},
        {"public.plain-text", "public.text", true},
        // Unknown identifiers conform only to themselves.
        {"com.example.unknown", "com.example.unknown", true},
        {"com.example.unknown", "public.data", false},
        {"public.jpeg", "com.example.unknown", false},
    };
    // The string form takes any identifier, including ones absent from the table, and answers
    // false for an unknown partner instead of failing.
    for (const auto& c : cases)
        EXPECT_EQ(UTType::conformsTo(c.type, c.to), c.conforms) << c.type << " -> " << c.to;
}

TEST(UTTypeTests, NamedConstantsCarryTheirIdentifiers) {
    const std::pair<UTType, const char*> cases[] = {
        {UTType::image(), "public.image"},   {UTType::movie(), "public.movie"},
        {UTType::video(), "public.video"},   {UTType::audio(), "public.audio"},
        {UTType::pdf(), "com.adobe.pdf"},    {UTType::rawImage(), "public.camera-raw-image"},
        {UTType::folder(), "public.folder"}, {UTType::fileURL(), "public.file-url"},
        {UTType::text(), "public.text"},     {UTType::data(), "public.data"},
        {UTType::jpeg(), "public.jpeg"},     {UTType::png(), "public.png"},
        {UTType::tiff(), "public.tiff"},     {UTType::heic(), "public.heic"},
    };
    for (const auto& [type, identifier] : cases)
        EXPECT_EQ(type.identifier(), identifier);
    // The member form has to keep the same direction as the string form: the object is the
    // specific type, the argument the general one.
    EXPECT_TRUE(UTType::jpeg().conforms(UTType::image()));
    EXPECT_FALSE(UTType::image().conforms(UTType::jpeg()));
}

// Run this after editing the rows: a mistyped parent or an extension listed twice shows up here by
// name.
TEST(UTTypeTests, TableIsConsistent) {
    std::set<std::string> identifiers;
    // Maps each extension to the first row that lists it, so a clash can report both rows.
    std::map<std::string, std::string> ownerOfExtension;
    // Collects all identifiers in a pass of their own, so that a row may name a parent that stands
    // further down the table.
    for (const auto& row : Platform::UTTypeTable::rows())
        EXPECT_TRUE(identifiers.insert(row.identifier).second) << "twice: " << row.identifier;
    for (const auto& row : Platform::UTTypeTable::rows()) {
        for (const auto& parent : row.supertypes)
            EXPECT_TRUE(identifiers.count(parent)) << row.identifier << " names unknown " << parent;
        for (const auto& extension : row.extensions) {
            // emplace leaves an existing entry alone, so on a clash it->second is still the
            // earlier owner while row is the later one.
            auto [it, fresh] = ownerOfExtension.emplace(extension, row.identifier);
            EXPECT_TRUE(fresh) << extension << " in " << it->second << " and " << row.identifier;
        }
        // These two are exempt as the tops of the hierarchy. Any other row must reach public.item
        // through its parents, so a new type with no supertypes fails here.
        if (row.identifier != "public.item" && row.identifier != "public.content") {
            EXPECT_TRUE(UTType::conformsTo(row.identifier, "public.item")) << row.identifier;
        }
    }
}
