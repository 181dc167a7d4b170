/*
 * Keeps a tree of layers and paints it from the root down, sampling bounds animations at paint
 * time. The geometry and appearance setters here store a value and call setNeedsDisplay, which
 * climbs to the root and tells its delegate. Running animations sit in a map beside the stored
 * values: presentationBounds combines the two without changing the stored bounds, and
 * finishAnimationsDue drops animations whose time is up. Animations are taken out of the map
 * before stop is called, because stop runs delegate and completion code that may call back into
 * the layer.
 */
#include "Core/UI/Layers/Layer.h"

#include <algorithm>

#include <QPainterPath>

#include "Core/UI/Layers/AnimationDriver.h"

namespace CoreUI {

std::shared_ptr<Layer> Layer::make() {
    return std::shared_ptr<Layer>(new Layer());
}

// Sublayers can outlive this layer through other shared pointers, so their raw back pointers are
// cleared first. Animations still running are stopped as unfinished, which also lets their
// transaction groups count down.
Layer::~Layer() {
    for (auto& sub : sublayers_)
        sub->superlayer_ = nullptr;
    auto animations = std::move(animations_);
    animations_.clear();
    for (auto& [key, running] : animations)
        stop(running, false);
}

// Only the size of the bounds changes; the bounds origin, and with it the scroll position of the
// sublayers, is kept.
void Layer::setFrame(const QRectF& frame) {
    position_ = frame.topLeft();
    bounds_.setSize(frame.size());
    setNeedsDisplay();
}

void Layer::setBounds(const QRectF& bounds) {
    bounds_ = bounds;
    setNeedsDisplay();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    setNeedsDisplay();
}

void Layer::setContents(std::shared_ptr<const LayerContents> contents) {
    contents_ = std::move(contents);
    setNeedsDisplay();
}

void Layer::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay();
}

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    if (!layer || layer.get() == this)
        return;
    // The argument may refer to an element of the old parent's sublayer vector, which
    // removeFromSuperlayer erases. The copy keeps both the pointer and the layer valid until it is
    // pushed here.
    auto keep = layer;
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(keep));
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (parent == nullptr)
        return;
    superlayer_ = nullptr;
    auto& siblings = parent->sublayers_;
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; });
    if (it != siblings.end()) {
        auto keep = *it; // the erase must not destroy us mid-call
        siblings.erase(it);
        // The parent is notified because this layer is already detached, so its own walk to the
        // root would end at itself.
        parent->setNeedsDisplay();
    }
}

// An unknown key gives an invalid QVariant, which callers can tell apart by its type.
QVariant Layer::value(const QString& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
}

void Layer::setValue(const QString& key, QVariant value) {
    values_[key] = std::move(value);
}

// The delegate hears of the stop before the group is left, so a completion block fired by the last
// leave runs after animationDidStop.
void Layer::stop(Running& running, bool finished) {
    if (auto delegate = running.animation->delegate())
        delegate->animationDidStop(*running.animation, finished);
    if (running.group)
        running.group->leave();
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation)
        return;
    // The first two anonymous animations become "animation-1" and "animation-2", so they run side
    // by side instead of replacing each other.
    const std::string name = key.empty() ? "animation-" + std::to_string(++anonymousKeys_) : key;
    Running running{animation, AnimationDriver::shared().now(), Transaction::currentGroup()};
    if (running.group)
        running.group->enter();
    auto old = animations_.find(name);
    std::optional<Running> replaced;
    if (old != animations_.end()) {
        replaced = std::move(old->second);
        // The old entry has to go first, since emplace does not overwrite an existing key. It is
        // stopped only once the new one is in place, so callbacks already see the new animation.
        animations_.erase(old);
    }
    animations_.emplace(name, std::move(running));
    if (replaced)
        stop(*replaced, false);
    if (auto delegate = animation->delegate())
        delegate->animationDidStart(*animation);
    AnimationDriver::shared().layerStartedAnimating(*this);
    setNeedsDisplay();
}

std::shared_ptr<Animation> Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, running] : animations_)
        keys.push_back(key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end())
        return;
    Running running = std::move(it->second);
    animations_.erase(it);
    stop(running, false);
    setNeedsDisplay();
}

void Layer::removeAllAnimations() {
    if (animations_.empty())
        return;
    auto animations = std::move(animations_);
    animations_.clear();
    for (auto& [key, running] : animations)
        stop(running, false);
    setNeedsDisplay();
}

// An animation begun at 10.0 with duration 0.5 is due from 10.5 on. Due ones are collected first
// and stopped after the loop, so callbacks that add or remove animations cannot invalidate the
// iterator.
void Layer::finishAnimationsDue(double now) {
    std::vector<Running> due;
    for (auto it = animations_.begin(); it != animations_.end();) {
        if (now >= it->second.beginTime + it->second.animation->duration()) {
            due.push_back(std::move(it->second));
            it = animations_.erase(it);
        } else {
            ++it;
        }
    }
    // A callback may release the last outside reference to this layer; this one holds it until the
    // loop ends.
    auto keepAlive = shared_from_this();
    for (auto& running : due)
        stop(running, true);
}

QRectF Layer::presentationBounds(double now) const {
    QRectF shown = bounds_;
    for (const auto& [key, running] : animations_) {
        auto basic = std::dynamic_pointer_cast<BasicAnimation>(running.animation);
        if (!basic)
            continue;
        // A begin time later than `now` counts as zero elapsed time.
        const double elapsed = std::max(0.0, now - running.beginTime);
        if (basic->keyPath() == "bounds.origin.y")
            shown.moveTop(basic->valueAt(elapsed, bounds_.top()));
        else if (basic->keyPath() == "bounds.origin.x")
            shown.moveLeft(basic->valueAt(elapsed, bounds_.left()));
    }
    return shown;
}

// In a tree whose root has no delegate the request is dropped.
void Layer::setNeedsDisplay() {
    Layer* root = this;
    while (root->superlayer_ != nullptr)
        root = root->superlayer_;
    if (root->delegate_ != nullptr)
        root->delegate_->layerNeedsDisplay(*this);
}

void Layer::drawContents(QPainter& painter, const QRectF& rect, qreal scale) const {
    if (contents_)
        contents_->draw(painter, rect, scale);
}

void Layer::render(QPainter& painter, double now, qreal scale) const {
    const QRectF shown = presentationBounds(now);
    const QRectF rect(QPointF(0, 0), shown.size());
    painter.save();
    painter.translate(position_);
    if (masksToBounds_) {
        if (cornerRadius_ > 0) {
            QPainterPath path;
            path.addRoundedRect(rect, cornerRadius_, cornerRadius_);
            // Intersecting keeps the clips of the layers above in force; restore at the end lifts
            // this one for the next sibling.
            painter.setClipPath(path, Qt::IntersectClip);
        } else {
            painter.setClipRect(rect, Qt::IntersectClip);
        }
    }
    if (backgroundColor_) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(rect, cornerRadius_, cornerRadius_);
        painter.fillPath(path, *backgroundColor_);
    }
    drawContents(painter, rect, scale);
    // Shifting after drawContents scrolls the sublayers but not the background or contents. With a
    // shown origin of y = 40, a sublayer at y = 40 lands on the top edge.
    painter.translate(-shown.topLeft());
    for (const auto& sub : sublayers_)
        sub->render(painter, now, scale);
    painter.restore();
}

} // namespace CoreUI
