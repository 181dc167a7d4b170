// The .cube inputs the fuzz target found faults with, replayed through the
// LUT file's parse: each gives a table or a refusal.
#include <gtest/gtest.h>

#include "CoreMediaIO/LUTs/LUTFile.h"
#include "tests/fuzz/Regressions.h"

TEST(FuzzRegressions, CubeLUT) {
    const auto inputs = QuilloFuzz::regressionInputs("cube_lut");
    EXPECT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        CoreMediaIO::LUTFile file(path);
        EXPECT_NO_THROW((void)file.cubeTexture());
        EXPECT_NO_THROW((void)file.ciFilter());
    }
    CoreMediaIO::LUTFile huge(QuilloFuzz::regressionsFolder("cube_lut") / "size-beyond-int.cube");
    EXPECT_FALSE(huge.ciFilter());
    EXPECT_EQ(huge.cubeDimensionState(), -1);
}
