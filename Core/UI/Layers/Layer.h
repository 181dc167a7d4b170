#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QVariant>

#include "Core/UI/Layers/Animation.h"
#include "Core/UI/Layers/LayerContents.h"
#include "Core/UI/Layers/Transaction.h"

namespace CoreUI {

class Layer;

// Told when a layer of its tree changed and has to be painted again.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void layerNeedsDisplay(Layer& layer) = 0;
};

// A node of a retained drawing tree, painted by the widget that hosts its root.
// Geometry runs top-down. `frame` is the rectangle in the superlayer; `bounds`
// is the layer's own coordinate space: its origin is the point of the layer's
// space shown at its top-left corner, so moving it scrolls the sublayers.
// Contents and background fill the layer's rectangle. Layers live in
// shared_ptr and are used from the interface thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    QRectF frame() const { return QRectF(position_, bounds_.size()); }
    virtual void setFrame(const QRectF& frame);
    QRectF bounds() const { return bounds_; }
    void setBounds(const QRectF& bounds);

    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    const std::shared_ptr<const LayerContents>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const LayerContents> contents);

    const std::optional<QColor>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<QColor> color);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; }

    // MARK: Tree
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    // Moves `layer` from its old superlayer to the end of this one's sublayers.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();

    // Key-value pairs any code can attach to a layer.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, QVariant value);

    // MARK: Animations
    // Adds `animation` under `key` (replacing and stopping one already there)
    // and starts it now on the animation clock. Animations with an empty key
    // get a key of their own.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    std::shared_ptr<Animation> animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

    // The bounds as shown at `now` (seconds on the animation clock).
    QRectF presentationBounds(double now) const;

    // MARK: Display
    // The host of the tree; only the root's delegate is asked.
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }
    LayerDelegate* delegate() const { return delegate_; }
    void setNeedsDisplay();

    // Paints the layer and its sublayers with the painter's origin at the
    // layer's frame origin in the superlayer's space.
    void render(QPainter& painter, double now, qreal scale) const;

    // Ends animations whose time is up (called by the animation driver).
    void finishAnimationsDue(double now);
    bool hasAnimations() const { return !animations_.empty(); }

protected:
    Layer() = default;
    // Draws what the layer shows itself into `rect` (the layer's rectangle).
    virtual void drawContents(QPainter& painter, const QRectF& rect, qreal scale) const;

private:
    struct Running {
        std::shared_ptr<Animation> animation;
        double beginTime = 0;
        std::shared_ptr<Transaction::CompletionGroup> group;
    };
    static void stop(Running& running, bool finished);

    QPointF position_;
    QRectF bounds_;
    bool masksToBounds_ = false;
    std::shared_ptr<const LayerContents> contents_;
    std::optional<QColor> backgroundColor_;
    double cornerRadius_ = 0;
    double shadowOpacity_ = 0;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    std::map<QString, QVariant> values_;
    std::map<std::string, Running> animations_;
    LayerDelegate* delegate_ = nullptr;
    unsigned anonymousKeys_ = 0;
};

} // namespace CoreUI
