// A view includes Qt first and then the image types it shows. Core's image
// headers must compile after <QObject>: libvips' GLib headers name a struct
// member `signals`, which Qt defines as a keyword, so none of them may pull
// libvips in. CoreImageHeaders.h (generated) includes every one of them.
#include <QObject>

#include "CoreImageHeaders.h"

#include <gtest/gtest.h>

TEST(CoreImageHeaders, CompileAfterQObjectAndWorkInAView) {
    QObject view;
    auto image =
        Core::CGImage::make(3, 2,
                            {8, static_cast<std::uint32_t>(Core::CGImageAlphaInfo::premultipliedLast),
                             Core::CGColorSpace::named(Core::CGColorSpace::sRGB)},
                            Platform::Data(3 * 2 * 4, 255));
    ASSERT_TRUE(image);
    view.setObjectName(QString::fromStdString(image->sizeDescription()));
    EXPECT_EQ(view.objectName().toStdString(), "\u2194\uFE0E:3 \u2195\uFE0E:2");
}
