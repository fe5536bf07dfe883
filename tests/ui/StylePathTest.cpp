/*
 * Reads and writes properties of the elements inside a styled control through dotted paths such as
 * "BG.Fill.Color", where the first segment is an element's object name and the rest names the
 * property. SampleTemplate supplies a small control with nested elements, and the fixture applies
 * the application style before each test builds one. The tests cover the conversion of written
 * values, the refusal of bad paths and values, and the precedence of values set at run time over
 * the style sheet.
 */
#include "ui/StylePath.h"
#include "TestSupport.h"
#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"
#include "ui/StyledControl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A template shaped like a bill row: a background, texts, a layout holding a button.
class SampleTemplate : public TStyledControl {
public:
    SampleTemplate() : TStyledControl(QStringLiteral("Style_SelectedItem"))
    {
        resize(400, 78);
        auto *bg = new TStyleRectangle(QStringLiteral("BG"), this);
        // The background is in no layout, so it takes its size from rect() and has to come after
        // resize().
        bg->setGeometry(rect());
        auto *row = new QHBoxLayout(this);
        // The stretch of 1 gives the name the width that the other two do not need.
        row->addWidget(new TStyleText(QStringLiteral("ItemName"), this), 1);
        auto *lay = new TStyleLayout(QStringLiteral("layAmount"), this);
        auto *inner = new QHBoxLayout(lay);
        // The button sits below layAmount and not directly below the control, so finding "AmountA"
        // takes a search through the whole subtree.
        auto *btn = new QPushButton(lay);
        btn->setObjectName(QStringLiteral("AmountA"));
        inner->addWidget(btn);
        row->addWidget(lay);
        row->addWidget(new TStyleText(QStringLiteral("Price"), this));
    }
};

class StylePathTest : public ::testing::Test {
protected:
    void SetUp() override { AppStyle::Apply(); }
};

} // namespace

TEST_F(StylePathTest, SetsAndReadsElementPropertiesByPath)
{
    SampleTemplate t;
    struct Case {
        const char *path;
        QVariant value;
        QVariant expected;
    };
    // The rows run in order on one control, so a later row overwrites an earlier one: Regular is
    // set first and Bold after it. Written and read types may differ: "#FFECECEC" has its alpha
    // first and reads back as the opaque colour EC EC EC, "Regular" becomes an enum value, and the
    // integer 164 comes back as a qreal.
    const Case cases[] = {
        {"ItemName.Text", QStringLiteral("红烧肉"), QStringLiteral("红烧肉")},
        {"Price.Text", QStringLiteral("￥12.00"), QStringLiteral("￥12.00")},
        {"BG.Fill.Color", QStringLiteral("#FFECECEC"), QColor(0xEC, 0xEC, 0xEC)},
        {"BG.Fill.Color", QColor(Qt::red), QColor(Qt::red)},
        {"ItemName.TextSettings.FontColor", QStringLiteral("#FFFF7140"), QColor(0xFF, 0x71, 0x40)},
        {"ItemName.TextSettings.Font.Style", QStringLiteral("Regular"),
         QVariant::fromValue(TStyleText::FontStyle::Regular)},
        {"ItemName.TextSettings.Font.Style", QVariant::fromValue(TStyleText::FontStyle::Bold),
         QVariant::fromValue(TStyleText::FontStyle::Bold)},
        {"layAmount.Width", 164, qreal(164)},
        {"AmountA.Text", QStringLiteral("+"), QStringLiteral("+")},
        {"AmountA.Visible", false, false},
        {"Price.Margins.Top", 6, qreal(6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(t.SetStyleValue(QString::fromLatin1(c.path), c.value));
        EXPECT_EQ(t.StyleValue(QString::fromLatin1(c.path)), c.expected);
    }
}

TEST_F(StylePathTest, RefusesMissingElementsPropertiesAndBadValues)
{
    SampleTemplate t;
    // In turn: an unknown element, an element without a property, an empty property, an empty
    // element name, and a property the element lacks. Writing has to return false and reading has
    // to give an invalid QVariant.
    for (const char *path : {"Nothing.Text", "ItemName", "ItemName.", ".Text", "BG.NoSuch.Thing"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(t.SetStyleValue(QString::fromLatin1(path), QStringLiteral("x")));
        EXPECT_FALSE(t.StyleValue(QString::fromLatin1(path)).isValid());
    }
    // Remembered to show that a refused write leaves the old colour in place.
    const QColor before = t.StyleValue(u"BG.Fill.Color").value<QColor>();
    EXPECT_FALSE(t.SetStyleValue(u"BG.Fill.Color", QStringLiteral("not a colour")));
    EXPECT_EQ(t.StyleValue(u"BG.Fill.Color").value<QColor>(), before);
    EXPECT_FALSE(t.SetStyleValue(u"layAmount.Width", QStringLiteral("wide")));
    EXPECT_FALSE(t.SetStyleValue(u"ItemName.TextSettings.Font.Style", QStringLiteral("Wavy")));
}

TEST_F(StylePathTest, DesignValuesComeFromTheStyleSheetAndRunTimeValuesSurviveARepolish)
{
    SampleTemplate t;
    t.show();
    // Values from the style sheet arrive when a widget is polished, so this has to happen before
    // the design values are read.
    t.ensurePolished();
    // The style sheet's design: white row background, bold black name.
    EXPECT_EQ(t.StyleValue(u"BG.Fill.Color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(t.StyleValue(u"ItemName.TextSettings.FontColor").value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(t.StyleValue(u"ItemName.TextSettings.Font.Style").value<TStyleText::FontStyle>(),
              TStyleText::FontStyle::Bold);

    // Fatal checks, since the comparisons after the re-polish mean nothing unless all three values
    // were taken.
    ASSERT_TRUE(t.SetStyleValue(u"BG.Fill.Color", QStringLiteral("#FFECECEC")));
    ASSERT_TRUE(t.SetStyleValue(u"ItemName.TextSettings.FontColor", QStringLiteral("#FFFF7140")));
    ASSERT_TRUE(t.SetStyleValue(u"ItemName.TextSettings.Font.Style", QStringLiteral("Regular")));
    // The design is applied again in two ways, by the control itself and through the whole
    // application's sheet. Neither may bring back the white background or the bold black name.
    t.ApplyStyle();
    qApp->setStyleSheet(qApp->styleSheet()); // the harshest re-polish there is
    EXPECT_EQ(t.StyleValue(u"BG.Fill.Color").value<QColor>(), QColor(0xEC, 0xEC, 0xEC));
    EXPECT_EQ(t.StyleValue(u"ItemName.TextSettings.FontColor").value<QColor>(), QColor(0xFF, 0x71, 0x40));
    // Looks at the font used for drawing, so the run-time style has to reach the painted text and
    // not just the stored property.
    EXPECT_FALSE(t.StyleResource<TStyleText>(u"ItemName")->drawFont().bold());
    // The size from the style sheet is still the design's.
    EXPECT_EQ(QFontInfo(t.StyleResource<TStyleText>(u"ItemName")->drawFont()).pixelSize(), 22);
}
