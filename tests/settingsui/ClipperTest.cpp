#include "../ui/WidgetTest.h"
#include "settingsui/ClipperGeometry.h"
#include "settingsui/FamClipper.h"
#include "ui/Screenshot.h"

#include <QTest>
#include <limits>

namespace {

using namespace ClipperGeometry;

struct SelectionCase {
    const char *name;
    TRectF clip;
    QRectF expect; // at scale 0.5 in a 1280x960 frame (640x480 view units)
};

class SelectionFor_ : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionFor_, ClipRectangleBecomesASelectionInsideThePicture)
{
    const SelectionCase &c = GetParam();
    EXPECT_EQ(SelectionFor(QSizeF(1280, 960), c.clip, 0.5), c.expect);
}

const float Huge = std::numeric_limits<float>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionFor_,
    ::testing::Values(SelectionCase{"Inside", {100, 200, 900, 800}, QRectF(50, 100, 400, 300)},
                      SelectionCase{"EmptyIsWhole", {0, 0, 0, 0}, QRectF(0, 0, 640, 480)},
                      SelectionCase{"ReversedIsWhole", {900, 800, 100, 200}, QRectF(0, 0, 640, 480)},
                      SelectionCase{"NegativeEdgesAreCut", {-50, -10, 400, 300}, QRectF(0, 0, 200, 150)},
                      SelectionCase{"HugeEdgesAreCut", {640, 480, Huge, Huge}, QRectF(320, 240, 320, 240)},
                      SelectionCase{"WhollyOutsideIsWhole", {2000, 2000, 3000, 3000}, QRectF(0, 0, 640, 480)},
                      SelectionCase{"NotANumberIsWhole",
                                    {std::numeric_limits<float>::quiet_NaN(), 0, 640, 480},
                                    QRectF(0, 0, 640, 480)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipperGeometry, VeilsFrameTheSelection)
{
    EXPECT_EQ(VeilsFor(QSizeF(640, 480), QRectF(50, 100, 400, 300)), (TVeils{100, 80, 50, 190}));
    EXPECT_EQ(VeilsFor(QSizeF(640, 480), QRectF(0, 0, 640, 480)), (TVeils{0, 0, 0, 0}));
}

TEST(ClipperGeometry, SelectionGoesBackToCameraPixelsUnrounded)
{
    const TRectF r = ClipFor(QRectF(50.25, 100, 400, 300.5), 0.5);
    EXPECT_EQ(r, (TRectF{100.5f, 200, 900.5f, 801}));
    EXPECT_EQ(SizeText(r), QStringLiteral("800 * 601"));
    EXPECT_EQ(SizeText(TRectF{}), QStringLiteral("0 * 0"));
}

TEST(ClipperGeometry, DraggedCornerStaysInsideAndKeepsAMinimumSize)
{
    const QSizeF frame(640, 480);
    const QRectF sel(100, 100, 200, 200);
    EXPECT_EQ(DragCorner(sel, 0, QPointF(50, 60), frame, 16), QRectF(QPointF(50, 60), QPointF(300, 300)));
    EXPECT_EQ(DragCorner(sel, 2, QPointF(900, 900), frame, 16), QRectF(QPointF(100, 100), QPointF(640, 480)));
    // Past the opposite corner: stops at the minimum size.
    EXPECT_EQ(DragCorner(sel, 1, QPointF(0, 400), frame, 16), QRectF(QPointF(100, 284), QPointF(116, 300)));
    EXPECT_EQ(DragCorner(sel, 3, QPointF(-20, -20), frame, 16), QRectF(QPointF(0, 100), QPointF(300, 116)));
}

// The editor over a 640x480 picture of a 1280x960 frame.
class ClipperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clipper = new TFamClipper(form.get());
        clipper->setGeometry(20, 10, 640, 480);
        clipper->show();
        clipper->SetOnClipping(clipper, [this](TFamClipper *, const TRectF &r) { clips << r; });
        clipper->SetOnClipped(clipper, [this](TFamClipper *) { ++clipped; });
        clipper->SetOnClose(clipper, [this](TFamClipper *) { ++closed; });
    }

    QWidget *selection() const { return clipper->findChild<QWidget *>(QStringLiteral("sltRect")); }
    QWidget *veil(const char *name) const { return clipper->findChild<QWidget *>(QString::fromLatin1(name)); }

    // A drag of the mouse from one point of the selection widget to another.
    void drag(QPoint from, QPoint to)
    {
        QWidget *s = selection();
        QTest::mousePress(s, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), s->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    }

    wt::Form form{QSize(700, 520)};
    TFamClipper *clipper;
    QList<TRectF> clips;
    int clipped = 0;
    int closed = 0;
};

TEST_F(ClipperTest, InitPlacesVeilsAndLabelWithoutReportingAChange)
{
    clipper->Init(QSizeF(1280, 960), TRectF{100, 200, 900, 800}, 0.5f);
    EXPECT_EQ(clipper->Selection(), QRectF(50, 100, 400, 300));
    EXPECT_EQ(veil("rtgBGLeft")->width(), 50);
    EXPECT_EQ(veil("rtgBGTop")->height(), 100);
    EXPECT_EQ(veil("rtgBGRight")->width(), 190);
    EXPECT_EQ(veil("rtgBGBottom")->height(), 80);
    EXPECT_EQ(clipper->SizeText(), QStringLiteral("800 * 600"));
    EXPECT_TRUE(clips.isEmpty());
    EXPECT_EQ(clipped, 0);
}

TEST_F(ClipperTest, EmptyRectangleSelectsTheWholePictureAndReadsZero)
{
    clipper->Init(QSizeF(1280, 960), TRectF{}, 0.5f);
    EXPECT_EQ(clipper->Selection(), QRectF(0, 0, 640, 480));
    for (const char *v : {"rtgBGLeft", "rtgBGTop", "rtgBGRight", "rtgBGBottom"})
        EXPECT_TRUE(veil(v)->isHidden()) << v;
    EXPECT_EQ(clipper->SizeText(), QStringLiteral("0 * 0"));
}

TEST_F(ClipperTest, DraggingAGripReportsCameraPixelsAndEndsWithOneClipped)
{
    clipper->Init(QSizeF(1280, 960), TRectF{100, 200, 900, 800}, 0.5f);
    drag(QPoint(450, 400), QPoint(500, 420)); // the bottom-right grip
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.back(), (TRectF{100, 200, 1000, 840}));
    EXPECT_EQ(clipper->SizeText(), QStringLiteral("900 * 640"));
    EXPECT_EQ(clipped, 1);
    EXPECT_EQ(veil("rtgBGRight")->width(), 140);
    EXPECT_EQ(veil("rtgBGBottom")->height(), 60);
}

TEST_F(ClipperTest, DraggingInsideDoesNotMoveTheSelection)
{
    clipper->Init(QSizeF(1280, 960), TRectF{100, 200, 900, 800}, 0.5f);
    drag(QPoint(250, 250), QPoint(300, 300));
    EXPECT_EQ(clipper->Selection(), QRectF(50, 100, 400, 300));
    EXPECT_TRUE(clips.isEmpty());
    EXPECT_EQ(clipped, 0);
}

TEST_F(ClipperTest, DoubleClickOnTheSelectionClosesOnceAndFrees)
{
    clipper->Init(QSizeF(1280, 960), TRectF{100, 200, 900, 800}, 0.5f);
    QPointer<TFamClipper> alive = clipper;
    QTest::mouseDClick(selection(), Qt::LeftButton, {}, QPoint(250, 250));
    EXPECT_EQ(closed, 1);
    clipper->Close(); // a second close does nothing
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(wt::waitGone(alive));
}

TEST_F(ClipperTest, LooksRightOverAPicture)
{
    clipper->Init(QSizeF(1280, 960), TRectF{160, 120, 1120, 840}, 0.5f);
    EXPECT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("clipper"))));
}

} // namespace
