/*
 * Checks how the resource catalogue turns the preferred server setting into download addresses,
 * and which flags and fields its descriptors carry. Each test gets its own settings store in a
 * temporary folder, so a zone set in one cannot leak into another. A descriptor is built on first
 * request and then kept, so the moment at which a test changes the setting or the string table
 * decides what it sees.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/Foundation/UUID.h"
#include "Shared/Localization/SharedStrings.h"
#include "Shared/ResourceCatalogue/QuilloResources.h"
#include "Shared/tests/FrameworkSupport/FrameworkTestSupport.h"

using namespace Shared;
using Entry = QuilloResourceCatalogue::Entry;
namespace fs = std::filesystem;

namespace {

// The folder must be declared before the store that is built on it. Its name contains a fresh
// UUID, so parallel runs do not meet.
struct Defaults {
    fs::path folder = fs::temp_directory_path() / ("resources-" + Platform::UUID().uuidString());
    Platform::UserDefaults defaults{"io.tavik.Quillo", folder};
    ~Defaults() {
        std::error_code ec;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        fs::remove_all(folder, ec);
    }
};

const std::string eur = QUILLO_RESOURCES_EUR_BASE;
const std::string us = QUILLO_RESOURCES_US_BASE;
const std::string web = QUILLO_RESOURCES_DO_BASE;

} // namespace

TEST(QuilloResources, ZoneFromTheSetting) {
    EXPECT_EQ(quilloResourcesServer("US"), QuilloResourcesServer::S3_USA);
    EXPECT_EQ(quilloResourcesServer("DO"), QuilloResourcesServer::DO_FALLBACK);
    // Matching is exact and case-sensitive: "us" and "USA" are not "US" and fall back to the
    // European server.
    for (auto raw : {"EUR", "us", "USA", ""})
        EXPECT_EQ(quilloResourcesServer(raw), QuilloResourcesServer::S3_EUR) << raw;
    EXPECT_EQ(rawValue(QuilloResourcesServer::S3_USA), "US");
}

TEST(QuilloResources, RelativeDescriptorsFollowTheZoneOfTheirFirstUse) {
    SharedTestSupport::LogCapture capture;
    Defaults d;
    QuilloResourceCatalogue catalogue(d.defaults);
    const auto& pca = catalogue.descriptor(Entry::pcaCompressor);
    EXPECT_EQ(pca.url, eur + "Quillo/Resources/PCA_Compress_200_size_From_princeton.pca.zip");
    // The zone was logged exactly once by the time the first relative descriptor was built.
    EXPECT_EQ(capture.linesContaining("Using resources Server in zone: EUR").size(), 1u);
    d.defaults.set(Platform::JSON("US"), kPreferredResourcesServerKey);
    EXPECT_EQ(catalogue.descriptor(Entry::pcaCompressor).url, pca.url); // built once
    // This entry was not requested before the setting changed, so it takes the new zone while
    // pcaCompressor keeps the old one.
    EXPECT_EQ(catalogue.descriptor(Entry::nimaAesthetics).url,
              us + "Quillo/Resources/encrypted/nima_aest.mlmodelc.encrypted");
    d.defaults.set(Platform::JSON("DO"), kPreferredResourcesServerKey);
    // The server address itself is not frozen by earlier calls and follows the latest setting.
    EXPECT_EQ(catalogue.serverUrl(), web);
}

TEST(QuilloResources, FixedDescriptorsStayOnTheEuropeHost) {
    Defaults d;
    // Set before the catalogue exists, so a European address below cannot be the result of an
    // early build.
    d.defaults.set(Platform::JSON("US"), kPreferredResourcesServerKey);
    QuilloResourceCatalogue catalogue(d.defaults);
    for (auto entry : {Entry::skyDetector, Entry::hazeDetector, Entry::whisperBase, Entry::whisperSmall,
                       Entry::whisperLargeV3Turbo})
        EXPECT_TRUE(catalogue.descriptor(entry).url.starts_with(eur + "Quillo/Resources/"))
            << catalogue.descriptor(entry).url;
    EXPECT_EQ(catalogue.descriptor(Entry::whisperBase).url, eur + "Quillo/Resources/whisper/ggml-base.bin");
    // The local name is the last component of the address, without the whisper folder.
    EXPECT_EQ(catalogue.descriptor(Entry::whisperBase).localFileName(), "ggml-base.bin");
}

TEST(QuilloResources, DocumentationNamesTheLocalisedManual) {
    Defaults d;
    {
        QuilloResourceCatalogue catalogue(d.defaults);
        EXPECT_EQ(catalogue.descriptor(Entry::documentation).url,
                  eur + "Quillo/Resources/documentation/v200/QuilloDocumentation.pdf");
    }
    // The file name serves as the lookup key, and its translation replaces it in the address.
    SharedStrings::setTable({{"QuilloDocumentation.pdf", "QuilloDocumentation-fr.pdf"}});
    // A new catalogue is needed, since a descriptor already built would not pick up the table.
    QuilloResourceCatalogue translated(d.defaults);
    EXPECT_EQ(translated.descriptor(Entry::documentation).url,
              eur + "Quillo/Resources/documentation/v200/QuilloDocumentation-fr.pdf");
    // The table is static and outlives the test, so it has to be emptied for the tests that
    // follow.
    SharedStrings::setTable({});
}

TEST(QuilloResources, FlagsAndFields) {
    Defaults d;
    QuilloResourceCatalogue catalogue(d.defaults);
    int critical = 0;
    // Entry::count comes last and serves as the loop bound, so a newly added entry is covered
    // without a change here.
    for (int i = 0; i < static_cast<int>(Entry::count); ++i) {
        const auto& r = catalogue.descriptor(static_cast<Entry>(i));
        EXPECT_FALSE(r.isDormant) << r.id;
        // Adds 1 for true and 0 for false; the expected total has to change whenever a critical
        // entry is added or removed.
        critical += r.isCritical;
    }
    EXPECT_EQ(critical, 14);
    const auto& faces = catalogue.descriptor(Entry::facesDetector);
    EXPECT_EQ(faces.id, "io.tavik.model.faces.retina_carr");
    EXPECT_EQ(faces.version, "2.0.0");
    EXPECT_EQ(faces.size, 50700801);
    EXPECT_FALSE(faces.isCritical);
    EXPECT_TRUE(catalogue.descriptor(Entry::reverseGeocodingDatabase).isCritical);
    auto relay = catalogue.relayServerTool();
    EXPECT_EQ(relay.id, "io.tavik.network.frps");
    // Compared only up to "linux_", which leaves the rest of the name open.
    EXPECT_TRUE(relay.url.find("/v0.67.0/frp_0.67.0_linux_") != std::string::npos) << relay.url;
    EXPECT_TRUE(relay.isCritical);
}
