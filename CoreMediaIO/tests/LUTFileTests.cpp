#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "CoreMediaIO/LUTs/CubeFormat.h"
#include "CoreMediaIO/LUTs/LUTFile.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/tests/CubeFixtures.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using CoreMediaIOTest::cubeText;

namespace {

class LUTFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }
    std::shared_ptr<LUTFile> lut(const std::string& name, const std::string& text) {
        return std::make_shared<LUTFile>(dir.write(name, text));
    }
    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-lut"};
};

TEST(CubeFormatTest, FindsTheSizeAfterTheFirstKeyword) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<float> size;
    };
    const std::vector<Case> cases = {
        {{"TITLE x", "LUT_3D_SIZE 33"}, 33.0f},
        {{"# LUT_3D_SIZE 17", "LUT_3D_SIZE 33"}, 17.0f},
        {{"LUT3DSIZE\t9"}, 9.0f},
        {{"LUT_3DSIZE 5"}, 5.0f},
        {{"3DLUTSIZE 65"}, 65.0f},
        {{"LUT_1D_SIZE 1024"}, 1024.0f},
        {{"lut_3d_size 33"}, std::nullopt},
        {{"LUT_3D_SIZE"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CubeFormat().getCubeDimension(c.lines), c.size) << (c.lines.empty() ? "" : c.lines.front());
}

TEST_F(LUTFileTest, ReadsATableIntoAFilterOnce) {
    auto file = lut("Invert.cube", cubeText(3, CoreMediaIOTest::invert, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"));
    EXPECT_EQ(file->name, "Invert.cube");
    auto filter = file->ciFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->cubeDimension(), 3);
    // The domain lines are keywords, not rows: exactly 3³ entries remain.
    ASSERT_EQ(filter->entryCount(), 27u);
    EXPECT_FLOAT_EQ(filter->cubeData()[0], 1.0f);
    EXPECT_FLOAT_EQ(filter->cubeData()[3], 1.0f); // alpha
    EXPECT_FLOAT_EQ(filter->cubeData()[4], 0.5f); // second row: red 0.5 inverted
    EXPECT_EQ(file->cubeDimensionState(), 3.0f);
    std::filesystem::remove(file->url);
    EXPECT_TRUE(file->ciFilter()) << "the cached table is used without reading the file again";
    EXPECT_EQ(log.count("LUTManager | Parsing the LUT data for Invert.cube"), 1u);
    EXPECT_EQ(log.count("LUTManager | Building the LUT CoreImage filter for Invert.cube"), 2u);
}

TEST_F(LUTFileTest, ReadsCRLFLikeLF) {
    auto lf = lut("lf.cube", cubeText(2, CoreMediaIOTest::invert));
    auto crlf = lut("crlf.cube", cubeText(2, CoreMediaIOTest::invert, "", "\r\n"));
    ASSERT_TRUE(lf->ciFilter() && crlf->ciFilter());
    EXPECT_EQ(lf->ciFilter()->cubeData(), crlf->ciFilter()->cubeData());
}

TEST_F(LUTFileTest, RefusesMalformedTablesWithoutRetrying) {
    struct Case {
        std::string name, text, line;
    };
    const std::vector<Case> cases = {
        {"lower.cube", "lut_3d_size 2\n0 0 0\n", "LUTManager | LUT_SIZE not found for LUT lower.cube."},
        {"short.cube", "LUT_3D_SIZE 2\n0 0 0\n1 1 1\n", "LUTManager | LUT short.cube has 2 entries instead of 8."},
        {"oned.cube", "LUT_1D_SIZE 4\n0 0 0\n0.3 0.3 0.3\n0.6 0.6 0.6\n1 1 1\n", "LUTManager | 1D LUT not supported: oned.cube."},
        {"huge.cube", "LUT_3D_SIZE 257\n0 0 0\n", "LUTManager | Unsupported LUT size 257 for LUT huge.cube."},
        {"nodigits.cube", "LUT_3D_SIZE x\n0 0 0\n", "LUT_3D_SIZE not found"},
        {"latin1.cube", "TITLE \"caf\xE9\"\nLUT_3D_SIZE 2\n", "LUTManager | Error creating CiFilter from LUT latin1.cube: "},
    };
    for (const auto& c : cases) {
        auto file = lut(c.name, c.text);
        EXPECT_FALSE(file->ciFilter()) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
        EXPECT_EQ(file->cubeDimensionState(), -1.0f) << c.name;
        const auto lines = log.lines().size();
        EXPECT_FALSE(file->ciFilter());
        EXPECT_EQ(log.lines().size(), lines) << "a failed file is not parsed again: " << c.name;
    }
    auto missing = std::make_shared<LUTFile>(dir / "missing.cube");
    EXPECT_FALSE(missing->ciFilter());
    EXPECT_TRUE(log.contains("LUTManager | Error creating CiFilter from LUT missing.cube: "));
}

TEST_F(LUTFileTest, FilterInterpolatesInsideTheCube) {
    auto file = lut("Invert.cube", cubeText(5, CoreMediaIOTest::invert));
    auto filter = file->ciFilter();
    ASSERT_TRUE(filter);
    auto out = filter->lookUp(0.1f, 0.5f, 0.95f);
    EXPECT_NEAR(out[0], 0.9f, 1e-5);
    EXPECT_NEAR(out[1], 0.5f, 1e-5);
    EXPECT_NEAR(out[2], 0.05f, 1e-5);
    // Out-of-range and NaN inputs are clamped, never read outside the table.
    out = filter->lookUp(-3.0f, 7.0f, std::nanf(""));
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.0f, 1e-5);
    EXPECT_NEAR(out[2], 1.0f, 1e-5);
}

TEST_F(LUTFileTest, CubeTexturePlacesTexelsAndQuantises) {
    std::string text = "# LUT_3D_SIZE in a comment\nLUT_3D_SIZE 2\n";
    const char* rows[] = {"-0.2 0.5 1.7", "1 0 0", "0 1 0", "1 1 0", "0 0 1", "1 0 1", "0 1 1", "1 1 1"};
    for (auto* row : rows)
        text += std::string(row) + "\n";
    auto file = lut("t.cube", text);
    auto texture = file->cubeTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 2u);
    EXPECT_EQ(texture->depth, 2u);
    const std::uint8_t* first = texture->texel(0, 0, 0);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 127);
    EXPECT_EQ(first[2], 255);
    EXPECT_EQ(first[3], 255);
    EXPECT_EQ(texture->texel(1, 0, 0)[0], 255); // k = 1: red
    EXPECT_EQ(texture->texel(0, 0, 1)[2], 255); // k = 4: blue on the next slice
    EXPECT_EQ(texture->texel(0, 0, 1)[0], 0);
}

TEST_F(LUTFileTest, CubeTextureRefusesWhatItCannotFill) {
    struct Case {
        std::string name, text;
    };
    const std::vector<Case> cases = {
        {"oned.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
        {"twospaces.cube", "LUT_3D_SIZE  2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"},
        {"gap.cube", "LUT_3D_SIZE 2\n0 0 0\n0  1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n1 1 1\n"},
        {"crlf.cube", cubeText(2, {}, "", "\r\n")},
        {"huge.cube", "LUT_3D_SIZE 300\n0 0 0\n"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(lut(c.name, c.text)->cubeTexture()) << c.name;
    EXPECT_FALSE(std::make_shared<LUTFile>(dir / "none.cube")->cubeTexture());
    EXPECT_TRUE(log.contains("LUTManager | Error creating cube from LUT none.cube: "));
}

TEST(TavikCoreMediaIOModuleTest, BannerAndHostLogger) {
    EXPECT_EQ(TavikCoreMediaIOModule::version(nlohmann::json::object()), "TavikCoreMediaIO v.?.?");
    EXPECT_EQ(TavikCoreMediaIOModule::version({{"CFBundleShortVersionString", "1.2"}}), "TavikCoreMediaIO Version: 1.2");
    TavikCoreMediaIOModule::resetForTesting();
    {
        QuilloTest::RecordingLogger host;
        TavikCoreMediaIOModule::setup(Platform::LogLevel::info, host.logger());
        TavikCoreMediaIOModule::setup(Platform::LogLevel::info, nullptr); // later calls change nothing
        mediaLogger()->info("to the host");
        EXPECT_TRUE(host.contains("to the host"));
    }
    // The host is gone: lines go to the module's own logger.
    EXPECT_EQ(mediaLogger()->name(), "TavikCoreMediaIOLogger");
    TavikCoreMediaIOModule::resetForTesting();
    EXPECT_TRUE(std::filesystem::is_directory(resourceBundle()));
    EXPECT_EQ(resourceBundle().filename(), "Core_CoreMediaIO.bundle");
}

} // namespace
