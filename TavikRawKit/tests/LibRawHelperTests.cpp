#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "DNGFixture.h"
#include "Platform/Log/Logger.h"
#include "TavikRawKit/CCT.h"
#include "TavikRawKit/LibRawHelper.h"
#include "TavikRawKit/TavikRawKitModule.h"
#include "tests/support/TempDir.h"

using namespace TavikRawKit;

namespace {

// Records the module's messages while it lives.
class RawKitLog {
public:
    RawKitLog() : sink_(std::make_shared<Sink>()) {
        auto backend = std::make_shared<spdlog::logger>("RawKitLog", sink_);
        backend->set_level(spdlog::level::trace);
        logger_ = std::make_shared<Platform::Logger>("RawKitLog", backend, Platform::LogLevel::verbose);
        TavikRawKitModule::resetForTesting();
        TavikRawKitModule::setupLogger(Platform::LogLevel::verbose, logger_);
    }
    ~RawKitLog() { TavikRawKitModule::resetForTesting(); }
    bool contains(const std::string& text) const {
        std::lock_guard lock(sink_->mutex);
        for (const auto& line : sink_->lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex mutex;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(mutex);
            lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace

TEST(LibRawHelper, OpensADNGAndReadsItsColourData) {
    QuilloTest::TempDir dir;
    const auto path = dir / "tiny.dng";
    TavikRawKitTest::writeDNG(path);
    auto helper = LibRawHelper::make(path.string());
    ASSERT_TRUE(helper);
    EXPECT_GE(helper->dngVersion(), 1);
    EXPECT_GT(LibRawHelper::getVersion(), 0);
    const auto mul = helper->cam_mul();
    ASSERT_EQ(mul.size(), 4u);
    const auto relative = helper->cam_mul_XYZ();
    ASSERT_EQ(relative.size(), 3u);
    EXPECT_EQ(relative[1], 1.0f);
    EXPECT_NEAR(relative[0], 2.0, 0.01);
    EXPECT_NEAR(relative[2], 1.25, 0.01);
    const auto matrix = helper->dng_matrix2();
    ASSERT_GE(matrix.size(), 9u);
    EXPECT_NEAR(matrix[0], 3.2404, 1e-4);
    for (const auto& [code, values] : helper->wb_coeff())
        EXPECT_LE(code, 31);
}

TEST(LibRawHelper, DevelopsWithTheProcessingParameters) {
    QuilloTest::TempDir dir;
    const auto path = dir / "tiny.dng";
    TavikRawKitTest::writeDNG(path);
    auto helper = LibRawHelper::make(path.string());
    ASSERT_TRUE(helper);
    auto full = helper->rawImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->format, 2);
    EXPECT_EQ(full->longDimension(), 64);
    const auto jpeg = full->imageData();
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 2u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto half = helper->rawImage(true);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 32);
    // A wanted size above the raw file's long side has no preview.
    EXPECT_FALSE(helper->bestPreview(100));
    ASSERT_TRUE(helper->bestPreview(20));
    EXPECT_EQ(helper->bestPreview(20)->width, 32);
    auto info = helper->extractExifInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 10u);
    EXPECT_EQ(std::get<std::int64_t>(info->at("Width")), 64);
    // A maker LibRaw does not know has no normalised name.
    EXPECT_TRUE(std::holds_alternative<std::string>(info->at("Make")));
    EXPECT_TRUE(info->count("CaptureTimestamp"));
}

TEST(LibRawHelper, FailuresAreLoggedAndGiveEmptyResults) {
    QuilloTest::TempDir dir;
    RawKitLog log;
    EXPECT_FALSE(LibRawHelper::make(dir.write("not.nef", "garbage").string()));
    EXPECT_TRUE(log.contains("LibRawKit | Cannot decode " + dir.file("not.nef") + " (error "));
    auto empty = LibRawHelper::make();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->cam_mul().empty());
    EXPECT_TRUE(log.contains("LibRawKit | Error, call setFile(FilePath) before calling this method."));
    const auto path = dir / "tiny.dng";
    TavikRawKitTest::writeDNG(path);
    auto helper = LibRawHelper::make(path.string());
    EXPECT_FALSE(helper->wb_coeffForCameraWB(256));
    EXPECT_TRUE(log.contains("LibRawKit | Error, trying to get a WB code outside the valid range."));
    EXPECT_FALSE(helper->wb_coeffForCameraWB(-1));
    EXPECT_FALSE(helper->thumbnail());
    EXPECT_TRUE(log.contains("LibRawKit | Cannot unpack thumbnail for " + path.string()));
    LibRawImage image;
    image.format = 3;
    image.setImageData(Platform::Data{1, 2});
    EXPECT_FALSE(image.imageData());
}

TEST(Colorimetry, RecordsAndTexts) {
    EXPECT_DOUBLE_EQ(CCT::withDuv(6500, 0.001)._tint, -3.0);
    EXPECT_DOUBLE_EQ(CCT::DuvFromTint(30), -0.01);
    CCT cct(5000, 10);
    EXPECT_EQ(cct.description(), "CCT: T=5000.000K t=10.000");
    EXPECT_EQ(cct.description(1), "CCT: T=5000.0K t=10.0");
    EXPECT_EQ(cct.alternateDescription(0), "CCT: T=5000K t=-15");
    EXPECT_EQ(cct.uv(), (std::pair<double, double>{0, 0}));
    cct.cam_mul_xyz = std::vector<float>{2, 1, 1.25, 1};
    EXPECT_FALSE(cct.camMulColor());
    EXPECT_FALSE(WbCoeff::fromCoeffs(std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(WbCoeff::fromCoeffs(std::vector<float>{1, 2, 3}));
}

TEST(Colorimetry, TemperatureFromChromaticity) {
    const auto white = CCT::fromXYZ(0, 0, 0);
    const auto same = CCT::fromUV(0.19782944951777845, 0.3122214454942573);
    EXPECT_EQ(white._temperature, same._temperature);
    EXPECT_NEAR(white._temperature, 6503, 2);
    EXPECT_NEAR(white._tint, -9.8, 0.2);
    const auto polynomial = CCT::fromPolynomialXYZ(0, 0, 0);
    EXPECT_NEAR(polynomial._temperature, 6507, 2);
    EXPECT_NEAR(polynomial._tint, -9.6, 0.2);
    EXPECT_NEAR(XYZ_to_CCT_Hernandez1999(0, 0, 0)._temperature, 6500.04, 0.05);
    const auto [u, v] = CCT_to_uv_Robertson1968(5000, 0);
    EXPECT_NEAR(u, 0.21142, 1e-9);
    EXPECT_NEAR(v, 0.32312, 1e-9);
    const auto back = uv_to_CCT_Robertson1968(0.211424, 0.323116);
    EXPECT_NEAR(back._temperature, 5000, 10);
    EXPECT_NEAR(back._tint, 0, 1);
    const auto [u2, v2] = CCT_to_uv_Robertson1968(1500, 0);
    EXPECT_GT(u2, 0.33724);
    (void)v2;
}

TEST(Colorimetry, AsShotFromARawFile) {
    QuilloTest::TempDir dir;
    const auto path = dir / "tiny.dng";
    TavikRawKitTest::writeDNG(path);
    const auto shot = CCT::asShot(path.string());
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shot->xyz);
    ASSERT_TRUE(shot->cam_mul_xyz);
    EXPECT_GT(shot->_temperature, 1000);
    EXPECT_LT(shot->_temperature, 20000);
    const auto camMul = shot->camMulColor();
    ASSERT_TRUE(camMul);
    EXPECT_NEAR(camMul->_X, 2.0, 0.01);
    const auto multipliers = CCT::cameraMultipliers(path.string(), shot->xyz);
    ASSERT_TRUE(multipliers);
    // The camera white of the as-shot reading maps back to its multipliers.
    EXPECT_NEAR(multipliers->_X, 2.0, 0.02);
    EXPECT_NEAR(multipliers->_Y, 1.0, 0.02);
    EXPECT_NEAR(multipliers->_Z, 1.25, 0.02);
    TavikRawKitTest::DNGOptions singular;
    singular.colorMatrix = {10000, 0, 0, 10000, 0, 0, 0, 0, 10000};
    TavikRawKitTest::writeDNG(dir / "singular.dng", singular);
    const auto flat = CCT::asShot((dir / "singular.dng").string());
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->_temperature, 5500);
    EXPECT_EQ(flat->_tint, 0);
    EXPECT_FALSE(flat->xyz);
    EXPECT_FALSE(CCT::asShot(dir.write("x.nef", "nope").string()));
    auto coeff = WbCoeff::fromRawFile(path.string(), 21);
    ASSERT_TRUE(coeff);
}
