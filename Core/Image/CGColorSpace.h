#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.h"

namespace Core {

// A colour space: a named parametric one, or one defined by an ICC profile.
class CGColorSpace {
public:
    enum class Model { monochrome, rgb, cmyk };
    // Names as the platform spells them.
    static constexpr const char* sRGB = "kCGColorSpaceSRGB";
    static constexpr const char* deviceRGB = "kCGColorSpaceDeviceRGB";
    static constexpr const char* deviceGray = "kCGColorSpaceDeviceGray";
    static constexpr const char* genericGrayGamma2_2 = "kCGColorSpaceGenericGrayGamma2_2";
    static constexpr const char* displayP3 = "kCGColorSpaceDisplayP3";
    static constexpr const char* adobeRGB1998 = "kCGColorSpaceAdobeRGB1998";
    static constexpr const char* rommrgb = "kCGColorSpaceROMMRGB"; // ProPhoto RGB

    // One of the names above (shared instances), or null for an unknown name.
    static std::shared_ptr<const CGColorSpace> named(const std::string& name);
    // From ICC profile bytes; null when the bytes are not a usable profile.
    static std::shared_ptr<const CGColorSpace> withICCData(const Platform::Data& icc);

    Model model() const { return model_; }
    std::size_t numberOfComponents() const {
        return model_ == Model::monochrome ? 1 : model_ == Model::rgb ? 3 : 4;
    }
    // The name for named spaces; empty for ICC-defined ones.
    const std::string& name() const { return name_; }
    // The profile bytes: the given ones, or a profile made for a named space.
    const Platform::Data& iccData() const { return icc_; }
    // The profile's description text, when it has one.
    std::optional<std::string> profileDescription() const;

    // Same colours (same name, or the same profile bytes).
    bool isEquivalent(const CGColorSpace& other) const;

private:
    CGColorSpace(Model model, std::string name, Platform::Data icc)
        : model_(model), name_(std::move(name)), icc_(std::move(icc)) {}
    Model model_;
    std::string name_;
    Platform::Data icc_;
};

using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

} // namespace Core
