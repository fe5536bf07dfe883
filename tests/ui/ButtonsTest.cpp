/*
 * Drives the buttons with simulated mouse and touch input and checks how often they act and which
 * fill they show. Each test builds a Host, puts its widgets inside that window and counts `tapped`
 * signals in a local variable. Touch points are given in window coordinates, mouse points mostly
 * in the button's own. Effects that need the event loop are awaited with pumpUntil, while pumpFor
 * gives an unwanted effect time to appear.
 */
#include "TestSupport.h"
#include "ui/AppStyle.h"
#include "ui/TapButton.h"
#include "ui/ToolButton.h"

#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Widgets made with plain new belong to `window` through their parent and are deleted with it when
// the test's Host goes.
struct Host {
    QWidget window;
    Host()
    {
        window.resize(300, 200);
        window.show();
    }
};

QPointingDevice *touchScreen()
{
    // Made once and reused, so a press and its release come from the same device and form one
    // touch.
    static QPointingDevice *dev = QTest::createTouchDevice();
    return dev;
}

} // namespace

// One press acts exactly once, whether the button acts on press or on release
// and whether the press comes from a mouse or a finger.
TEST(TapButton, OnePressActsOnceFromMouseOrTouch)
{
    for (auto on : {TTapButton::TapOn::Release, TTapButton::TapOn::Press}) {
        SCOPED_TRACE(on == TTapButton::TapOn::Press ? "press" : "release");
        Host h;
        auto *b = new TTapButton(QStringLiteral("btn"), QStringLiteral("按"), &h.window, on);
        b->setGeometry(10, 10, 100, 60);
        b->show();
        int taps = 0;
        QObject::connect(b, &TTapButton::tapped, [&] { ++taps; });

        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(50, 30));
        // Press mode has counted 1 here and the release must add nothing; release mode goes from 0
        // to 1.
        EXPECT_EQ(taps, on == TTapButton::TapOn::Press ? 1 : 0);
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(50, 30));
        EXPECT_EQ(taps, 1);

        // A finger acts as a tap: on lifting, whatever the mouse mode.
        QTest::touchEvent(&h.window, touchScreen()).press(0, QPoint(60, 40), &h.window);
        // Window point (60, 40) is (50, 30) on the button, whose corner is at (10, 10). The pause
        // lets a wrong action on touch-down show itself.
        testsupport::pumpFor(20);
        EXPECT_EQ(taps, 1);
        QTest::touchEvent(&h.window, touchScreen()).release(0, QPoint(60, 40), &h.window);
        // Waiting for >= 2 ends the wait on a double action too, which the exact check below then
        // reports.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return taps >= 2; }));
        EXPECT_EQ(taps, 2);

        b->click(); // from code
        EXPECT_EQ(taps, 3);
    }
}

TEST(TapButton, ReleaseOutsideDoesNotAct)
{
    Host h;
    auto *b = new TTapButton(QStringLiteral("btn"), QStringLiteral("按"), &h.window);
    b->setGeometry(10, 10, 100, 60);
    b->show();
    int taps = 0;
    QObject::connect(b, &TTapButton::tapped, [&] { ++taps; });
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(50, 30));
    // Still inside the 300x200 window but far outside the 100x60 button. The release goes to the
    // button all the same, so the button has to judge the position itself.
    QTest::mouseMove(b, QPoint(250, 150));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(250, 150));
    EXPECT_EQ(taps, 0);
}

TEST(ToolButton, FillMovesToThePressedColourWhileHeldAndBack)
{
    AppStyle::Apply();
    Host h;
    auto *b = new TToolButton(QStringLiteral("btnCash"), QStringLiteral("现金"),
                              QStringLiteral("Style_ToolButton"), &h.window);
    b->setGeometry(10, 10, 96, 68);
    b->show();
    b->ensurePolished();
    const QColor normal(0xD7, 0xDB, 0xE5), pressed(0xFF, 0x71, 0x40);
    EXPECT_EQ(b->normalColor(), normal);
    EXPECT_EQ(b->pressedColor(), pressed);
    EXPECT_EQ(b->currentFill(), normal);

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(40, 30));
    // The fill is animated, so it reaches the pressed colour only after the event loop has run.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return b->currentFill() == pressed; }));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(40, 30));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return b->currentFill() == normal; }));

    // A chosen state stays pressed after the finger lifts.
    b->SetIsPressed(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return b->currentFill() == pressed; }));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(40, 30));
    // The fill already has the expected colour, so pumpUntil would return at once. Waiting out a
    // whole animation plus 100 ms exposes a fade back.
    testsupport::pumpFor(TToolButton::AnimationMs + 100);
    EXPECT_EQ(b->currentFill(), pressed);
    EXPECT_TRUE(b->property("IsPressed").toBool());
    // Set by name through Qt's property system, which must move the fill just as SetIsPressed
    // does.
    b->setProperty("IsPressed", false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return b->currentFill() == normal; }));
}

// Buttons in a touch-scrolled list (the bill) still act once per tap.
TEST(TapButton, ATapInsideATouchScrolledListActsOnce)
{
    Host h;
    auto *area = new QScrollArea(&h.window);
    area->setGeometry(0, 0, 300, 200);
    auto *content = new QWidget;
    content->resize(280, 600);
    auto *b = new TTapButton(QStringLiteral("btn"), QStringLiteral("+"), content, TTapButton::TapOn::Press);
    b->setGeometry(20, 20, 80, 50);
    area->setWidget(content);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    area->show();
    int taps = 0;
    QObject::connect(b, &TTapButton::tapped, [&] { ++taps; });
    // Comes after setWidget, because mapTo needs the window to be an ancestor of the button.
    const QPoint at = b->mapTo(&h.window, QPoint(40, 25));
    QTest::touchEvent(&h.window, touchScreen()).press(0, at, &h.window);
    QTest::touchEvent(&h.window, touchScreen()).release(0, at, &h.window);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return taps > 0; }));
    testsupport::pumpFor(100); // a second action would come from the same events
    EXPECT_EQ(taps, 1);
    // Sent to the native window rather than the button, so Qt itself finds the widget under the
    // point.
    QTest::mouseClick(h.window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(taps, 2);
}

TEST(TouchScroll, AFingerDragScrollsTheListWithoutTappingTheButtonItStartsOn)
{
    Host h;
    auto *area = new QScrollArea(&h.window);
    area->setGeometry(0, 0, 300, 200);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->resize(280, 800);
    auto *b = new TTapButton(QStringLiteral("btn"), QStringLiteral("+"), content);
    b->setGeometry(0, 100, 280, 80);
    area->setWidget(content);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    area->show();
    int taps = 0;
    QObject::connect(b, &TTapButton::tapped, [&] { ++taps; });

    QPoint p(140, 150);
    QTest::touchEvent(&h.window, touchScreen()).press(0, p, &h.window);
    // Twelve steps of 10 pixels take the finger from y 150 to 30, with pauses so the scroller sees
    // movement over time.
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(15);
        p.ry() -= 10;
        QTest::touchEvent(&h.window, touchScreen()).move(0, p, &h.window);
    }
    QTest::touchEvent(&h.window, touchScreen()).release(0, p, &h.window);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return area->verticalScrollBar()->value() > 50; }))
        << area->verticalScrollBar()->value();
    // The list follows the finger, so the button may still lie under it on release; the drag
    // itself must cancel the tap.
    EXPECT_EQ(taps, 0);
}
