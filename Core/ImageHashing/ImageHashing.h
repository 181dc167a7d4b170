#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/Image/CGImage.h"
#include "Core/ImageHashing/QuilloHashes.h"

namespace Core {

enum class TypeDCT { CBLAST = 0, mat_vDST = 1, trans1D_vDST = 2 };

// The perceptual-hashing provider: average, difference and DCT hashes of
// encoded image bytes, and the Hamming distance.
namespace PerceptualHashProvider {
std::optional<std::int64_t> hash(const Platform::Data& encoded, HashKind kind);
std::int64_t distance(std::int64_t a, std::int64_t b);
} // namespace PerceptualHashProvider

class ImageHashing {
public:
    static ImageHashing& shared();

    std::optional<std::int64_t> hash(const std::filesystem::path& ofFileAtPath, HashKind kind) const;
    std::optional<std::int64_t> averageHash(const std::filesystem::path& ofFileAtPath) const;
    std::optional<std::int64_t> differenceHash(const std::filesystem::path& ofFileAtPath) const;
    std::optional<std::int64_t> dctHash(const std::filesystem::path& ofFileAtPath) const;
    std::optional<std::int64_t> hash(const Platform::Data& ofData, HashKind kind) const;
    std::optional<std::int64_t> hash(const CGImage& ofImage, HashKind kind) const;
    std::optional<QuilloHashes> allHashes(const CGImage& ofImage) const;
    std::optional<QuilloHashes> hashes(const CGImage& ofImage, HashKind kinds) const;
    std::int64_t ownDCTHash(const CGImage& ofImage, TypeDCT using_ = TypeDCT::CBLAST) const;
    std::optional<std::int64_t> ownDCTHashOfImageAtPath(const std::filesystem::path& path) const;
    std::int64_t distance(std::int64_t a, std::int64_t b) const {
        return PerceptualHashProvider::distance(a, b);
    }

    // The application's DCT hash of 1,024 luminance values, row by row.
    static std::int64_t dctHashOfLuminance(const std::vector<double>& values, TypeDCT method);
};

} // namespace Core
