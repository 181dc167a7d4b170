#include "Core/PathHelpers/TextMeasure.h"
#include <vips/vips8>

#include "Core/Image/CGImage.h"

namespace Core::PathText {

CGSize size(const std::string& text, const std::string& withFont) {
    if (text.empty())
        return {};
    ensureVips();
    try {
        auto rendered = vips::VImage::text(
            text.c_str(), vips::VImage::option()->set("font", withFont.c_str())->set("dpi", 72));
        return {double(rendered.width()), double(rendered.height())};
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

double width(const std::string& text, const std::string& withFont) {
    return size(text, withFont).width;
}

} // namespace Core::PathText
