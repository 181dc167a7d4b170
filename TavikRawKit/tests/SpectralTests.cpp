#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "TavikRawKit/Spectral.h"
#include "tests/support/TempDir.h"

using namespace TavikRawKit;

namespace {

// A smooth made-up observer: x̄ rises with the wavelength, z̄ falls, ȳ peaks.
ColorMatchingFunction rampObserver() {
    ColorMatchingFunction cmf;
    cmf.shape = SpectralShape{400, 701, 1};
    for (int w = 400; w <= 701; ++w) {
        const double t = (w - 400) / 300.0;
        cmf.data.push_back({double(w), t, std::exp(-std::pow((t - 0.5) * 4, 2)), 1 - t});
    }
    return cmf;
}

} // namespace

TEST(Spectral, Wavelengths) {
    const auto samples = SpectralShape{360, 830, 1}.wavelengths();
    ASSERT_EQ(samples.size(), 470u);
    EXPECT_EQ(samples.back(), 829);
    EXPECT_TRUE((SpectralShape{500, 400, 1}.wavelengths().empty()));
    EXPECT_TRUE((SpectralShape{360, 830, 0}.wavelengths().empty()));
}

TEST(Spectral, BlackbodyOverAnObserver) {
    ColorMatchingFunction flat;
    flat.shape = SpectralShape{400, 700, 10};
    for (int w = 400; w <= 700; w += 10)
        flat.data.push_back({double(w), 1, 1, 1});
    const auto white = blackbody_to_XYZ(5000, flat);
    ASSERT_TRUE(white);
    EXPECT_DOUBLE_EQ(white->_X, white->_Y);
    EXPECT_DOUBLE_EQ(white->_Z, white->_Y);
    const auto ramp = rampObserver();
    const auto warm = blackbody_to_XYZ(2500, ramp), cold = blackbody_to_XYZ(10000, ramp);
    ASSERT_TRUE(warm && cold);
    // A hotter body has relatively more short-wavelength light.
    EXPECT_LT(warm->_Z / warm->_X, cold->_Z / cold->_X);
}

TEST(Spectral, OhnoOffsetsAreAtRightAnglesToTheLocus) {
    const auto cmf = rampObserver();
    const auto onLocus = CCT_to_uv_Ohno2013(5000, 0, cmf);
    const auto off = CCT_to_uv_Ohno2013(5000, 0.01, cmf);
    ASSERT_TRUE(onLocus && off);
    const double du = off->first - onLocus->first, dv = off->second - onLocus->second;
    EXPECT_NEAR(std::sqrt(du * du + dv * dv), 0.01, 1e-9);
    const auto prime = CCT_to_uvp_Ohno2013(5000, 0, cmf);
    EXPECT_DOUBLE_EQ(prime->second, 1.5 * onLocus->second);
    const auto white = xyzOfTemperatureAndTint(5000.0, -30.0, cmf);
    ASSERT_TRUE(white);
    EXPECT_EQ(white->_Y, 1);
    EXPECT_FALSE(xyzOfTemperature(std::nullopt, 0.0, cmf));
}

TEST(Spectral, ObserverTableFromItsResource) {
    QuilloTest::TempDir dir;
    ColorMatchingFunction::setResourceFolder(dir.path());
    EXPECT_FALSE(ColorMatchingFunction::cie1931());
    EXPECT_FALSE(CCT_to_uv_Ohno2013(6500, 0));
    std::ofstream(dir / "CIE1931-2deg-1nm.csv") << "# wavelength,x,y,z\n555,0.5120501,1.0,0.005749999\n";
    const auto table = ColorMatchingFunction::cie1931();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->splits().x.front(), 0.5120501);
    EXPECT_EQ(table->shape.start, 360);
    ColorMatchingFunction::setResourceFolder({});
}
