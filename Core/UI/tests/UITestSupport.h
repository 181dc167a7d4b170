/*
 * Supplies the UI tests with one offscreen Qt application, a hand-driven animation clock and two
 * rough pixel colour checks. The application is built on first use and then shared. The clock
 * object replaces the clock of the shared animation driver for as long as it lives, so lifetimes
 * of two such objects must not overlap.
 */
#pragma once

#include <memory>

#include <QApplication>
#include <QImage>

#include "Core/UI/Layers/AnimationDriver.h"
#include "Platform/Dispatch/Clock.h"

namespace CoreUITest {

// One offscreen application for the whole test program.
inline QApplication& application() {
    // QApplication keeps referring to argc and argv after construction, so both need static
    // storage.
    static int argc = 1;
    static char name[] = "CoreUITests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt picks its platform plugin during construction, so the variable has to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Gives the animation driver a manual clock for the lifetime of the object.
class ManualAnimationClock {
public:
    ManualAnimationClock() : clock_(std::make_shared<Platform::ManualClock>()) {
        CoreUI::AnimationDriver::shared().setClock(clock_);
    }
    ~ManualAnimationClock() { CoreUI::AnimationDriver::shared().setClock(nullptr); }
    void advance(double seconds) {
        clock_->advance(
            std::chrono::duration_cast<Platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
    const std::shared_ptr<Platform::ManualClock>& clock() const { return clock_; }

private:
    std::shared_ptr<Platform::ManualClock> clock_;
};

inline bool isReddish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}
inline bool isYellowish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80;
}

} // namespace CoreUITest
