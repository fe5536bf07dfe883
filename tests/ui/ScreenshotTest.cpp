/*
 * Renders a widget that was never shown into a PNG and reads its pixels back, then checks that the
 * style sheet and the named pictures can be loaded.
 */
#include "ui/Screenshot.h"
#include "TestSupport.h"
#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"

#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(Screenshot, RendersAWidgetJustBuiltIncludingItsLayoutToPng)
{
    QWidget w;
    w.resize(200, 100);
    auto *lay = new QVBoxLayout(&w);
    // With no margins and no spacing the two rectangles share the 100 px height as 0-49 and 50-99,
    // so the pixels read at y = 25 and y = 75 lie in the middle of each.
    lay->setContentsMargins(0, 0, 0, 0);
    auto *top = new TStyleRectangle(QStringLiteral("top"), &w);
    top->setFillColor(QColor(0x12, 0x34, 0x56));
    auto *bottom = new TStyleRectangle(QStringLiteral("bottom"), &w);
    bottom->setFillColor(QColor(0xFF, 0x71, 0x40));
    lay->setSpacing(0);
    lay->addWidget(top);
    lay->addWidget(bottom);

    testsupport::ScopedDataRoot dir;
    // The fresh directory has no "shots" folder, so saving has to create it.
    const QString path = dir.file(QStringLiteral("shots/w.png"));
    ASSERT_TRUE(Screenshot::SavePng(&w, path));
    QImage img(path);
    ASSERT_EQ(img.size(), QSize(200, 100));
    EXPECT_EQ(QColor(img.pixel(100, 25)), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(QColor(img.pixel(100, 75)), QColor(0xFF, 0x71, 0x40));
    EXPECT_FALSE(Screenshot::SavePng(nullptr, path));
}

TEST(AppStyle, StyleSheetAndPicturesAreCompiledIn)
{
    EXPECT_TRUE(AppStyle::StyleSheet().contains(QLatin1String("Style_SelectedItem")));
    for (const char *name : {"empty_bill", "tray", "close", "backspace", "delete", "plus", "minus"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(AppStyle::Picture(QString::fromLatin1(name)).isNull());
    }
    // An unknown name gives a null picture, which is what makes the checks in the loop meaningful.
    EXPECT_TRUE(AppStyle::Picture(QStringLiteral("no_such_picture")).isNull());
}
