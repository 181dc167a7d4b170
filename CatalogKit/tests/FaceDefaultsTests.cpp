#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FaceDefaults.h"

using namespace CatalogKit;

namespace {

struct Master : MasterDefinition {
    std::string id;
    explicit Master(std::string id) : id(std::move(id)) {}
    std::string uuid() const override { return id; }
    std::optional<std::string> masterPath() const override { return std::nullopt; }
};

struct Face : DetectedFace {
    Rect r;
    int degrees;
    Face(Rect r, int degrees) : r(r), degrees(degrees) {}
    std::string uuid() const override { return "face"; }
    std::string faceUuid() const override { return "face"; }
    Rect rect() const override { return r; }
    int rotation() const override { return degrees; }
};

class Reader : public HasFacesInMasters {
public:
    std::map<std::string, MasterDefinitionPtr> known;
    std::map<std::string, std::vector<DetectedFacePtr>> faceList;
    bool broken = false;

    std::vector<DetectedFacePtr> detectedFaces(const MasterDefinition& m) override {
        if (broken)
            throw CatalogError::make(CatalogError::Code::cannotAccessDetectedFaces, "broken");
        return faceList[m.uuid()];
    }
    std::vector<std::string> detectedFaceUuids(const MasterDefinition& m) override {
        std::vector<std::string> ids;
        for (const auto& f : detectedFaces(m))
            ids.push_back(f->faceUuid());
        return ids;
    }
    std::vector<FaceDefinitionPtr> faces() override { return {}; }
    FaceDefinitionPtr face(const std::string&) override { return nullptr; }
    std::vector<DetectedFacePtr> detectedFaces(const FaceDefinition&) override { return {}; }

    MasterDefinitionPtr master(const std::string& uuid) override {
        auto it = known.find(uuid);
        return it == known.end() ? nullptr : it->second;
    }
    std::vector<std::string> masterFolders() override { return {}; }
    std::vector<std::string> masterFolderPaths(const std::string&) override { return {}; }
    std::vector<MasterRootFolder> masterRootFolders() override { return {}; }
    std::optional<MasterRootFolder> masterRootFolder(const std::string&) override { return std::nullopt; }
    std::set<std::string> masterIds() override { return {}; }
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef) override { return {}; }
    std::pair<std::uint64_t, std::optional<std::uint64_t>> totalMasterFileSize() override { return {0, {}}; }
    bool load(CatalogLoadingHint) override { return true; }
    std::optional<CatalogInfo> getInfo() override { return std::nullopt; }
    std::optional<CatalogSignature> getSignature() override { return std::nullopt; }
    CatalogType getCatalogType() const override { return CatalogType(CatalogTypeID::Unknown); }
    std::filesystem::path getCatalogURL() const override { return "/"; }
    const CatalogHelperConfiguration& configuration() const override { return configuration_; }
    CatalogHelperConfiguration configuration_;
};

void expectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.width, b.width, 1e-12);
    EXPECT_NEAR(a.height, b.height, 1e-12);
}

} // namespace

TEST(FaceDefaults, RectanglesTurnWithTheirRotation) {
    const Rect r{0.1, 0.2, 0.3, 0.4};
    const std::vector<std::pair<int, Rect>> cases{
        {90, {0.2, 0.6, 0.4, 0.3}}, {180, {0.6, 0.4, 0.3, 0.4}}, {270, {0.4, 0.1, 0.4, 0.3}},
        {45, r},                    {0, r},                       {360, r},
    };
    for (const auto& [rotation, expected] : cases) {
        SCOPED_TRACE(rotation);
        expectNear(orientedFaceRect(Face(r, rotation)), expected);
    }
}

TEST(FaceDefaults, FacesOfAMasterByUuid) {
    Reader reader;
    reader.known["m1"] = std::make_shared<Master>("m1");
    reader.known["m2"] = std::make_shared<Master>("m2");
    reader.faceList["m1"] = {std::make_shared<Face>(Rect{}, 0)};
    EXPECT_EQ(detectedFaces(reader, "m1").size(), 1u);
    EXPECT_EQ(detectedFaceUuids(reader, "m1"), (std::vector<std::string>{"face"}));
    EXPECT_TRUE(hasDetectedFaces(reader, "m1"));
    EXPECT_FALSE(hasDetectedFaces(reader, "m2"));
    EXPECT_FALSE(hasDetectedFaces(reader, "zz"));
    try {
        detectedFaces(reader, "zz");
        ADD_FAILURE();
    } catch (const CatalogError& e) {
        EXPECT_EQ(e.code(), CatalogError::Code::cannotAccessMaster);
        EXPECT_EQ(e.payload(), "The master with ID zz was not found in the known list of masters");
    }
    reader.broken = true;
    EXPECT_THROW(detectedFaces(reader, "m1"), CatalogError);
    EXPECT_FALSE(hasDetectedFaces(reader, *reader.known["m1"]));
}
