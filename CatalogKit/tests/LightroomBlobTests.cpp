#include <gtest/gtest.h>

#include "CatalogKit/Utils/LightroomBlob.h"
#include "CatalogKit/Utils/MetaUtilities.h"

using namespace CatalogKit;

TEST(LightroomBlob, EncodedBlobsDecodeToTheirText) {
    const std::vector<std::string> texts{"", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
                                         std::string(5000, 'a') + "\xC3\xA9t\xC3\xA9"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        auto blob = encodeLRBlob(text);
        ASSERT_TRUE(blob);
        ASSERT_GE(blob->size(), 6u);
        EXPECT_EQ((*blob)[3], static_cast<std::uint8_t>(text.size() & 0xFF));
        EXPECT_EQ((*blob)[4], 0x78);
        EXPECT_EQ((*blob)[5], 0x9C);
        auto decoded = MetaUtilities::decodeLRBlobIfRequired(*blob);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), text);
    }
}
