/*
 * Checks that a GradientView passes its colours, points and corner radius on to its gradient
 * layer. Setters only record the new value and mark the view for layout; the layer receives it
 * when the event loop runs the layout pass or when layoutIfNeeded() is called. Tests therefore
 * process events before they read the layer or its pixels. Resizing is the exception, as it
 * reaches the layer at once.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Core/UI/GradientView/GradientView.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;
using CoreUITest::isReddish;
using CoreUITest::isYellowish;

TEST(GradientView, DefaultsDrawRedLeftToYellowRight) {
    CoreUITest::application();
    GradientView view(QRect(0, 0, 100, 40));
    EXPECT_EQ(view.topColor(), QColor(Qt::red));
    EXPECT_EQ(view.bottomColor(), QColor(Qt::yellow));
    QCoreApplication::processEvents(); // the layout pass
    EXPECT_FALSE(view.needsLayout());
    EXPECT_EQ(view.gradientLayer()->colors(), (std::vector<QColor>{Qt::red, Qt::yellow}));
    EXPECT_EQ(view.gradientLayer()->shadowOpacity(), 1.0);
    const QImage shot = view.grab().toImage();
    // Samples sit one pixel inside the edges, where the blend is still close to the end colours.
    EXPECT_TRUE(isReddish(shot.pixel(1, 20)));
    EXPECT_TRUE(isYellowish(shot.pixel(98, 20)));
    // Horizontal: top and bottom of one column match.
    EXPECT_EQ(shot.pixel(50, 1), shot.pixel(50, 38));
}

TEST(GradientView, PointChangesApplyAtTheNextLayout) {
    CoreUITest::application();
    GradientView view(QRect(0, 0, 40, 100));
    QCoreApplication::processEvents();
    view.setStartPointX(0.5);
    view.setStartPointY(0);
    view.setEndPointX(0.5);
    view.setEndPointY(1);
    EXPECT_TRUE(view.needsLayout());
    // The default start point, the middle of the left edge, stays in force until the layout pass.
    EXPECT_EQ(view.gradientLayer()->startPoint(), QPointF(0, 0.5)); // not yet
    QCoreApplication::processEvents();
    EXPECT_EQ(view.gradientLayer()->startPoint(), QPointF(0.5, 0));
    EXPECT_EQ(view.gradientLayer()->endPoint(), QPointF(0.5, 1));
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(isReddish(shot.pixel(20, 1)));
    EXPECT_TRUE(isYellowish(shot.pixel(20, 98)));
    // With a vertical gradient, two pixels of one row must match.
    EXPECT_EQ(shot.pixel(1, 50), shot.pixel(38, 50));
}

TEST(GradientView, PropertiesCanBeSetByName) {
    CoreUITest::application();
    GradientView view(QRect(0, 0, 50, 50));
    // setProperty() returns true only for a declared property, so a renamed or removed one fails
    // here.
    EXPECT_TRUE(view.setProperty("topColor", QColor(Qt::blue)));
    EXPECT_TRUE(view.setProperty("endPointY", 0.25));
    EXPECT_EQ(view.topColor(), QColor(Qt::blue));
    EXPECT_EQ(view.endPointY(), 0.25);
    view.layoutIfNeeded();
    EXPECT_EQ(view.gradientLayer()->colors().front(), QColor(Qt::blue));
}

TEST(GradientView, ResizingResizesTheGradientAtOnce) {
    CoreUITest::application();
    GradientView view(QRect(0, 0, 30, 30));
    view.setFrame(QRect(0, 0, 120, 60));
    EXPECT_EQ(view.gradientLayer()->frame(), QRectF(0, 0, 120, 60));
    // The new frame must not start an implicit animation, or the gradient would trail behind the
    // view.
    EXPECT_TRUE(view.gradientLayer()->animationKeys().empty());
    EXPECT_EQ(view.frame(), QRect(0, 0, 120, 60));
}

TEST(GradientView, CornerRadiusOfTheViewLayerRoundsTheGradient) {
    CoreUITest::application();
    GradientView view(QRect(0, 0, 60, 60));
    QCoreApplication::processEvents();
    // Changing the layer's radius does not schedule a layout by itself, so the gradient keeps 0
    // until setNeedsLayout() is called.
    view.layer()->setCornerRadius(8);
    EXPECT_EQ(view.gradientLayer()->cornerRadius(), 0);
    view.setNeedsLayout();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.gradientLayer()->cornerRadius(), 8);
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view.layer()->render(painter, 0, 1.0);
    }
    // The 8-unit rounding cuts the corner pixel away, while the centre stays opaque.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 255);
}
