#include "TavikRawKit/CCT.h"

#include <cmath>
#include <cstdio>

#include "TavikRawKit/LibRawHelper.h"

namespace TavikRawKit {

namespace {

// Robertson's isotemperature lines (Wyszecki and Stiles): mired, u, v, slope.
struct Isotemperature {
    double r, u, v, t;
};
const Isotemperature robertson[31] = {
    {0, 0.18006, 0.26352, -0.24341},     {10, 0.18066, 0.26589, -0.25479},    {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},    {40, 0.18293, 0.27407, -0.30470},    {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},    {70, 0.18611, 0.28342, -0.37915},    {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},    {100, 0.19032, 0.29326, -0.47888},   {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471},   {175, 0.20525, 0.31647, -0.84901},   {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},    {250, 0.22511, 0.33439, -1.4512},    {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},    {325, 0.24792, 0.34655, -2.4681},    {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},    {400, 0.27218, 0.35407, -4.3633},    {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},    {475, 0.29685, 0.35823, -8.5955},    {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},    {550, 0.32129, 0.36011, -23.325},    {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

const double polynomial[7][7] = {
    {-0.177348, 1.115559, -1.5008606, 0.9750013, -0.3307009, 0.0560614, -0.0037146},
    {0.0005308409, 0.0021595434, -0.0043534788, 0.0036196568, -0.001589747, 0.0003570016, -3.23255e-05},
    {-0.858308927, 1.964980251, -1.873907584, 0.953570888, -0.273172022, 0.0417781315, -0.0026653835},
    {-232.75027, 1492.84136, -2796.6888, 2511.70136, -1178.5121, 271.83365, -23.52495},
    {-592685060.6, 1344881606.14, -1271412909.56, 640976356.945, -181749963.507, 27482732.935, -1731364.909},
    {-2375815.8, 3895617.42, -2652991.38, 960532.935, -195000.61, 21046.8274, -943.53083},
    {2815177.1, -4114369.58, 2485269.54, -793406.005, 141015.38, -13210.07, 508.57956},
};

double P(int set, double x) {
    double sum = 0, power = 1;
    for (int k = 0; k < 7; ++k) {
        sum += polynomial[set][k] * power;
        power *= x;
    }
    return sum;
}

constexpr double defaultU = 0.19782944951777845, defaultV = 0.3122214454942573;
constexpr double defaultN = -0.15361368312757218;

std::pair<double, double> uvOf(double X, double Y, double Z) {
    const double d = X + 15 * Y + 3 * Z;
    return {4 * X / d, 6 * Y / d};
}

std::string format(const char* pattern, double a, double b) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// The camera matrix of a RAW file: the DNG matrix for DNG files.
std::optional<std::vector<float>> matrixValues(LibRawHelper& helper) {
    auto values = helper.dngVersion() < 1 ? helper.cam_xyz() : helper.dng_matrix2();
    if (values.empty())
        return std::nullopt;
    return values;
}

bool invert(const float (&m)[3][3], float (&inverse)[3][3]) {
    const double det = double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
                       double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
                       double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
    if (det == 0)
        return false;
    inverse[0][0] = static_cast<float>((double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) / det);
    inverse[0][1] = static_cast<float>((double(m[0][2]) * m[2][1] - double(m[0][1]) * m[2][2]) / det);
    inverse[0][2] = static_cast<float>((double(m[0][1]) * m[1][2] - double(m[0][2]) * m[1][1]) / det);
    inverse[1][0] = static_cast<float>((double(m[1][2]) * m[2][0] - double(m[1][0]) * m[2][2]) / det);
    inverse[1][1] = static_cast<float>((double(m[0][0]) * m[2][2] - double(m[0][2]) * m[2][0]) / det);
    inverse[1][2] = static_cast<float>((double(m[0][2]) * m[1][0] - double(m[0][0]) * m[1][2]) / det);
    inverse[2][0] = static_cast<float>((double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]) / det);
    inverse[2][1] = static_cast<float>((double(m[0][1]) * m[2][0] - double(m[0][0]) * m[2][1]) / det);
    inverse[2][2] = static_cast<float>((double(m[0][0]) * m[1][1] - double(m[0][1]) * m[1][0]) / det);
    return true;
}

void toMatrix(const std::vector<float>& values, float (&m)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = values[static_cast<std::size_t>(r * 3 + c)];
}

} // namespace

CCT uv_to_CCT_Robertson1968(double u, double v) {
    double lastDt = 0, lastDu = 0, lastDv = 0, dt = 0, du = 0, dv = 0;
    int i = 1;
    for (; i <= 30; ++i) {
        const double t = robertson[i].t;
        const double length = std::sqrt(1 + t * t);
        du = 1 / length;
        dv = t / length;
        dt = (v - robertson[i].v) * du - (u - robertson[i].u) * dv;
        if (dt <= 0 || i == 30)
            break;
        lastDt = dt;
        lastDu = du;
        lastDv = dv;
    }
    if (dt > 0)
        dt = 0;
    dt = -dt;
    const double f = i == 1 ? 0 : dt / (lastDt + dt);
    const double T = 1e6 / (robertson[i - 1].r * f + robertson[i].r * (1 - f));
    const double uu = u - (robertson[i - 1].u * f + robertson[i].u * (1 - f));
    const double vv = v - (robertson[i - 1].v * f + robertson[i].v * (1 - f));
    double Du = du * (1 - f) + lastDu * f, Dv = dv * (1 - f) + lastDv * f;
    const double length = std::sqrt(Du * Du + Dv * Dv);
    Du /= length;
    Dv /= length;
    return CCT(T, 3000 * (uu * Du + vv * Dv));
}

CCT uv_to_CCT_AnglePolynomial(double u, double v) {
    const double du = u - 0.292, dv = v - 0.24;
    const double Lfp = std::sqrt(du * du + dv * dv);
    double a = std::atan(dv / du);
    if (a < 0)
        a += 3.141592653589793;
    const double Lbb = P(0, a);
    const double Duv = Lfp - Lbb;
    const bool low = a < 2.54;
    const double T1 = 1 / P(low ? 1 : 2, a);
    const double T2 = T1 - (Duv / 0.01) * ((Lbb + 0.01) / Lfp) * P(low ? 3 : 4, a);
    const double c = P(Duv >= 0 ? 5 : 6, std::log10(T2));
    const double T = Duv >= 0 ? T2 - c : T2 - (Duv / 0.03) * (Duv / 0.03) * c;
    return CCT(T, -3000 * Duv);
}

CCT XYZ_to_CCT_Hernandez1999(double X, double Y, double Z) {
    double n = defaultN;
    if (X != 0 || Y != 0 || Z != 0) {
        const double sum = X + Y + Z;
        n = (X / sum - 0.3366) / (Y / sum - 0.1735);
    }
    const double T = 6253.80338 * std::exp(-n / 0.92159) - 949.86315 + 28.70599 * std::exp(-n / 0.20039) +
                     0.00004 * std::exp(-n / 0.07125);
    return CCT(T, 0);
}

std::pair<double, double> CCT_to_uv_Robertson1968(double temperature, double Duv) {
    const double r = 1e6 / temperature;
    int i = 29;
    for (int k = 0; k < 30; ++k)
        if (r < robertson[k + 1].r) {
            i = k;
            break;
        }
    const auto& a = robertson[i];
    const auto& b = robertson[i + 1];
    const double f = (b.r - r) / (b.r - a.r);
    const double u = a.u * f + b.u * (1 - f), v = a.v * f + b.v * (1 - f);
    const double la = std::sqrt(1 + a.t * a.t), lb = std::sqrt(1 + b.t * b.t);
    double du = f / la + (1 - f) / lb, dv = f * a.t / la + (1 - f) * b.t / lb;
    const double length = std::sqrt(du * du + dv * dv);
    du /= length;
    dv /= length;
    return {u - Duv * du, v - Duv * dv};
}

CCT CCT::fromUV(double u, double v) { return uv_to_CCT_Robertson1968(u, v); }
CCT CCT::fromPolynomialUV(double u, double v) { return uv_to_CCT_AnglePolynomial(u, v); }

CCT CCT::fromXYZ(double X, double Y, double Z) {
    if (X == 0 && Y == 0 && Z == 0)
        return fromUV(defaultU, defaultV);
    const auto [u, v] = uvOf(X, Y, Z);
    return fromUV(u, v);
}

CCT CCT::fromPolynomialXYZ(double X, double Y, double Z) {
    if (X == 0 && Y == 0 && Z == 0)
        return fromPolynomialUV(defaultU, defaultV);
    const auto [u, v] = uvOf(X, Y, Z);
    return fromPolynomialUV(u, v);
}

std::optional<CCT> CCT::fromXYZ(const std::optional<Core::XYZColor>& xyz) {
    if (!xyz)
        return std::nullopt;
    const auto [u, v] = uvOf(xyz->_X, xyz->_Y, xyz->_Z);
    return fromUV(u, v);
}

std::optional<CCT> CCT::fromPolynomialXYZ(const std::optional<Core::XYZColor>& xyz) {
    if (!xyz)
        return std::nullopt;
    return fromPolynomialXYZ(xyz->_X, xyz->_Y, xyz->_Z);
}

CCT CCT::fromCameraMatrix(const float (&m)[3][3], const float (&multipliers)[3]) {
    float inverse[3][3];
    if (!invert(m, inverse))
        return CCT(5500, 0);
    const float w[3] = {1 / multipliers[0], 1 / multipliers[1], 1 / multipliers[2]};
    float xyz[3];
    for (int r = 0; r < 3; ++r)
        xyz[r] = inverse[r][0] * w[0] + inverse[r][1] * w[1] + inverse[r][2] * w[2];
    const auto [u, v] = uvOf(xyz[0], xyz[1], xyz[2]);
    CCT result = uv_to_CCT_Robertson1968(u, v);
    result.xyz = Core::XYZColor(xyz[0], xyz[1], xyz[2], 1.0, false);
    return result;
}

std::pair<double, double> CCT::uv() const {
    if (!xyz)
        return {0, 0};
    return uvOf(xyz->_X, xyz->_Y, xyz->_Z);
}

std::optional<Core::XYZColor> CCT::camMulColor() const {
    if (!cam_mul_xyz || cam_mul_xyz->size() != 3)
        return std::nullopt;
    const auto& m = *cam_mul_xyz;
    return Core::XYZColor(double(m[0]) / m[1], 1.0, double(m[2]) / m[1], 1.0, false);
}

std::string CCT::description() const { return format("CCT: T=%.3fK t=%.3f", _temperature, _tint); }

std::string CCT::description(int precision) const {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "CCT: T=%%.%dfK t=%%.%df", precision, precision);
    return format(pattern, _temperature, _tint);
}

std::string CCT::alternateDescription(int precision) const {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "CCT: T=%%.%dfK t=%%.%df", precision, precision);
    return format(pattern, _temperature, alternateTint());
}

std::optional<CCT> CCT::asShot(const std::string& rawFileAt, const std::optional<std::vector<float>>& multipliers) {
    auto helper = LibRawHelper::make(rawFileAt);
    if (!helper)
        return std::nullopt;
    const auto values = matrixValues(*helper);
    if (!values)
        return std::nullopt;
    auto camMul = helper->cam_mul_XYZ();
    const std::optional<std::vector<float>> camMulXYZ =
        camMul.empty() ? std::nullopt : std::optional<std::vector<float>>(camMul);
    const auto c = helper->cam_mul();
    if (c.size() < 3 || values->size() < 9)
        return std::nullopt;
    float w[3];
    if (multipliers && multipliers->size() >= 3) {
        for (int i = 0; i < 3; ++i)
            w[i] = 1 / (*multipliers)[static_cast<std::size_t>(i)];
    } else {
        w[0] = c[1] / c[0];
        w[1] = 1;
        w[2] = c[1] / c[2];
    }
    float m[3][3], inverse[3][3];
    toMatrix(*values, m);
    if (!invert(m, inverse)) {
        CCT result(5500, 0);
        result.cam_mul_xyz = camMulXYZ;
        return result;
    }
    float xyz[3];
    for (int r = 0; r < 3; ++r)
        xyz[r] = inverse[r][0] * w[0] + inverse[r][1] * w[1] + inverse[r][2] * w[2];
    const auto [u, v] = uvOf(xyz[0], xyz[1], xyz[2]);
    CCT result = uv_to_CCT_Robertson1968(u, v);
    result.xyz = Core::XYZColor(xyz[0], xyz[1], xyz[2], 1.0, false);
    result.cam_mul_xyz = camMulXYZ;
    return result;
}

std::optional<Core::XYZColor> CCT::cameraMultipliers(const std::string& rawFileAt,
                                                     const std::optional<Core::XYZColor>& white) {
    if (!white)
        return std::nullopt;
    auto helper = LibRawHelper::make(rawFileAt);
    if (!helper)
        return std::nullopt;
    const auto values = matrixValues(*helper);
    if (!values || values->size() < 9)
        return std::nullopt;
    float m[3][3];
    toMatrix(*values, m);
    const float x[3] = {float(white->_X), float(white->_Y), float(white->_Z)};
    float rgb[3];
    for (int r = 0; r < 3; ++r)
        rgb[r] = m[r][0] * x[0] + m[r][1] * x[1] + m[r][2] * x[2];
    return Core::XYZColor(1 / rgb[0], 1 / rgb[1], 1 / rgb[2], 1.0, false);
}

std::optional<std::vector<float>> CCT::camMulXYZ(const std::string& rawFileAt) {
    auto helper = LibRawHelper::make(rawFileAt);
    if (!helper)
        return std::nullopt;
    return helper->cam_mul_XYZ();
}

std::optional<WbCoeff> WbCoeff::fromRawFile(const std::string& rawFileAt, int cameraWB) {
    auto helper = LibRawHelper::make(rawFileAt);
    if (!helper)
        return std::nullopt;
    return WbCoeff{helper->wb_coeffForCameraWB(cameraWB)};
}

std::optional<WbCoeff> WbCoeff::fromCoeffs(const std::optional<std::vector<float>>& coeffs) {
    if (!coeffs || coeffs->size() != 3)
        return std::nullopt;
    return WbCoeff{coeffs};
}

} // namespace TavikRawKit
