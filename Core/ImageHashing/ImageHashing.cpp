#include "Core/ImageHashing/ImageHashing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>

#include "Core/Image/PixelLayout.h"
#include "Core/ImageIO/AnalysisDecoding.h"
#include "Core/ImageIO/ImageSource.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
namespace {

constexpr double kInvSqrt2 = 0.7071067811865475;
// Hash grids are at most 32 pixels wide; decoding to this size first keeps
// enough detail for them and no more.
constexpr double kAnalysisSize = 256;

// The upright picture of a source at analysis size; none (with the reason
// logged) when it cannot or may not be decoded.
CGImageRef analysisImage(const ImageSource& source) {
    try {
        return AnalysisDecoding::uprightImage(source, kAnalysisSize);
    } catch (const AnalysisDecodingError& error) {
        if (error.code() == AnalysisDecodingError::Code::tooManyPixels)
            coreLogger()->logMessage(Platform::LogLevel::warning, std::string("Not hashed: ") + error.what());
        return nullptr;
    }
}

// Gray values of the decoded bytes scaled to exactly w × h.
std::optional<std::vector<double>> grayGrid(const Platform::Data& encoded, int w, int h) {
    auto source = ImageSource::make(encoded);
    if (!source)
        return std::nullopt;
    auto image = analysisImage(*source);
    if (!image)
        return std::nullopt;
    try {
        CGImage::Format gray{8, 0, CGColorSpace::named(CGColorSpace::deviceGray)};
        auto pixels = PixelLayout::conform(pixelsOf(*image), image->format(), gray);
        if (!pixels)
            return std::nullopt;
        auto small = pixels->cast(VIPS_FORMAT_DOUBLE)
                         .resize(double(w) / pixels->width(),
                                 vips::VImage::option()->set("vscale", double(h) / pixels->height()));
        if (small.width() != w || small.height() != h)
            small = small.embed(0, 0, w, h, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY))
                        .crop(0, 0, w, h);
        size_t size = 0;
        auto* mem = static_cast<double*>(small.write_to_memory(&size));
        std::vector<double> values(mem, mem + std::size_t(w) * std::size_t(h));
        g_free(mem);
        return values;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

void dct2Double(const std::vector<double>& p, std::vector<double>& x) {
    constexpr int n = 32;
    std::vector<double> c(n * n), t(n * n, 0.0);
    for (int u = 0; u < n; ++u)
        for (int y = 0; y < n; ++y)
            c[u * n + y] = std::cos((2 * y + 1) * u * std::numbers::pi / 64.0);
    // t = C · P
    for (int u = 0; u < n; ++u)
        for (int k = 0; k < n; ++k) {
            double cu = c[u * n + k];
            for (int j = 0; j < n; ++j)
                t[u * n + j] += cu * p[k * n + j];
        }
    // x = t · Cᵀ
    x.assign(n * n, 0.0);
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += t[u * n + k] * c[v * n + k];
            x[u * n + v] = s;
        }
    for (int v = 0; v < n; ++v)
        x[v] *= kInvSqrt2;
    for (int u = 0; u < n; ++u)
        x[u * n] *= kInvSqrt2;
    for (auto& value : x)
        value *= 0.125;
}

void dct2Float(const std::vector<double>& p, std::vector<double>& x) {
    constexpr int n = 32;
    std::vector<float> a(p.begin(), p.end()), b(n * n);
    auto dct1 = [](const float* in, float* out, int stride) {
        for (int k = 0; k < n; ++k) {
            float s = 0;
            for (int i = 0; i < n; ++i)
                s += in[i * stride] * std::cos(float((2 * i + 1) * k) * float(std::numbers::pi) / 64.0f);
            out[k * stride] = s;
        }
    };
    for (int y = 0; y < n; ++y)
        dct1(&a[y * n], &b[y * n], 1);
    for (int xcol = 0; xcol < n; ++xcol)
        dct1(&b[xcol], &a[xcol], n);
    x.assign(a.begin(), a.end());
    for (int v = 0; v < n; ++v)
        x[v] *= 0.70710677f;
    for (int u = 0; u < n; ++u)
        x[u * n] *= 0.70710677f;
    for (auto& value : x)
        value *= 0.125;
}

} // namespace

std::optional<std::int64_t> QuilloHashes::hash(HashKind kinds) const {
    if (kinds & HashKinds::averageHash)
        return aHash;
    if (kinds & HashKinds::differenceHash)
        return dHash;
    if (kinds & HashKinds::dctHash)
        return pHash;
    return std::nullopt;
}

std::string QuilloHashes::description() const {
    auto text = [](const std::optional<std::int64_t>& h) {
        return h ? std::to_string(*h) : std::string("-");
    };
    return "aHash=" + text(aHash) + " - dHash=" + text(dHash) + " - pHash=" + text(pHash);
}

namespace PerceptualHashProvider {

std::optional<std::int64_t> hash(const Platform::Data& encoded, HashKind kind) {
    std::uint64_t bits = 0;
    if (kind == HashKinds::averageHash) {
        auto g = grayGrid(encoded, 8, 8);
        if (!g)
            return std::nullopt;
        double mean = 0;
        for (double v : *g)
            mean += v;
        mean /= 64.0;
        for (int i = 0; i < 64; ++i)
            if ((*g)[i] > mean)
                bits |= 1ull << i;
    } else if (kind == HashKinds::differenceHash) {
        auto g = grayGrid(encoded, 9, 8);
        if (!g)
            return std::nullopt;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if ((*g)[y * 9 + x] < (*g)[y * 9 + x + 1])
                    bits |= 1ull << (y * 8 + x);
    } else if (kind == HashKinds::dctHash) {
        auto g = grayGrid(encoded, 32, 32);
        if (!g)
            return std::nullopt;
        std::vector<double> x;
        dct2Double(*g, x);
        std::vector<double> block;
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                block.push_back(x[u * 32 + v]);
        std::vector<double> sorted(block.begin() + 1, block.end());
        std::nth_element(sorted.begin(), sorted.begin() + 31, sorted.end());
        double median = sorted[31];
        for (int i = 0; i < 64; ++i)
            if (block[i] > median)
                bits |= 1ull << i;
    } else {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bits);
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    return std::popcount(static_cast<std::uint64_t>(a) ^ static_cast<std::uint64_t>(b));
}

} // namespace PerceptualHashProvider

ImageHashing& ImageHashing::shared() {
    static ImageHashing instance;
    return instance;
}

std::optional<std::int64_t> ImageHashing::hash(const std::filesystem::path& path, HashKind kind) const {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Platform::Data bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return std::nullopt;
    return PerceptualHashProvider::hash(bytes, kind);
}

std::optional<std::int64_t> ImageHashing::averageHash(const std::filesystem::path& p) const {
    return hash(p, HashKinds::averageHash);
}
std::optional<std::int64_t> ImageHashing::differenceHash(const std::filesystem::path& p) const {
    return hash(p, HashKinds::differenceHash);
}
std::optional<std::int64_t> ImageHashing::dctHash(const std::filesystem::path& p) const {
    return hash(p, HashKinds::dctHash);
}

std::optional<std::int64_t> ImageHashing::hash(const Platform::Data& data, HashKind kind) const {
    return PerceptualHashProvider::hash(data, kind);
}

std::optional<std::int64_t> ImageHashing::hash(const CGImage& image, HashKind kind) const {
    auto png = image.pngAsData();
    if (!png)
        return std::nullopt;
    return PerceptualHashProvider::hash(*png, kind);
}

std::optional<QuilloHashes> ImageHashing::allHashes(const CGImage& image) const {
    auto png = image.pngAsData();
    if (!png)
        return std::nullopt;
    return QuilloHashes{PerceptualHashProvider::hash(*png, 1), PerceptualHashProvider::hash(*png, 2),
                        PerceptualHashProvider::hash(*png, 4)};
}

std::optional<QuilloHashes> ImageHashing::hashes(const CGImage& image, HashKind kinds) const {
    CGImageRef small = image.shared_from_this();
    if (image.width() != 32 || image.height() != 32) {
        try {
            small = image.resizedWithCoreGraphics(CGSize{32, 32});
        } catch (...) {
            return std::nullopt;
        }
    }
    auto png = small->pngAsData();
    if (!png)
        return std::nullopt;
    QuilloHashes result;
    if (kinds & HashKinds::averageHash)
        result.aHash = PerceptualHashProvider::hash(*png, 1);
    if (kinds & HashKinds::differenceHash)
        result.dHash = PerceptualHashProvider::hash(*png, 2);
    if (kinds & HashKinds::dctHash) {
        auto own = ownDCTHash(image);
        result.pHash = own == -1 ? PerceptualHashProvider::hash(*png, 4) : std::optional<std::int64_t>(own);
    }
    return result;
}

std::int64_t ImageHashing::dctHashOfLuminance(const std::vector<double>& values, TypeDCT method) {
    if (values.size() != 1024)
        return -1;
    std::vector<double> x;
    if (method == TypeDCT::trans1D_vDST)
        dct2Float(values, x);
    else
        dct2Double(values, x);
    double w[64];
    double sum = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            w[8 * u + v] = x[u * 32 + v];
            sum += w[8 * u + v];
        }
    double mean = (sum - w[0]) / 63.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        if (i / 8 >= 1 && i % 8 >= 1 && w[i] > mean)
            bits |= 1ull << i;
    return static_cast<std::int64_t>(bits);
}

std::int64_t ImageHashing::ownDCTHash(const CGImage& image, TypeDCT method) const {
    CGImageRef small;
    try {
        small = image.resized(CGSize{32, 32}, CGImage::ResizeMethod::adaptative);
    } catch (...) {
        return -1;
    }
    return dctHashOfLuminance(small->luminanceValues(), method);
}

std::optional<std::int64_t> ImageHashing::ownDCTHashOfImageAtPath(const std::filesystem::path& path) const {
    auto source = ImageSource::make(path);
    if (!source)
        return std::nullopt;
    auto image = analysisImage(*source);
    if (!image)
        return std::nullopt;
    return ownDCTHash(*image);
}

} // namespace Core
