#pragma once

// .cube texts made by the tests.

#include <functional>
#include <sstream>
#include <string>

namespace CoreMediaIOTest {

// A size³ table whose entry for (r, g, b) is f(r, g, b) with components 0–1.
inline std::string cubeText(int size, const std::function<void(double&, double&, double&)>& f = {},
                            const std::string& header = "", const std::string& eol = "\n") {
    std::ostringstream out;
    out << "TITLE \"test\"" << eol << header << "LUT_3D_SIZE " << size << eol;
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                double R = double(r) / (size - 1), G = double(g) / (size - 1), B = double(b) / (size - 1);
                if (f)
                    f(R, G, B);
                out << R << " " << G << " " << B << eol;
            }
    return out.str();
}

inline void invert(double& r, double& g, double& b) {
    r = 1 - r;
    g = 1 - g;
    b = 1 - b;
}

} // namespace CoreMediaIOTest
