#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "CatalogKit/Conversion/IdentityMLModels.h"
#include "CatalogKitLogCapture.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

CameraMake make(std::int64_t rawValue) {
    return static_cast<CameraMake>(rawValue);
}

PhotoDevelopmentAdjustment record() {
    PhotoDevelopmentAdjustment r(CatalogType::lightroom());
    r.light.exposure = 0.7;
    r.light.contrast = 12;
    r.light.highlights = -30;
    r.light.whites = 15;
    r.color.vibrance = 8;
    return r;
}

// Records what the models are asked and answers from a script.
struct Recorder : EyeWhiteBalanceMLModel {
    mutable std::vector<std::vector<double>> asked;
    std::optional<double> x = 0.95, z = 1.08, cx = 0.9, cz = 1.1;
    bool fail = false;
    std::optional<double> predictX(double m, double t, double ti, double e) const override {
        asked.push_back({m, t, ti, e});
        if (fail)
            throw std::runtime_error("model broken");
        return x;
    }
    std::optional<double> predictZ(double, double, double, double) const override { return z; }
    std::optional<double> predictCameraCorrectedX(double m, double t, double ti, double e) const override {
        asked.push_back({m, t, ti, e});
        return cx;
    }
    std::optional<double> predictCameraCorrectedZ(double, double, double, double) const override {
        return cz;
    }
};

// A small DNG whose first colour matrix is known, written as LibRaw reads it.
void writeDNG(const std::filesystem::path& path) {
    const std::uint32_t side = 32;
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
    };
    auto shorts = [](std::vector<std::uint16_t> values) {
        std::vector<std::uint8_t> d;
        for (auto v : values) {
            d.push_back(v & 0xff);
            d.push_back(v >> 8);
        }
        return d;
    };
    auto longs = [](std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> d;
        for (auto v : values)
            for (int i = 0; i < 4; ++i)
                d.push_back((v >> (8 * i)) & 0xff);
        return d;
    };
    auto ascii = [](const std::string& text) {
        std::vector<std::uint8_t> d(text.begin(), text.end());
        d.push_back(0);
        return d;
    };
    std::vector<std::uint32_t> matrix;
    for (std::int32_t n : {10000, -2000, -1000, -3000, 12000, 2000, -500, 1500, 8000}) {
        matrix.push_back(static_cast<std::uint32_t>(n));
        matrix.push_back(10000);
    }
    std::vector<Entry> entries{
        {254, 4, 1, longs({0})},       {256, 4, 1, longs({side})},
        {257, 4, 1, longs({side})},    {258, 3, 1, shorts({16})},
        {259, 3, 1, shorts({1})},      {262, 3, 1, shorts({32803})},
        {271, 2, 7, ascii("Quillo")},  {272, 2, 5, ascii("Test")},
        {273, 4, 1, longs({0})},       {277, 3, 1, shorts({1})},
        {278, 4, 1, longs({side})},    {279, 4, 1, longs({side * side * 2})},
        {33421, 3, 2, shorts({2, 2})}, {33422, 1, 4, {0, 1, 1, 2}},
        {50706, 1, 4, {1, 4, 0, 0}},   {50708, 2, 12, ascii("Quillo Test")},
        {50721, 10, 9, longs(matrix)}, {50778, 3, 1, shorts({21})},
    };
    std::vector<std::uint8_t> bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint32_t extraStart = 8 + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    std::vector<std::uint8_t> extra;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(extraStart + static_cast<std::uint32_t>(extra.size()));
        if (e.data.size() > 4) {
            extra.insert(extra.end(), e.data.begin(), e.data.end());
            if (extra.size() % 2)
                extra.push_back(0);
        }
    }
    const std::uint32_t dataOffset = extraStart + static_cast<std::uint32_t>(extra.size());
    auto append = [&bytes](const std::vector<std::uint8_t>& d) {
        bytes.insert(bytes.end(), d.begin(), d.end());
    };
    append(shorts({static_cast<std::uint16_t>(entries.size())}));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto e = entries[i];
        if (e.tag == 273)
            e.data = longs({dataOffset});
        append(shorts({e.tag, e.type}));
        append(longs({e.count}));
        if (e.data.size() > 4) {
            append(longs({offsets[i]}));
        } else {
            e.data.resize(4, 0);
            append(e.data);
        }
    }
    append(longs({0}));
    append(extra);
    for (std::uint32_t i = 0; i < side * side; ++i)
        append(shorts({1000}));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(MigrationMLModels, IdentityModelsGiveTheRecordsOwnValues) {
    EyeMLModelContext context(CatalogType::lightroom());
    auto r = record();
    EXPECT_EQ(context.exposureMLModel().allPredictions(r), (ExposurePredictions{0.7, 12, 0, 8}));
    EXPECT_EQ(context.dynamicRangeMLModel().allPredictions(r), (DynamicRangePredictions{-30, 0, 0, 15}));
    EXPECT_EQ(context.exposureMLModel().allPredictions(std::nullopt), (ExposurePredictions{0, 0, 0, 0}));
    EXPECT_EQ(context.dynamicRangeMLModel().allPredictions(std::nullopt), (DynamicRangePredictions{}));
    EXPECT_EQ(context.whiteBalanceMLModel().allXYZPredictions(r, make(2)), std::nullopt);
    EXPECT_EQ(
        context.whiteBalanceMLModel().allXYZCameraCorrectedPredictions(r, make(2), std::string("/x.nef")),
        std::nullopt);
    EXPECT_EQ(context.whiteBalanceMLModel().predictTemperature(5000, 3, 1), 5000.0);
    EXPECT_EQ(context.whiteBalanceMLModel().predictRGBTint(1, 2, 3, 4, 5), 2.0);
}

TEST(MigrationMLModels, SourceTemperatureComesFromTheLightSourceUnlessTheWhiteBalanceIsModified) {
    struct Case {
        std::optional<EXIFLightSource> source;
        double temperature;
    } cases[] = {
        {EXIFLightSource::Tungsten, 3200}, {std::nullopt, 5500},         {EXIFLightSource::Unknown, 5800},
        {EXIFLightSource::Flash, 6333},    {EXIFLightSource::D65, 3200}, {EXIFLightSource::Fluorescent, 3714},
    };
    for (const auto& c : cases) {
        Recorder model;
        auto r = record();
        r.cameraWB.lightSource = c.source;
        auto point = model.allXYZPredictions(r, make(3));
        ASSERT_TRUE(point);
        EXPECT_EQ(*point, (XYZWhitePoint{0.95, 1, 1.08, 1}));
        ASSERT_EQ(model.asked.size(), 1u);
        EXPECT_EQ(model.asked[0], (std::vector<double>{3, c.temperature, 0, 0.7}));
    }
    // A modified white balance without values feeds 5500 and 0.
    Recorder model;
    auto r = record();
    r.color.wb.whiteBalance = WhiteBalance::custom;
    r.color.wb.setXyzRAW(WBWhitePoint{0.9f, 1, 0.8f});
    r.cameraWB.lightSource = EXIFLightSource::Shade;
    model.allXYZPredictions(r, make(-1));
    EXPECT_EQ(model.asked.at(0), (std::vector<double>{-1, 5500, 0, 0.7}));
    Recorder kelvin;
    r.color.wb.setTemperature(6100);
    r.color.wb.setTint(7);
    kelvin.allXYZPredictions(r, make(11));
    EXPECT_EQ(kelvin.asked.at(0), (std::vector<double>{11, 6100, 7, 0.7}));
}

TEST(MigrationMLModels, AbsentPredictionsGiveNoWhitePoint) {
    Recorder model;
    model.z.reset();
    EXPECT_EQ(model.allXYZPredictions(record(), make(0)), std::nullopt);
    EXPECT_EQ(model.allXYZPredictions(std::nullopt, make(0)), std::nullopt);
}

TEST(MigrationMLModels, CameraCorrectionFallsBackToThePlainPrediction) {
    Recorder model;
    WhiteBalanceMLModel::setCameraCorrection(nullptr);
    QuilloTest::TempDir dir;
    auto notRaw = dir.path() / "photo.nef";
    { std::ofstream(notRaw) << "not a raw file"; }
    EXPECT_EQ(model.allXYZCameraCorrectedPredictions(record(), make(1), notRaw.string()),
              (XYZWhitePoint{0.95, 1, 1.08, 1}));
    EXPECT_EQ(model.allXYZCameraCorrectedPredictions(record(), make(1), std::nullopt), std::nullopt);

    std::optional<XYZWhitePoint> seen;
    WhiteBalanceMLModel::setCameraCorrection([&](const std::string&, const std::optional<XYZWhitePoint>& p) {
        seen = p;
        return std::optional<XYZWhitePoint>(XYZWhitePoint{2, 3, 4, 1});
    });
    EXPECT_EQ(model.allXYZCameraCorrectedPredictions(record(), make(1), std::string("/a.cr2")),
              (XYZWhitePoint{2, 3, 4, 1}));
    EXPECT_EQ(seen, (XYZWhitePoint{0.9, 1, 1.1, 1}));
    WhiteBalanceMLModel::setCameraCorrection(nullptr);
    EXPECT_EQ(cameraCorrectedWhitePoint(notRaw.string(), std::nullopt), std::nullopt);
}

TEST(MigrationMLModels, CameraCorrectionThroughTheDNGColourMatrix) {
    QuilloTest::TempDir dir;
    auto dng = dir.path() / "frame.dng";
    writeDNG(dng);
    auto point = cameraCorrectedWhitePoint(dng.string(), XYZWhitePoint{0.9, 1, 1.1, 1});
    ASSERT_TRUE(point);
    // Rows (1, -0.2, -0.1), (-0.3, 1.2, 0.2), (-0.05, 0.15, 0.8) against (0.9, 1, 1.1).
    EXPECT_NEAR(point->x, 1 / 0.985, 1e-5);
    EXPECT_NEAR(point->y, 1 / 1.15, 1e-5);
    EXPECT_NEAR(point->z, 1 / 0.59, 1e-5);
    EXPECT_EQ(point->w, 1);
    EXPECT_EQ(cameraCorrectedWhitePoint(dng.string(), std::nullopt), std::nullopt);

    WhiteBalanceMLModel::setCameraCorrection(nullptr);
    Recorder model;
    auto viaModel = model.allXYZCameraCorrectedPredictions(record(), make(3), dng.string());
    ASSERT_TRUE(viaModel);
    EXPECT_NEAR(viaModel->z, 1 / 0.59, 1e-5);
}

TEST(MigrationMLModels, FailuresAreLoggedAndPassedOn) {
    CatalogKitTest::CatalogKitLogCapture log;
    Recorder model;
    model.fail = true;
    EXPECT_THROW(model.allXYZPredictions(record(), make(0)), std::runtime_error);
    EXPECT_TRUE(log.contains("Failed to invoke ML models because of error: model broken"));

    // The fallback's failure is logged first, then the camera-corrected one.
    WhiteBalanceMLModel::setCameraCorrection([](const std::string&, const std::optional<XYZWhitePoint>&) {
        return std::optional<XYZWhitePoint>();
    });
    EXPECT_THROW(model.allXYZCameraCorrectedPredictions(record(), make(0), std::string("/a.cr2")),
                 std::runtime_error);
    WhiteBalanceMLModel::setCameraCorrection(nullptr);
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Failed to invoke ML models because of error: model broken");
    EXPECT_EQ(lines.back(), "Failed to invoke Camera Corrected ML models because of error: model broken");
}

TEST(MigrationMLModels, ExposureFallsBackPerValue) {
    struct Partial : EyeExposureMLModel {
        std::optional<double> predictContrast(double, double, double, double) const override {
            return std::nullopt;
        }
        std::optional<double> predictSaturation(double, double, double, double, double) const override {
            return 42.0;
        }
    } model;
    EXPECT_EQ(model.allPredictions(record()), (ExposurePredictions{0.7, 12, 42, 8}));
}

TEST(MigrationMLModels, GreyMixes) {
    EyeGreyMixMLModel eye(CatalogType::captureOne());
    auto zero = eye.predictColorMix(0, 0, 0, 0, 0, 0, 0, 0, 1, 2);
    EXPECT_FALSE(zero->isActive);
    EXPECT_EQ(zero->type(), ColorMixType::FullColorMix);
    EXPECT_EQ(zero->source(), CatalogType::captureOne());
    // Inputs in the models' order: red, green, blue, cyan, yellow, magenta, orange, purple.
    auto mix = eye.predictColorMix(1, 2, 3, 4, 5, 6, 7, 8, 0, 0);
    EXPECT_TRUE(mix->isActive);
    EXPECT_EQ(mix->greenValue, 2);
    EXPECT_EQ(mix->cyanValue, 4);
    EXPECT_EQ(mix->yellowValue, 5);
    EXPECT_EQ(mix->orangeValue, 7);
    EXPECT_EQ(mix->magentaValue, 6);

    struct Asked : EyeExposureGreyMLModel {
        using EyeExposureGreyMLModel::predictExposure;
        mutable std::vector<double> inputs;
        std::optional<double> predictExposure(double r, double g, double b, double c, double y, double m,
                                              double o, double p, double e, double k) const override {
            inputs = {r, g, b, c, y, m, o, p, e, k};
            return e;
        }
    } grey;
    EXPECT_EQ(grey.predictExposure(*mix, 0.5, 10), 0.5);
    EXPECT_EQ(grey.inputs, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0.5, 10}));

    EyeMLModelContext context(CatalogType::lightroom());
    EXPECT_EQ(context.grayMixMLModel().predictColorMix(0, 1, 0, 0, 0, 0, 0, 0, 0, 0)->source(),
              CatalogType::lightroom());
    context.setGrayMixMLModel(std::make_shared<EyeGreyMixMLModel>(CatalogType::aperture()));
    EXPECT_EQ(context.grayMixMLModel().predictColorMix(0, 1, 0, 0, 0, 0, 0, 0, 0, 0)->source(),
              CatalogType::aperture());
}

} // namespace
