#include <gtest/gtest.h>

#include "CatalogKit/Utils/MetaContainer.h"
#include "MediaIO/MediaProcessing/HighResRepresentationRepository.h"
#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "SourceIngestion/ExportRepresentation/ExportMetadata.h"

using namespace SourceIngestion;
using MediaProcessing::RepresentationMetadataAggregate;
using Status = Persistence::UserKeywordMatch::Status;

namespace {

// The reads of an export, answered from fields the test sets.
class Representations final : public MediaProcessing::HighResRepresentationRepository {
public:
    Representations() : HighResRepresentationRepository(nullptr, nullptr) {}
    std::optional<RepresentationMetadataAggregate>
    getRepresentationMetadataAggregate(std::optional<std::int64_t> id) const override {
        if (failing)
            throw std::runtime_error("database is locked");
        return id == 7 ? aggregate : std::nullopt;
    }
    std::optional<Persistence::Annotation> getAnnotation(const std::string& uuid) const override {
        return uuid == "REP" ? annotation : std::nullopt;
    }
    std::unordered_set<Persistence::KeywordAnnotation> getKeywordAnnotations(const std::string&) const override {
        return keywords;
    }
    std::vector<Persistence::FaceAnnotation> getFaceAnnotations(const std::vector<std::string>& uuids) const override {
        return uuids == std::vector<std::string>{"REP"} ? faces : std::vector<Persistence::FaceAnnotation>{};
    }

    std::optional<RepresentationMetadataAggregate> aggregate;
    std::optional<Persistence::Annotation> annotation;
    std::unordered_set<Persistence::KeywordAnnotation> keywords;
    std::vector<Persistence::FaceAnnotation> faces;
    bool failing = false;
};

Persistence::KeywordAnnotation userKeyword(const std::string& name, Status status) {
    Persistence::KeywordAnnotation a;
    a.keyword.name = name;
    a.keyword.internalUuid = "K-" + name;
    a.status = status;
    a.representationInternalUuid = "REP";
    return a;
}

Persistence::FaceAnnotation face(std::optional<std::string> name) {
    Persistence::FaceAnnotation a;
    a.face.name = std::move(name);
    return a;
}

Persistence::Keyword catalogKeyword(const std::string& name) {
    Persistence::Keyword k;
    k.name = name;
    return k;
}

struct ExportMetadataTest : ::testing::Test {
    Representations representations;
    void SetUp() override {
        RepresentationMetadataAggregate aggregate;
        aggregate.representation.internalUuid = "REP";
        Persistence::MetadataDetails details;
        details.metadata.title = std::string("Stored title");
        details.metadata.creator = std::string("Stored creator");
        details.exifDetails.emplace();
        details.iptcDetails.emplace();
        aggregate.metadataDetails = details;
        aggregate.keywords = {catalogKeyword("Beach"), catalogKeyword("Sunset"), catalogKeyword("Dog")};
        representations.aggregate = aggregate;
        Persistence::Annotation annotation;
        annotation.title = std::string("My title");
        annotation.latitude = 48.85;
        annotation.longitude = 2.35;
        annotation.cityName = std::string("Paris");
        annotation.countryName = std::string("France");
        representations.annotation = annotation;
        representations.keywords = {userKeyword("Holiday", Status::Include), userKeyword("sunset", Status::Exclude),
                                    userKeyword("Beach", Status::Include)};
        representations.faces = {face(std::string("Ana")), face(std::nullopt)};
    }
};

} // namespace

TEST_F(ExportMetadataTest, TheUsersValuesGoOverTheStoredOnes) {
    auto container = exportMetadata(representations, 7);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->title, "My title");
    EXPECT_EQ(container->creator, "Stored creator");
    ASSERT_TRUE(container->iptc);
    // Included keywords and the catalog's not excluded (whatever their case), once each, sorted.
    EXPECT_EQ(container->iptc->content.keywords, (std::vector<std::string>{"Beach", "Dog", "Holiday"}));
    EXPECT_EQ(container->iptc->content.faces, (std::vector<std::string>{"Ana"}));
    EXPECT_EQ(container->iptc->contact.creator, (std::vector<std::string>{"Stored creator"}));
    EXPECT_EQ(container->iptc->status.title, "My title");
    EXPECT_EQ(container->iptc->image.city, "Paris");
    EXPECT_EQ(container->iptc->image.country, "France");
    EXPECT_FALSE(container->iptc->image.stateProvince);
    ASSERT_TRUE(container->exif);
    ASSERT_TRUE(container->exif->gps.latitude());
    EXPECT_DOUBLE_EQ(*container->exif->gps.latitude(), 48.85);
    EXPECT_DOUBLE_EQ(*container->exif->gps.longitude(), 2.35);
}

TEST_F(ExportMetadataTest, WithoutStoredDetailsOnlyTheDescriptiveFieldsAreWritten) {
    representations.aggregate->metadataDetails.reset();
    auto container = exportMetadata(representations, 7);
    EXPECT_EQ(container->title, "My title");
    EXPECT_FALSE(container->iptc);
    EXPECT_FALSE(container->exif);

    auto nothing = exportMetadata(representations, 8);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->title);
}

TEST_F(ExportMetadataTest, AReadErrorReachesTheExport) {
    representations.failing = true;
    EXPECT_THROW(exportMetadata(representations, 7), std::runtime_error);
}
