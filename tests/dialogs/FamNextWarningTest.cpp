/*
 * Checks the notice that lies over a widget for three seconds and then removes itself. View()
 * creates it, or hands back the one already showing, and Showing() must turn false however the
 * notice ends: by time, by a direct delete or along with its parent. Time comes from an overridden
 * UiClock in the countdown test, which has to pump events for the label to follow.
 */
#include "dialogs/FamNextWarning.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "dialogs/FamModal.h"
#include "ui/UiClock.h"

#include <QPushButton>

TEST(FamNextWarning, CountsThreeSecondsDownThenGoes)
{
    qint64 now = 500000;
    UiClock::ScopedOverride clock([&] { return now; });
    wt::Form form;
    auto *layCA = new QWidget(form.get());
    layCA->setGeometry(0, 0, 833, 723);
    layCA->show();

    QPointer<TFamNextWarning> w = TFamNextWarning::View(layCA);
    ASSERT_TRUE(w);
    EXPECT_TRUE(TFamNextWarning::Showing());
    // The notice stays on the very widget it was given and fills it; it does not move up to the
    // window as the error box does.
    EXPECT_EQ(w->parentWidget(), layCA);
    EXPECT_EQ(w->geometry(), layCA->rect());
    // While it shows, a second View gives the same notice.
    EXPECT_EQ(TFamNextWarning::View(layCA), w.data());
    EXPECT_EQ(layCA->findChildren<TFamNextWarning *>().size(), 1);
    // It is no dialog: the window's list stays empty.
    EXPECT_FALSE(HasModal(form.get()));

    const qint64 start = now;
    // Seconds left are rounded down: at 1999 the 1001 ms left read 1, at 2100 the 900 left read 0.
    // The notice thus stays up at "0 S" for its last second and goes at 3000.
    const struct {
        qint64 elapsed;
        const char *text;
    } steps[] = {{300, "2 S"}, {1999, "1 S"}, {2100, "0 S"}, {2999, "0 S"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.elapsed);
        now = start + s.elapsed;
        const QString want = QString::fromLatin1(s.text);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return w && w->TimeText() == want; }, 2000));
    }
    now = start + 3000;
    ASSERT_TRUE(wt::waitGone(w));
    EXPECT_FALSE(TFamNextWarning::Showing());
    // Afterwards a new one can show.
    QPointer<TFamNextWarning> again = TFamNextWarning::View(layCA);
    EXPECT_TRUE(again);
    delete again.data();
    EXPECT_FALSE(TFamNextWarning::Showing());
}

TEST(FamNextWarning, NeverTakesAPress)
{
    wt::Form form;
    auto *under = new QPushButton(QStringLiteral("下一盘"), form.get());
    under->setGeometry(400, 300, 120, 60);
    under->show();
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
    QPointer<TFamNextWarning> w = TFamNextWarning::View(form.get());
    ASSERT_TRUE(w);
    // The button lies under the notice's white box.
    ASSERT_TRUE(w->geometry().contains(under->geometry()));
    // The click can only be counted if the press passes through the notice lying above the button.
    wt::tap(under);
    EXPECT_EQ(clicks, 1);
    delete w.data();
}

TEST(FamNextWarning, GoesWithItsParent)
{
    auto *host = new QWidget;
    host->resize(300, 200);
    host->show();
    QPointer<TFamNextWarning> w = TFamNextWarning::View(host);
    ASSERT_TRUE(w);
    host->resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 640, 480));
    // The notice is a child of the host, so Qt deletes it here, well before its time is up.
    delete host;
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(TFamNextWarning::Showing());
    EXPECT_EQ(TFamNextWarning::View(nullptr), nullptr);
}
