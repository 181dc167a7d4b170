/*
 * Checks how NumberScrollLayer turns text into sublayers and rolls its digits. A digit becomes a
 * masking cell with the shared strip of twenty rows inside, and the cell's bounds origin selects
 * the visible row; other characters get a layer with their own image. Setters compare first, then
 * reuse, refresh or rebuild these layers, and return the images they no longer need to the cache.
 * Rolls run on the animation driver and are stepped with a manual clock. The remaining tests cover
 * archiving and copying a layer's settings.
 */
#include <gtest/gtest.h>

#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/NumberScroll/NumberScrollLayer.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;

namespace {

// Gives the layer a cache of its own, so boxes from other tests or from the shared cache cannot be
// hit by accident. The font is set before the text, so the first layout already uses size 20.
std::shared_ptr<NumberScrollLayer> makeLayer(const QString& text = {}) {
    CoreUITest::application();
    auto layer = NumberScrollLayer::make(std::make_shared<DefaultImageCache>());
    layer->setFont(Font::systemFont(20));
    layer->setText(text);
    return layer;
}

// Digit cells carry the marker "digits" under this key, whereas a character layer stores the
// character itself, such as ":".
bool isDigitCell(const Layer& layer) {
    return layer.value("myContents").toString() == "digits";
}

} // namespace

TEST(NumberScrollLayer, EmptyTextHasNoSublayersAndChangesOnlyInvalidate) {
    auto layer = makeLayer();
    EXPECT_TRUE(layer->sublayers().empty());
    EXPECT_EQ(layer->boundingSize(), QSizeF(0, 0));
    // Asking for the strip fills the box even though no cell needs it. With no text, the colour
    // change then drops the box and does not request a new one.
    layer->digitsImage();
    ASSERT_TRUE(layer->cachedDigitsImageBox());
    layer->setTextColor(Qt::red);
    EXPECT_FALSE(layer->cachedDigitsImageBox());
    layer->setKerning(3, 4);
    layer->setFont(Font::systemFont(30));
    EXPECT_TRUE(layer->sublayers().empty());
    EXPECT_EQ(layer->boundingSize(), QSizeF(0, 0));
}

TEST(NumberScrollLayer, DigitTest) {
    for (const char* digit : {"0", "5", "9"})
        EXPECT_TRUE(NumberScrollLayer::isDigit(digit)) << digit;
    // Only one ASCII digit counts. Digits of other scripts have no row in the strip, and neither
    // has a longer string or a digit joined with a combining mark.
    for (QString other : {QString("+"), QString("-"), QString("a"), QString::fromUtf8("٣"), QString("12"),
                          QString::fromUtf8("1\u20E3")})
        EXPECT_FALSE(NumberScrollLayer::isDigit(other)) << other.toStdString();
}

TEST(NumberScrollLayer, ColonIsCentredOnlyBetweenDigitsOrDigitAndCapital) {
    struct Case {
        const char* text;
        int index;
        bool centred;
    };
    // At least one neighbour has to be a digit and the other a digit or a capital. "A:B" fails for
    // want of a digit, "a:1" because of the lower-case letter, ":12" and "12:" because one side is
    // missing, and "1.2" because index 1 is no colon.
    for (const Case& c : {Case{"12:34", 2, true}, Case{":12", 0, false}, Case{"12:", 2, false},
                          Case{"a:1", 1, false}, Case{"ab:cd", 2, false}, Case{"A:1", 1, true},
                          Case{"1:B", 1, true}, Case{"1.2", 1, false}, Case{"A:B", 1, false}}) {
        auto layer = makeLayer(c.text);
        EXPECT_EQ(NumberScrollLayer::shouldCenterColon(c.index, layer->characters()), c.centred) << c.text;
    }
}

TEST(NumberScrollLayer, LaysOutDigitCellsAndCharacterLayers) {
    auto layer = makeLayer("12:34");
    const auto& cells = layer->contentLayers();
    ASSERT_EQ(cells.size(), 5u);
    ASSERT_EQ(layer->sublayers().size(), 5u);
    const QSizeF cell = layer->digitCellSize();
    for (int i : {0, 1, 3, 4}) {
        EXPECT_TRUE(isDigitCell(*cells[i]));
        EXPECT_TRUE(cells[i]->masksToBounds());
        EXPECT_EQ(cells[i]->bounds().size(), cell);
        ASSERT_EQ(cells[i]->sublayers().size(), 1u);
        // The cells show one and the same image; they differ only in the row their bounds select.
        EXPECT_EQ(cells[i]->sublayers()[0]->contents(), layer->digitsImage());
    }
    EXPECT_EQ(cells[2]->value("myContents").toString(), ":");
    EXPECT_TRUE(cells[2]->value("verticallyCenteredColon").toBool());
    // Digits show their value in the first copy of the strip.
    EXPECT_DOUBLE_EQ(cells[0]->bounds().top(), 1 * cell.height());
    EXPECT_DOUBLE_EQ(cells[4]->bounds().top(), 4 * cell.height());
    const double colonWidth = cells[2]->bounds().width();
    // The second digit group begins after two digit cells and the colon, which keeps its own
    // width.
    EXPECT_DOUBLE_EQ(cells[3]->frame().left(), 2 * cell.width() + colonWidth);
    EXPECT_EQ(layer->boundingSize(), QSizeF(4 * cell.width() + colonWidth, cell.height()));
}

TEST(NumberScrollLayer, KerningSpacesCellsButNotTheBoundingWidth) {
    auto layer = makeLayer("10");
    layer->setNumericKerning(2);
    const QSizeF cell = layer->digitCellSize();
    // The gap of 2 moves the second cell along, but the bounding width stays at two plain cells.
    // Code that sizes a view from it must not expect kerning to be included.
    EXPECT_DOUBLE_EQ(layer->contentLayers()[1]->frame().left(), cell.width() + 2);
    EXPECT_DOUBLE_EQ(layer->boundingSize().width(), 2 * cell.width());
}

TEST(NumberScrollLayer, EqualTextOrEquivalentFontChangesNothing) {
    auto layer = makeLayer("12");
    const auto before = layer->contentLayers();
    // Works as a probe: it stays on the cell only as long as no setter triggers a new layout.
    auto marker = BasicAnimation::make("bounds.origin.y");
    before[0]->addAnimation(marker, "marker");
    layer->setText("12"); // a layout would drop the marker
    EXPECT_EQ(before[0]->animation("marker"), marker);
    layer->setFont(layer->font()); // equal after the monospaced-digit derivation
    // The layer stores a derived font with monospaced digits. The new font has to go through the
    // same derivation before the comparison, or this call would look like a change and rebuild the
    // layers.
    layer->setFont(Font::systemFont(20));
    EXPECT_EQ(layer->contentLayers(), before);
    EXPECT_EQ(before[0]->animation("marker"), marker);
    layer->setFontSize(-1); // no font of that size: unchanged
    EXPECT_EQ(layer->fontSize(), 20);
}

TEST(NumberScrollLayer, TextChangesReuseUnchangedPositions) {
    auto layer = makeLayer("12");
    const auto before = layer->contentLayers();
    layer->setText("123");
    ASSERT_EQ(layer->contentLayers().size(), 3u);
    // Positions 0 and 1 hold the same characters as before, so their layers are kept and only the
    // third is new.
    EXPECT_EQ(layer->contentLayers()[0], before[0]);
    EXPECT_EQ(layer->contentLayers()[1], before[1]);
    EXPECT_EQ(layer->sublayers().size(), 3u);

    layer->setText("1a");
    const auto withLetter = layer->contentLayers();
    EXPECT_EQ(withLetter[0], before[0]);
    EXPECT_FALSE(isDigitCell(*withLetter[1]));
    EXPECT_EQ(layer->sublayers().size(), 2u);
    layer->setText("12");
    // Position 1 changes kind, from letter back to digit, so its layer cannot be reused.
    EXPECT_NE(layer->contentLayers()[1], withLetter[1]);
    EXPECT_TRUE(isDigitCell(*layer->contentLayers()[1]));
    // The test still holds the replaced layer, but it must have left the tree, or the old letter
    // would be drawn over the digit.
    EXPECT_EQ(withLetter[1]->superlayer(), nullptr);
}

TEST(NumberScrollLayer, FontChangeRebuildsEveryLayer) {
    auto layer = makeLayer("7:5");
    const auto before = layer->contentLayers();
    const double oldWidth = layer->boundingSize().width();
    layer->setFontSize(40);
    ASSERT_EQ(layer->contentLayers().size(), 3u);
    // No layer may survive, not even for the same character, because cell size and images depend
    // on the font.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(layer->contentLayers()[i], before[i]);
    EXPECT_GT(layer->boundingSize().width(), oldWidth);
    EXPECT_EQ(layer->sublayers().size(), 3u);
}

TEST(NumberScrollLayer, RollStaggersDurationsAndLandsOnTheValue) {
    CoreUITest::ManualAnimationClock clock;
    auto layer = makeLayer("1234");
    int completions = 0;
    layer->animateDigits([&] { ++completions; });
    const double h = layer->digitCellSize().height();
    const double strip = layer->digitsImage()->size().height();
    // The last digit takes the full duration of 1.0 and each digit to its left 0.2 less, so they
    // come to rest from left to right.
    const double expected[] = {0.4, 0.6, 0.8, 1.0};
    for (int k = 0; k < 4; ++k) {
        auto cell = layer->contentLayers()[k];
        auto roll = std::dynamic_pointer_cast<BasicAnimation>(cell->animation("scroll"));
        ASSERT_TRUE(roll);
        EXPECT_EQ(roll->keyPath(), "bounds.origin.y");
        EXPECT_NEAR(roll->duration(), expected[k], 1e-12);
        EXPECT_DOUBLE_EQ(*roll->fromValue(), (k + 1) * h);
        // The end value stays open: the roll runs to the cell's own origin, which is already set
        // to the target.
        EXPECT_FALSE(roll->toValue().has_value());
        // Half of the twenty rows is ten, so "1" rolls from row 1 to row 11, which looks the same.
        // The roll covers one full turn and ends on the right digit.
        EXPECT_DOUBLE_EQ(cell->bounds().top(), (k + 1) * h + strip / 2);
        EXPECT_EQ(roll->timingFunction(), TimingFunction(0, 0, 0.1, 1.0));
    }
    // At 0.9 three digits have landed, but the last needs 1.0. The completion waits for the
    // slowest one.
    clock.advance(0.9);
    AnimationDriver::shared().tick();
    EXPECT_EQ(completions, 0);
    clock.advance(0.1);
    AnimationDriver::shared().tick();
    EXPECT_EQ(completions, 1);
    // A later showCurrentDigits moves the window back to the first copy.
    layer->showCurrentDigits();
    // The "4" goes from row 14 back to row 4 without a visible change, which leaves room for the
    // next roll upwards.
    EXPECT_DOUBLE_EQ(layer->contentLayers()[3]->bounds().top(), 4 * h);
}

TEST(NumberScrollLayer, RollDownStartsInTheSecondCopyAndZeroDurationDoesNothing) {
    CoreUITest::ManualAnimationClock clock;
    auto layer = makeLayer("5");
    layer->setAnimationDirection(NumberScrollLayer::AnimationDirection::down);
    layer->animateDigits();
    const double h = layer->digitCellSize().height();
    auto roll = std::dynamic_pointer_cast<BasicAnimation>(layer->contentLayers()[0]->animation("scroll"));
    ASSERT_TRUE(roll);
    // Rolling down swaps the two ends: "5" starts at row 15 and lands on row 5, so no move back to
    // the first copy is needed afterwards.
    EXPECT_DOUBLE_EQ(*roll->fromValue(), 5 * h + 10 * h);
    EXPECT_DOUBLE_EQ(layer->contentLayers()[0]->bounds().top(), 5 * h);

    auto still = makeLayer("5");
    still->setAnimationDuration(0);
    bool called = false;
    still->animateDigits([&] { called = true; });
    EXPECT_TRUE(still->contentLayers()[0]->animationKeys().empty());
    // With a duration of zero the roll is skipped altogether, and the completion is not called
    // either. Callers must not rely on it in that case.
    EXPECT_FALSE(called);
}

TEST(NumberScrollLayer, AnimationDirectionRawValues) {
    EXPECT_EQ(NumberScrollLayer::animationDirection(0), NumberScrollLayer::AnimationDirection::up);
    EXPECT_EQ(NumberScrollLayer::animationDirection(1), NumberScrollLayer::AnimationDirection::down);
    // Raw values other than 0 and 1 give no direction instead of a default.
    EXPECT_FALSE(NumberScrollLayer::animationDirection(2).has_value());
    EXPECT_FALSE(NumberScrollLayer::animationDirection(-1).has_value());
}

TEST(NumberScrollLayer, EveryAcquisitionIsReturnedOnce) {
    auto cache = std::make_shared<DefaultImageCache>();
    auto first = NumberScrollLayer::make(cache);
    first->setText("1:2");
    auto second = NumberScrollLayer::make(cache);
    second->setText("3:4");
    auto digitsBox = first->cachedDigitsImageBox();
    ASSERT_TRUE(digitsBox);
    EXPECT_EQ(digitsBox, second->cachedDigitsImageBox());
    // Both layers use the same looks and the same cache, so they share one box with one hold each.
    EXPECT_EQ(digitsBox->acquireCount(), 2);
    // A refresh requests character images again: one more hold each time.
    const auto holds = second->cachedCharacterImageBoxes().size();
    second->refreshContents();
    EXPECT_EQ(second->cachedCharacterImageBoxes().size(), holds + 1);
    const auto colonBox = second->cachedCharacterImageBoxes().back();
    first->invalidateImages();
    second->invalidateImages();
    // Zero shows that both layers returned exactly what they took. One hold too many would keep
    // the box through the eviction below.
    EXPECT_EQ(digitsBox->acquireCount(), 0);
    EXPECT_EQ(colonBox->acquireCount(), 0);
    cache->evict();
    EXPECT_EQ(cache->count(), 0u);
}

TEST(NumberScrollLayer, BackgroundTakesPartInGlyphKeys) {
    auto layer = makeLayer("8");
    const auto image = layer->digitsImage();
    layer->setBackgroundColor(std::nullopt); // equal: nothing
    EXPECT_EQ(layer->digitsImage(), image);
    layer->setBackgroundColor(QColor(Qt::white));
    EXPECT_NE(layer->digitsImage(), image);
    // The cells must receive the new strip as well; otherwise they would go on showing the one
    // drawn for the old background.
    EXPECT_EQ(layer->contentLayers()[0]->sublayers()[0]->contents(), layer->digitsImage());
    const auto white = layer->digitsImage();
    layer->setBackgroundColor(QColor(Qt::white));
    EXPECT_EQ(layer->digitsImage(), white);
}

TEST(NumberScrollLayer, ColourChangeRefreshesWithoutMovingLayers) {
    auto layer = makeLayer("4:2");
    const auto before = layer->contentLayers();
    const auto oldColon = before[1]->contents();
    layer->setTextColor(Qt::blue);
    // Colour does not affect sizes, so the layers stay where they are and only their contents are
    // exchanged.
    EXPECT_EQ(layer->contentLayers(), before);
    EXPECT_NE(before[1]->contents(), oldColon);
    EXPECT_EQ(before[0]->sublayers()[0]->contents(), layer->digitsImage());
}

TEST(NumberScrollLayer, ArchiveRoundTripAndBrokenArchives) {
    auto layer = makeLayer("12");
    layer->setTextColor(Qt::darkRed);
    layer->setAnimationDuration(2.5);
    layer->setAnimationCurve(TimingFunction(0.2, 0.1, 0.3, 0.9));
    QVariantMap archive;
    layer->encode(archive);
    EXPECT_TRUE(archive.contains("NumberScrollLayer.font"));
    auto decoded = NumberScrollLayer::decode(archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text(), "12");
    EXPECT_EQ(decoded->textColor(), QColor(Qt::darkRed));
    EXPECT_EQ(decoded->font(), layer->font());
    EXPECT_EQ(decoded->animationDuration(), 2.5);
    EXPECT_EQ(decoded->animationCurve(), TimingFunction(0.2, 0.1, 0.3, 0.9));
    // The cache is not part of the archive: the layer was made with its own, and the decoded one
    // uses the shared cache.
    EXPECT_EQ(decoded->imageCache(), DefaultImageCache::shared());
    EXPECT_TRUE(decoded->sublayers().empty()); // nothing laid out yet

    // A missing entry makes the whole decode fail with null, so no half-filled layer comes out.
    for (const char* key : {"NumberScrollLayer.text", "NumberScrollLayer.animationDuration"}) {
        QVariantMap missing = archive;
        missing.remove(key);
        EXPECT_EQ(NumberScrollLayer::decode(missing), nullptr) << key;
    }
    QVariantMap wrongType = archive;
    // The value has to be a QColor; a string that merely names a colour is rejected.
    wrongType["NumberScrollLayer.textColor"] = QString("red");
    EXPECT_EQ(NumberScrollLayer::decode(wrongType), nullptr);
}

TEST(NumberScrollLayer, PresentationCopyTakesLooksButLaysOutNothing) {
    auto layer = makeLayer("99");
    layer->setTextColor(Qt::green);
    layer->setAnimationDuration(3);
    // Copies the settings and shares the cache but creates no cells, so the copy takes no part in
    // the original's layout.
    auto copy = NumberScrollLayer::makeWithLayer(*layer);
    EXPECT_EQ(copy->text(), "99");
    EXPECT_EQ(copy->imageCache(), layer->imageCache());
    EXPECT_EQ(copy->font(), layer->font());
    EXPECT_EQ(copy->textColor(), QColor(Qt::green));
    EXPECT_EQ(copy->animationDuration(), 3);
    EXPECT_TRUE(copy->contentLayers().empty());
    // A source that is not a NumberScrollLayer has no settings to take, so the copy gets empty
    // text and the shared cache.
    auto plain = NumberScrollLayer::makeWithLayer(*Layer::make());
    EXPECT_EQ(plain->text(), "");
    EXPECT_EQ(plain->imageCache(), DefaultImageCache::shared());
}
