/*
 * Checks the search keypad of the refund screen: what each tap does to the typed text, when a
 * search is sent, and how the panel opens and closes. Building a Keys wires both callbacks and
 * opens the panel, and taps then land in its recorded lists. A typed search needs the test to move
 * the clock and call the timer tick itself.
 */
#include "refund/FamScrapOrderKeyboard.h"
#include "../ui/WidgetTest.h"
#include "ui/UiClock.h"

#include <QLabel>

namespace {

// The keyboard on a clock the test moves; the filter timer's tick is driven
// by hand, so nothing here waits for time to pass.
struct Keys {
    wt::Form form{QSize(600, 300)};
    // Declared before the clock override that reads it, so it is set first and outlives the
    // override.
    qint64 now = 100000;
    UiClock::ScopedOverride clock{[this] { return now; }};
    TFamScrapOrderKeyboard *kb = new TFamScrapOrderKeyboard(form.get());
    QStringList searches;
    QList<bool> visible;

    Keys()
    {
        kb->SetOnKeyboardSearch(kb, [this](const QString &t) { searches << t; });
        kb->SetOnKeyboardVisible(kb, [this](bool v) { visible << v; });
        kb->Init();
        kb->show();
        // The callbacks are already set, so this opening tap is recorded as the first true in
        // visible.
        wt::tap(kb, QStringLiteral("btnKB_Visible"));
    }
    void press(const QString &name) { wt::tap(kb, QStringLiteral("btnKB_") + name); }
};

TEST(FamScrapOrderKeyboard, TypingSearchesOnlyOnceTheInputHasRestedHalfASecond)
{
    Keys k;
    EXPECT_EQ(k.visible, QList<bool>{true});
    EXPECT_EQ(k.kb->height(), 176);
    k.press(QStringLiteral("1"));
    k.now += 300;
    k.press(QStringLiteral("2"));
    EXPECT_TRUE(k.kb->FilterPending());
    // The keys came at 100000 and 100300, so this tick at 100799 is 499 after the last key and too
    // early, though 799 after the first. One more makes it 500, and a single search for "12" goes
    // out.
    k.now += 499;
    k.kb->tmrDoFilterTimer();
    EXPECT_TRUE(k.searches.isEmpty());
    k.now += 1;
    k.kb->tmrDoFilterTimer();
    EXPECT_EQ(k.searches, QStringList{QStringLiteral("12")});
    EXPECT_FALSE(k.kb->FilterPending());
}

TEST(FamScrapOrderKeyboard, DotBackspaceAndClearFollowTheirRules)
{
    Keys k;
    k.press(QStringLiteral("Dot")); // nothing on an empty input
    k.press(QStringLiteral("Back"));
    EXPECT_EQ(k.kb->Input(), QString());
    EXPECT_TRUE(k.searches.isEmpty());
    // The second dot is dropped because the input already holds one, which leaves "3.5".
    for (const char *key : {"3", "Dot", "5", "Dot"})
        k.press(QString::fromLatin1(key));
    EXPECT_EQ(k.kb->Input(), QStringLiteral("3.5"));
    k.press(QStringLiteral("C"));
    // Clearing lists every bill at once, without waiting for the timer.
    EXPECT_EQ(k.searches, QStringList{QString()});
    EXPECT_FALSE(k.kb->FilterPending());
    k.press(QStringLiteral("7"));
    k.press(QStringLiteral("Back"));
    // Deleting the only character empties the input and searches at once, like clearing. The "7"
    // itself was never searched, as no tick ran.
    EXPECT_EQ(k.searches, (QStringList{QString(), QString()}));
    EXPECT_TRUE(wt::find<QLabel>(k.kb, QStringLiteral("txtKB_Bg"))->isVisible());
}

TEST(FamScrapOrderKeyboard, TheArrowHidesTheKeysAgain)
{
    Keys k;
    wt::tap(k.kb, QStringLiteral("btnKB_Visible"));
    EXPECT_EQ(k.visible, (QList<bool>{true, false}));
    EXPECT_FALSE(k.kb->KeysShowing());
    EXPECT_EQ(k.kb->height(), 64);
}

} // namespace
