/*
 * Pins the exact what() texts of the thumbnail errors. Each test is a table of pairs, the text an
 * error factory produces and the text expected, walked by one loop, so a further error needs just
 * another row. A reworded message has to be changed here too.
 */
#include <gtest/gtest.h>

#include "MediaIO/Thumbnails/ThumbnailServiceErrors.h"

using namespace MediaIO;
using Core::ThumbnailsSize;

// An absent id is printed as -1, while an absent path leaves nothing after "Invalid master at ",
// trailing space included. The thumbnail and composite write errors give the same text, so what()
// cannot tell them apart.
TEST(ThumbnailServiceErrors, DescribeThemselvesWithTheirFixedTexts) {
    struct Case {
        // Holding std::string copies the text while the temporary error is still alive; a stored
        // what() pointer would dangle once the table is built.
        std::string got, expected;
    } cases[] = {
        {ThumbnailServiceError::cannotWriteThumbnail("/t/a.jpg").what(), "Cannot write thumbnail at path: /t/a.jpg"},
        {ThumbnailServiceError::cannotCreateCompositeImage("/t/a.jpg").what(),
         "Cannot write thumbnail at path: /t/a.jpg"},
        {ThumbnailServiceError::cannotCreateThumbnail(42).what(), "Cannot create thumbnail for representation with ID: 42"},
        {ThumbnailServiceError::cannotCreateThumbnail(std::nullopt).what(),
         "Cannot create thumbnail for representation with ID: -1"},
        {ThumbnailServiceError::invalidMaster(std::nullopt).what(), "Invalid master at "},
        {ThumbnailServiceError::invalidMaster(std::string("/v.mov")).what(), "Invalid master at /v.mov"},
        {ThumbnailServiceError::noVideoTrack("/v.mov").what(), "No Video Track for video at /v.mov"},
        {ThumbnailServiceError::missingSummaryVideo("/s.mov").what(), "Missing summary video at /s.mov"},
        {ThumbnailServiceError::cannotCreateSummaryWriter("file:///v.mov").what(),
         "Can't create Video Summary for file:///v.mov"},
        {ThumbnailServiceError::noSizes().what(), "No sizes"},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports all the wrong texts.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// The size is the edge in pixels: tiny prints as 32.0px, medium as 256.0px. For a master only the
// last path component is shown, so a/b/IMG_1.jpg becomes IMG_1.jpg, whereas the image write error
// prints its path whole.
TEST(InstantThumbnailHelperErrors, PrintAbsentNamesAsAQuestionMarkAndEdgesWithOneDecimal) {
    using E = InstantThumbnailHelperError;
    struct Case {
        std::string got, expected;
    } cases[] = {
        {E::couldNotWriteImageForRepresentation(std::nullopt, ThumbnailsSize::tiny).what(),
         "Could not generate fallback thumbnail for representation '?' with size 32.0px"},
        {E::couldNotWriteImageForVersion(std::string("IMG.CR2"), ThumbnailsSize::medium).what(),
         "Could not generate fallback thumbnail for version in catalog 'IMG.CR2' with size 256.0px"},
        {E::couldNotCreateImageForMasterWithFallback(std::string("a/b/IMG_1.jpg")).what(),
         "Could not generate fallback thumbnail for master 'IMG_1.jpg'"},
        {E::couldNotCreateImageForMasterWithFallback(std::nullopt).what(),
         "Could not generate fallback thumbnail for master '?'"},
        {E::couldNotCreateImageForPath(std::nullopt).what(), "Could not generate thumbnail for image at path '?'"},
        {E::couldNotWriteImageAt("/x.jpg").what(), "Could not write image at '/x.jpg'"},
        {E::couldNotDeleteThumbnailFolder("/t").what(), "Could not delete thumbnail folder '/t'"},
        {E::fromError(std::runtime_error("boom")).what(), "Thumbnail generation failed because of: boom"},
        {E::couldNotCreatePreviewDirectory().what(), "Could not create Preview Directory!"},
        {E::couldNotFindValidPathInMaster().what(), "Could not find valid Path in Master"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}
