/*
 * Checks how CatalogKitStructureService converts the albums and keywords in a reader's shared
 * storage into nodes and keywords. Each test fills that storage by hand, which allows missing
 * parents and loops, and then calls the service. Results are found by external id or sorted first,
 * so no output order is assumed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeCatalogHelper.h"
#include "Persistence/Models/App/Faces/FaceKeywordsRoot.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;

namespace {

// Album with a chosen id, parent and name, and no versions in it.
class Album final : public CatalogKit::AlbumDefinition {
public:
    Album(std::string id, std::optional<std::string> parent, std::string name)
        : id_(std::move(id)), parent_(std::move(parent)), name_(std::move(name)) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> parentUuid() const override { return parent_; }
    std::string name() const override { return name_; }
    std::set<std::string> versionsUuids() const override { return {}; }

private:
    std::string id_;
    std::optional<std::string> parent_;
    std::string name_;
};

// The uuid is built from the number, so keyword 4 is found as external id "K4". Parents are given
// by number, not by uuid.
CatalogKit::CatalogKeyword keyword(std::int64_t id, std::string name, std::optional<std::int64_t> parent = {}) {
    CatalogKit::CatalogKeyword k(id);
    k._uuid = "K" + std::to_string(id);
    k.name = std::move(name);
    k.parent = parent;
    return k;
}

} // namespace

TEST(CatalogKitStructureService, AStructureWhoseParentWasNotDeliveredIsARoot) {
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/c"));
    // Line breaks in a name are flattened: the inner one becomes ", " and the trailing ones
    // vanish, giving "Trip, Day 1".
    reader->sharedStorage().setAlbums({std::make_shared<Album>("a", "missing", "Trip\nDay 1\n\n"),
                                       std::make_shared<Album>("b", "a", "Inside")});
    CatalogKitStructureService service;
    auto nodes = service.nodes(*reader);
    ASSERT_EQ(nodes.size(), 2u);
    auto a = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.externalId == "a"; });
    auto b = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.externalId == "b"; });
    // "missing" is not among the albums, so the link is cleared and "a" becomes a root; "b" keeps
    // its link because "a" was delivered.
    EXPECT_EQ(a->parentExternalId, std::nullopt);
    EXPECT_EQ(a->name, "Trip, Day 1");
    EXPECT_EQ(a->type, Persistence::Node::NodeType::album);
    EXPECT_EQ(b->parentExternalId, "a");
}

TEST(CatalogKitStructureService, LeavesOutTheKeywordsBelowAFaceRootAndWalksCyclesToAnEnd) {
    auto reader = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/c"));
    // The added spaces must not keep the name from being recognized as a face root.
    auto rootName = "  " + *Persistence::FaceKeywordsRoot::allNames().begin() + " ";
    CatalogKit::CatalogKeywordSet set;
    // Keywords 5 and 6 are each other's parent, so a walk towards the root that does not remember
    // where it has been would never end.
    for (auto k : {keyword(1, rootName), keyword(2, "Ann", 1), keyword(3, "Places"), keyword(4, "Paris", 3),
                   keyword(5, "Loop A", 6), keyword(6, "Loop B", 5)})
        set.insert(k);
    reader->sharedStorage().setKeywords(set);
    CatalogKitStructureService service;
    auto keywords = service.keywords(*reader);
    std::vector<std::string> ids;
    for (const auto& k : keywords)
        ids.push_back(k.externalId);
    std::sort(ids.begin(), ids.end());
    // Just K2, below the face root, is left out. The root K1 stays but is marked as not
    // referenced, and both keywords of the loop are kept.
    EXPECT_EQ(ids, (std::vector<std::string>{"K1", "K3", "K4", "K5", "K6"}));
    auto root = std::find_if(keywords.begin(), keywords.end(), [](const auto& k) { return k.externalId == "K1"; });
    EXPECT_FALSE(root->isReferenced);
    auto paris = std::find_if(keywords.begin(), keywords.end(), [](const auto& k) { return k.externalId == "K4"; });
    EXPECT_EQ(paris->parentExternalId, "K3");
    EXPECT_TRUE(service.faces(*reader).empty());
}
