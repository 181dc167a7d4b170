#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/UI/Layers/TimingFunction.h"

namespace CoreUI {

class Animation;

// Told when an animation added to a layer starts and when it stops
// (finished false when it was removed or replaced before its end).
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation&) {}
    virtual void animationDidStop(Animation&, bool /*finished*/) {}
};

// An animation of a layer property. It keeps its delegate strongly.
class Animation : public std::enable_shared_from_this<Animation> {
public:
    virtual ~Animation() = default;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

    const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<TimingFunction> function) { timingFunction_ = std::move(function); }

    const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    Animation() = default;

private:
    double duration_ = 0.25;
    std::optional<TimingFunction> timingFunction_;
    std::shared_ptr<AnimationDelegate> delegate_;
};

// Animates one numeric key path ("bounds.origin.x", "bounds.origin.y") from
// `fromValue` (or the current value) to `toValue` (or the layer's value).
class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> make(std::string keyPath);

    const std::string& keyPath() const { return keyPath_; }
    const std::optional<double>& fromValue() const { return fromValue_; }
    void setFromValue(std::optional<double> value) { fromValue_ = value; }
    const std::optional<double>& toValue() const { return toValue_; }
    void setToValue(std::optional<double> value) { toValue_ = value; }

    // The value at `elapsed` seconds, given the layer's own value.
    double valueAt(double elapsed, double modelValue) const;

private:
    explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

    std::string keyPath_;
    std::optional<double> fromValue_;
    std::optional<double> toValue_;
};

} // namespace CoreUI
