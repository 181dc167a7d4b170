/*
 * Shows a text as a row of sublayers, one per grapheme, in which digits can roll. A digit is a
 * clipping cell over a strip of all digits, and the cell's bounds origin selects the one in view.
 * setText runs layoutCharacters to reuse or create sublayers and then showCurrentDigits to place
 * the strips; animateDigits afterwards rolls the laid-out cells to the same digits. Entries of
 * contentLayers_ are matched to characters() by index. Changes of look release the old images
 * through invalidateImages before new ones are made.
 */
#include "Core/UI/NumberScroll/NumberScrollLayer.h"

#include <algorithm>

#include <QTextBoundaryFinder>

#include "Core/UI/Layers/Transaction.h"

namespace CoreUI {

namespace {
// Tags stored on the sublayers so that layoutCharacters can tell what each one shows. A character
// tag is a single grapheme and so cannot be mistaken for the word "digits".
const QString kMyContents = QStringLiteral("myContents");
const QString kCenteredColon = QStringLiteral("verticallyCenteredColon");
const QString kDigits = QStringLiteral("digits");
} // namespace

std::optional<NumberScrollLayer::AnimationDirection> NumberScrollLayer::animationDirection(int rawValue) {
    switch (rawValue) {
    case 0:
        return AnimationDirection::up;
    case 1:
        return AnimationDirection::down;
    default:
        return std::nullopt;
    }
}

// The font gets monospaced digits from the start, as in setFont, which compares against a font
// already converted this way.
NumberScrollLayer::NumberScrollLayer(std::shared_ptr<NumberScrollLayerImageCache> imageCache)
    : imageCache_(std::move(imageCache)), _font(Font::systemFont(12).withMonospacedDigits()) {}

std::shared_ptr<NumberScrollLayer> NumberScrollLayer::make() {
    return std::shared_ptr<NumberScrollLayer>(new NumberScrollLayer(DefaultImageCache::shared()));
}

std::shared_ptr<NumberScrollLayer>
NumberScrollLayer::make(std::shared_ptr<NumberScrollLayerImageCache> imageCache) {
    return std::shared_ptr<NumberScrollLayer>(new NumberScrollLayer(std::move(imageCache)));
}

std::shared_ptr<NumberScrollLayer> NumberScrollLayer::makeWithLayer(const Layer& other) {
    auto layer = make();
    if (auto source = dynamic_cast<const NumberScrollLayer*>(&other)) {
        layer->imageCache_ = source->imageCache_;
        // Runs while text_ is still empty, so setting the font does not build any sublayers.
        layer->setFont(source->_font, source->_textColor);
        layer->animationCurve_ = source->animationCurve();
        layer->animationDuration_ = source->animationDuration_;
        layer->text_ = source->text_;
    }
    return layer;
}

// MARK: Archiving

void NumberScrollLayer::encode(QVariantMap& archive) const {
    const QString prefix = QStringLiteral("NumberScrollLayer");
    archive.insert(prefix + ".font", QVariantMap{{"family", _font.familyName()},
                                                 {"pointSize", _font.pointSize()},
                                                 {"systemInterface", _font.isSystemInterfaceFont()}});
    archive.insert(prefix + ".textColor", _textColor);
    archive.insert(prefix + ".text", text_);
    // The accessor creates the default curve if none was set, so four numbers are written in
    // either case.
    const auto& curve = animationCurve();
    archive.insert(prefix + ".animationCurve",
                   QVariantList{curve.c1x(), curve.c1y(), curve.c2x(), curve.c2y()});
    archive.insert(prefix + ".animationDuration", animationDuration_);
}

// All or nothing: a missing entry, a value of another type or a curve without exactly four numbers
// gives null. Only "systemInterface" may be absent, and then counts as false.
std::shared_ptr<NumberScrollLayer> NumberScrollLayer::decode(const QVariantMap& archive) {
    const QString prefix = QStringLiteral("NumberScrollLayer");
    auto get = [&](const char* suffix, QMetaType::Type type) -> std::optional<QVariant> {
        auto it = archive.find(prefix + suffix);
        if (it == archive.end() || it->typeId() != type)
            return std::nullopt;
        return *it;
    };
    auto fontValue = get(".font", QMetaType::QVariantMap);
    auto color = get(".textColor", QMetaType::QColor);
    auto text = get(".text", QMetaType::QString);
    auto curve = get(".animationCurve", QMetaType::QVariantList);
    auto duration = get(".animationDuration", QMetaType::Double);
    if (!fontValue || !color || !text || !curve || !duration)
        return nullptr;
    const auto fontMap = fontValue->toMap();
    const auto points = curve->toList();
    if (points.size() != 4 || !fontMap.contains("family") || !fontMap.contains("pointSize"))
        return nullptr;
    const double size = fontMap.value("pointSize").toDouble();
    // The stored size is applied through withPointSize, whose empty result rejects the archive.
    std::optional<Font> font = fontMap.value("systemInterface").toBool()
                                   ? Font::systemFont(12).withPointSize(size)
                                   : Font(fontMap.value("family").toString(), 12).withPointSize(size);
    if (!font)
        return nullptr;
    auto layer = make();
    layer->setFont(*font, color->value<QColor>());
    layer->text_ = text->toString();
    layer->animationCurve_ = TimingFunction(points[0].toDouble(), points[1].toDouble(), points[2].toDouble(),
                                            points[3].toDouble());
    layer->animationDuration_ = duration->toDouble();
    return layer;
}

// MARK: Properties

void NumberScrollLayer::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // The text is shown at rest, without rolling. Layout comes first because showCurrentDigits
    // works on the sublayers it leaves behind.
    Transaction::withoutActions([this] {
        layoutCharacters();
        showCurrentDigits();
    });
}

// Throws the sublayers away first, because layoutCharacters would otherwise reuse those with
// matching characters along with their old images and sizes.
void NumberScrollLayer::fullRebuild() {
    Transaction::withoutActions([this] {
        for (auto& layer : contentLayers_)
            layer->removeFromSuperlayer();
        contentLayers_.clear();
        layoutCharacters();
        showCurrentDigits();
    });
}

void NumberScrollLayer::setFont(const Font& font) {
    // The comparison is made after the conversion, so passing the same font without monospaced
    // digits does not cause a rebuild.
    Font monospaced = font.withMonospacedDigits();
    if (monospaced == _font)
        return;
    invalidateImages();
    _font = std::move(monospaced);
    if (!text_.isEmpty())
        fullRebuild();
}

void NumberScrollLayer::setFont(const Font& font, const QColor& color) {
    _textColor = color;
    setFont(font);
}

void NumberScrollLayer::setFontSize(double size) {
    auto resized = _font.withPointSize(size);
    if (!resized)
        return;
    setFont(*resized, _textColor);
}

void NumberScrollLayer::setTextColor(const QColor& color) {
    if (color == _textColor)
        return;
    invalidateImages();
    _textColor = color;
    if (!text_.isEmpty())
        refreshContents();
}

void NumberScrollLayer::setNumericKerning(double kerning) {
    if (kerning == _numericKerning)
        return;
    invalidateImages();
    _numericKerning = kerning;
    if (!text_.isEmpty())
        fullRebuild();
}

void NumberScrollLayer::setAlphaKerning(double kerning) {
    if (kerning == _alphaKerning)
        return;
    invalidateImages();
    _alphaKerning = kerning;
    if (!text_.isEmpty())
        fullRebuild();
}

void NumberScrollLayer::setKerning(double numeric, double alpha) {
    // Compared before the assignments and handled once, so changing both values costs a single
    // rebuild.
    const bool changed = numeric != _numericKerning || alpha != _alphaKerning;
    _numericKerning = numeric;
    _alphaKerning = alpha;
    if (!changed)
        return;
    invalidateImages();
    if (!text_.isEmpty())
        fullRebuild();
}

void NumberScrollLayer::setImageCache(std::shared_ptr<NumberScrollLayerImageCache> cache) {
    // The held boxes came from the old cache and are given back before it is replaced. Sublayers
    // keep their current images; the new cache is asked when an image is next needed.
    invalidateImages();
    imageCache_ = std::move(cache);
}

void NumberScrollLayer::setBackgroundColor(std::optional<QColor> color) {
    // This has to be a copy, since backgroundColor() returns a reference to the value the next
    // line overwrites. The new colour must be stored before refreshContents, which reads it
    // through glyphBackground.
    const auto old = backgroundColor();
    Layer::setBackgroundColor(color);
    if (old == color)
        return;
    invalidateImages();
    refreshContents();
}

const TimingFunction& NumberScrollLayer::animationCurve() const {
    if (!animationCurve_)
        animationCurve_ = TimingFunction(0, 0, 0.1, 1.0);
    return *animationCurve_;
}

void NumberScrollLayer::evictSharedImageCache() {
    DefaultImageCache::shared()->evict();
}

// MARK: Layout

QStringList NumberScrollLayer::characters() const {
    QStringList result;
    // Splitting at grapheme boundaries keeps a surrogate pair or a letter with combining marks in
    // one piece.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.push_back(text_.mid(start, end - start));
        start = end;
    }
    return result;
}

// Only ASCII digits count, matching what the strip holds; digits of other scripts are shown as
// ordinary characters.
bool NumberScrollLayer::isDigit(const QString& character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

// A colon is centred between two digits, or between a digit and an uppercase letter on either
// side: "12:30" and "A:5" qualify, "A:B" and "5:a" do not. A colon at either end of the text does
// not qualify.
bool NumberScrollLayer::shouldCenterColon(int index, const QStringList& characters) {
    if (index <= 0 || index >= characters.size() - 1 || characters[index] != QStringLiteral(":"))
        return false;
    const QString& previous = characters[index - 1];
    const QString& next = characters[index + 1];
    // The second test rules out characters without case, such as punctuation, which equal their
    // own uppercase form.
    auto upper = [](const QString& c) { return c == c.toUpper() && c != c.toLower(); };
    const bool pd = isDigit(previous), nd = isDigit(next);
    return (pd && nd) || (pd && upper(next)) || (nd && upper(previous));
}

// The cell is one digit high and clips, while its only child is the whole strip. Moving the cell's
// bounds origin then slides the strip behind that window.
std::shared_ptr<Layer> NumberScrollLayer::makeDigitCell(double x) {
    const QSizeF cell = digitCellSize();
    const auto& strip = digitsImage();
    auto cellLayer = Layer::make();
    cellLayer->setFrame(QRectF(QPointF(x, 0), cell));
    cellLayer->setMasksToBounds(true);
    cellLayer->setValue(kMyContents, kDigits);
    auto stripLayer = Layer::make();
    stripLayer->setFrame(QRectF(QPointF(0, 0), strip->size()));
    stripLayer->setMasksToBounds(true);
    stripLayer->setContents(strip);
    cellLayer->addSublayer(stripLayer);
    return cellLayer;
}

std::shared_ptr<Layer> NumberScrollLayer::makeCharacterLayer(const QString& character, bool centerColon,
                                                             double x) {
    auto image = characterImage(character, centerColon ? _font.withVerticallyCenteredColon() : _font);
    auto layer = Layer::make();
    layer->setContents(image);
    // Both tags are needed for reuse: the same colon, centred and not centred, has different
    // images.
    layer->setValue(kMyContents, character);
    layer->setValue(kCenteredColon, centerColon);
    layer->setFrame(QRectF(QPointF(x, 0), image->size()));
    return layer;
}

// Compares each character with the sublayer at the same index and keeps it if its tags match,
// otherwise replaces it. A digit cell fits any digit, so going from "19" to "20" keeps both cells.
// Replacements are appended to sublayers(), so the order on screen is that of contentLayers_.
void NumberScrollLayer::layoutCharacters() {
    // Called for its effect of building the strip image, not for the size.
    digitCellSize();
    const QStringList chars = characters();
    double x = 0, width = 0, height = 0;
    std::vector<std::shared_ptr<Layer>> layers;
    for (int i = 0; i < chars.size(); ++i) {
        const QString& c = chars[i];
        std::shared_ptr<Layer> old =
            i < static_cast<int>(contentLayers_.size()) ? contentLayers_[i] : nullptr;
        std::shared_ptr<Layer> layer;
        double kerning = 0;
        if (!isDigit(c)) {
            const bool flag = shouldCenterColon(i, chars);
            const QVariant contents = old ? old->value(kMyContents) : QVariant();
            const QVariant centred = old ? old->value(kCenteredColon) : QVariant();
            // Without an old sublayer, or without the tag, the value is an invalid QVariant and
            // the type test fails.
            if (old && contents.typeId() == QMetaType::QString && contents.toString() == c &&
                centred.typeId() == QMetaType::Bool && centred.toBool() == flag) {
                layer = old;
            } else {
                if (old)
                    old->removeFromSuperlayer();
                layer = makeCharacterLayer(c, flag, x);
                addSublayer(layer);
            }
            kerning = _alphaKerning;
        } else {
            const QVariant contents = old ? old->value(kMyContents) : QVariant();
            if (old && contents.typeId() == QMetaType::QString && contents.toString() == kDigits) {
                layer = old;
            } else {
                if (old)
                    old->removeFromSuperlayer();
                layer = makeDigitCell(x);
                addSublayer(layer);
            }
            kerning = _numericKerning;
        }
        if (layer == old) {
            // A roll still under way is stopped as unfinished, so it does not go on over the new
            // text. setFrame keeps the bounds origin, so the old digit stays in view until
            // showCurrentDigits runs.
            layer->removeAllAnimations();
            layer->setFrame(QRectF(QPointF(x, 0), layer->frame().size()));
        }
        layers.push_back(layer);
        const QSizeF size = layer->bounds().size();
        // With cells 10 wide and a kerning of 2, the second character starts at x = 12.
        x += size.width() + kerning;
        width += size.width();
        height = std::max(height, size.height());
    }
    // When the text got shorter, the sublayers past its end are detached; going from five
    // characters to three removes indexes 3 and 4.
    for (std::size_t i = chars.size(); i < contentLayers_.size(); ++i)
        contentLayers_[i]->removeFromSuperlayer();
    contentLayers_ = std::move(layers);
    boundingSize_ = QSizeF(width, height);
}

void NumberScrollLayer::showCurrentDigits() {
    const QStringList chars = characters();
    const double cellHeight = digitCellSize().height();
    for (int i = 0; i < chars.size() && i < static_cast<int>(contentLayers_.size()); ++i) {
        if (!isDigit(chars[i]))
            continue;
        auto& cell = contentLayers_[i];
        const int digit = chars[i][0].unicode() - u'0';
        // Places the window in the first copy of the digits: with cells 20 high, digit 7 sits at y
        // = 140.
        cell->setBounds(QRectF(QPointF(0, digit * cellHeight), cell->bounds().size()));
    }
}

// Swaps images while keeping sublayers and positions, which is enough when glyph sizes are
// unchanged. If the sublayers do not match the text in number, a layout is made instead.
void NumberScrollLayer::refreshContents() {
    const QStringList chars = characters();
    if (contentLayers_.size() != static_cast<std::size_t>(chars.size())) {
        layoutCharacters();
        showCurrentDigits();
        return;
    }
    if (text_.isEmpty())
        return;
    for (int i = 0; i < chars.size(); ++i) {
        auto& layer = contentLayers_[i];
        if (isDigit(chars[i])) {
            if (!layer->sublayers().empty())
                layer->sublayers().front()->setContents(digitsImage());
        } else {
            const bool flag = shouldCenterColon(i, chars);
            layer->setContents(characterImage(chars[i], flag ? _font.withVerticallyCenteredColon() : _font));
        }
    }
}

// Gives the boxes back to the cache and forgets the strip, so the next request makes or looks up
// images with the current font and colours. Sublayers hold their own references and go on showing
// the old images until they are refreshed or rebuilt.
void NumberScrollLayer::invalidateImages() {
    for (auto& box : _cachedCharacterImageBoxes)
        box->relinquish();
    _cachedCharacterImageBoxes.clear();
    if (_cachedDigitsImageBox) {
        _cachedDigitsImageBox->relinquish();
        _cachedDigitsImageBox.reset();
    }
    _digitsImage.reset();
}

// MARK: Animation

void NumberScrollLayer::animateDigits(std::function<void()> completion) {
    const double duration = animationDuration_;
    // With no duration the cells stay where they are.
    if (duration == 0)
        return;
    // The first character runs for two steps and each later one for a step more, so the last ends
    // exactly at the duration. Three characters in 1 second give a step of 0.25 and times of 0.5,
    // 0.75 and 1.0. Characters that are not digits use up their step too.
    const double step = duration / (static_cast<double>(contentLayers_.size()) + 1);
    const QStringList chars = characters();
    const QSizeF cell = digitCellSize();
    const double stripHeight = digitsImage()->size().height();
    Transaction::begin();
    Transaction::setDisableActions(true);
    if (completion)
        Transaction::setCompletionBlock(std::move(completion));
    double running = 2 * step;
    for (int k = 0; k < chars.size(); ++k, running += step) {
        if (!isDigit(chars[k]) || k >= static_cast<int>(contentLayers_.size()))
            continue;
        auto& layer = contentLayers_[k];
        // `a` is the digit in the first copy and `b` the same digit in the second, half a strip
        // further down. For digit 3 with cells 20 high and a strip of 400 they are 60 and 260, so
        // a roll passes ten digits and ends on the one it started from.
        const double a = (chars[k][0].unicode() - u'0') * cell.height();
        const double b = a + stripHeight / 2;
        const bool up = animationDirection_ == AnimationDirection::up;
        // The end position becomes the stored bounds, so the cell stays there once the animation
        // is gone. Rolling up goes from `a` to `b`, which moves the digits upwards through the
        // window; rolling down is the reverse.
        layer->setBounds(QRectF(QPointF(0, up ? b : a), layer->bounds().size()));
        auto animation = BasicAnimation::make("bounds.origin.y");
        animation->setFromValue(up ? a : b);
        animation->setTimingFunction(animationCurve());
        animation->setDuration(running);
        // The fixed key makes a new roll replace one still running in this cell.
        layer->addAnimation(animation, "scroll");
    }
    // Seals the group. If the text had no digits, nothing has entered it and the completion block
    // runs here at once.
    Transaction::commit();
}

} // namespace CoreUI
