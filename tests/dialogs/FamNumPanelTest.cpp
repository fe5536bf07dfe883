/*
 * Drives the number pad through its on-screen keys and through SetKey, and checks the shown text
 * and what the close callback receives. A helper opens a pad on a form, records each callback and
 * translates short key names into taps. The tests go from typing under a mask, through the rules
 * for confirming and closing, to the masked code mode. In number mode the result arrives as the
 * callback's value; in code mode it has to be read from the panel with Code().
 */
#include "dialogs/FamNumPanel.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLocale>

namespace {

// Accepts 100 or any one or two digits: 7, 85 and 100 match, while 101 and an empty text do not.
const QString DiscountMask = QStringLiteral("^(100|\\d{1,2})$");

// Counts the calls as well as keeping the last answer, so a pad that answers twice or too early is
// noticed.
struct Closed {
    int calls = 0;
    bool confirmed = false;
    Currency value;
};

// Owns one open pad for the length of a scope. The close callback captures this, so a Pad has to
// stay where it was built while its panel is alive.
struct Pad {
    wt::Form &form;
    QPointer<TFamNumPanel> panel;
    Closed closed;

    Pad(wt::Form &f, Currency start, const QString &mask, bool dp,
        const QString &title = QStringLiteral("全单优惠(比例)"))
        : form(f), panel(new TFamNumPanel(f.get()))
    {
        panel->SetOnClose(panel, [this](bool ok, Currency v) {
            ++closed.calls;
            closed.confirmed = ok;
            closed.value = v;
        });
        panel->ShowModal(f.get());
        panel->Init(title, start, mask, dp);
    }
    // A pad that has closed may already have freed itself. The QPointer is null by then, and
    // deleting null does nothing.
    ~Pad() { delete panel.data(); }

    // Reads the label the user sees, which in code mode holds dots instead of the digits.
    QString text() const { return wt::find<QLabel>(panel, QStringLiteral("txtAmount"))->text(); }
    // "1", "0", ".", "<" (backspace), "ok", "x" (close): taps on the keys.
    void press(const QStringList &keys)
    {
        // Any name other than the four special ones is appended to btnNum, so "7" taps btnNum7.
        // Digits must be passed one at a time.
        for (const QString &k : keys) {
            if (k == QLatin1String("."))
                wt::tap(panel, QStringLiteral("btnDPoint"));
            else if (k == QLatin1String("<"))
                wt::tap(panel, QStringLiteral("btnBackspace"));
            else if (k == QLatin1String("ok"))
                wt::tap(panel, QStringLiteral("btnOK"));
            else if (k == QLatin1String("x"))
                wt::tap(panel, QStringLiteral("btnClose"));
            else
                wt::tap(panel, QStringLiteral("btnNum") + k);
        }
    }
};

} // namespace

TEST(FamNumPanel, TypingFollowsTheMaskAndTheReplaceRules)
{
    // Each row gives the start value, the mask, whether the point key is offered, the keys, and
    // the text expected after them. fromScaled counts ten-thousandths: 50000 is 5 and 125000 is
    // 12.5. In the "refused first digit" row, 7 fails the mask and leaves the 5 in place, still
    // waiting to be replaced, so the following 3 gives "3" and not "53".
    const struct {
        const char *what;
        Currency start;
        QString mask;
        bool dp;
        QStringList keys;
        const char *text;
    } cases[] = {
        {"1 0 0 gives 100", Currency(), DiscountMask, false, {"1", "0", "0"}, "100"},
        {"a fourth digit does not match", Currency(), DiscountMask, false, {"1", "0", "0", "0"}, "100"},
        {"backspace after 100", Currency(), DiscountMask, false, {"1", "0", "0", "0", "<"}, "10"},
        {"101 is refused", Currency(), DiscountMask, false, {"1", "0", "1"}, "10"},
        {"first digit replaces the start value",
         Currency::fromScaled(50000),
         DiscountMask,
         false,
         {"3"},
         "3"},
        {"later digits append", Currency::fromScaled(50000), DiscountMask, false, {"3", "4"}, "34"},
        {"a refused first digit keeps the replace",
         Currency::fromScaled(50000),
         QStringLiteral("^[1-4]$"),
         false,
         {"7", "3"},
         "3"},
        {"0 on zero stays one 0", Currency(), DiscountMask, false, {"0", "0"}, "0"},
        {"then 7 gives 7, not 07", Currency(), DiscountMask, false, {"0", "7"}, "7"},
        {"backspace to empty, then a digit",
         Currency::fromScaled(120000),
         QStringLiteral("^\\d+$"),
         false,
         {"1", "2", "<", "<", "<", "5"},
         "5"},
        {"decimal point", Currency(), QStringLiteral("^\\d+(\\.\\d{0,2})?$"), true, {"1", ".", "5"}, "1.5"},
        {"a second point is not added",
         Currency(),
         QStringLiteral("^\\d+(\\.\\d{0,2})?$"),
         true,
         {"1", ".", "5", "."},
         "1.5"},
        {"after a point zero digits append",
         Currency(),
         QStringLiteral("^\\d+(\\.\\d{0,2})?$"),
         true,
         {"1", ".", "0", "5"},
         "1.05"},
        {"start value in shortest form",
         Currency::fromScaled(125000),
         QStringLiteral("^\\d+(\\.\\d{0,2})?$"),
         true,
         {},
         "12.5"},
        {"an invalid mask takes nothing", Currency(), QStringLiteral("(("), false, {"5"}, "0"},
    };
    wt::Form form;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Built and destroyed in each round, so the pads do not pile up on the shared form.
        Pad pad(form, c.start, c.mask, c.dp);
        pad.press(c.keys);
        EXPECT_EQ(pad.text(), QString::fromUtf8(c.text));
        // No row presses OK or close, so typing alone must never trigger the callback.
        EXPECT_EQ(pad.closed.calls, 0);
    }
}

TEST(FamNumPanel, OkClosesOnlyWithAPositiveReadableNumber)
{
    wt::Form form;
    {
        Pad pad(form, Currency(), DiscountMask, false);
        pad.press({"ok"});      // 0
        // Backspace turns the 0 into an empty text, the second case OK must refuse. The pad stays
        // open, and the next keys 8 and 5 start from that empty text.
        pad.press({"<", "ok"}); // empty
        EXPECT_EQ(pad.closed.calls, 0);
        EXPECT_FALSE(pad.panel->Released());
        pad.press({"8", "5", "ok"});
        EXPECT_EQ(pad.closed.calls, 1);
        EXPECT_TRUE(pad.closed.confirmed);
        EXPECT_EQ(pad.closed.value, *Currency::fromUnits(85));
        EXPECT_TRUE(wt::waitGone(pad.panel));
        EXPECT_FALSE(HasModal(form.get()));
    }
    {
        Pad pad(form, Currency::fromScaled(70000), DiscountMask, false);
        pad.press({"x"});
        EXPECT_EQ(pad.closed.calls, 1);
        EXPECT_FALSE(pad.closed.confirmed);
        // Closing reports zero, not the 7 that was on display, so a caller has to look at the flag
        // before using the value.
        EXPECT_EQ(pad.closed.value, Currency());
        EXPECT_TRUE(wt::waitGone(pad.panel));
    }
    {
        // A text too long for the currency range is unreadable: OK does nothing.
        Pad pad(form, Currency(), QStringLiteral("^\\d+$"), false, QString());
        // The first 9 replaces the initial 0 and the others append, which gives fifteen nines. The
        // mask sets no limit on the length, so only the conversion to a currency can refuse this
        // text.
        for (int i = 0; i < 15; ++i)
            pad.press({"9"});
        ASSERT_EQ(pad.text(), QStringLiteral("999999999999999"));
        pad.press({"ok"});
        EXPECT_EQ(pad.closed.calls, 0);
        // One digit fewer, fourteen nines, can be read, so the same pad now closes.
        pad.press({"<", "ok"});
        EXPECT_EQ(pad.closed.calls, 1);
        EXPECT_EQ(pad.closed.value, *Currency::parse(u"99999999999999"));
    }
}

TEST(FamNumPanel, DecimalPointKeyShowsOnlyWhenOffered)
{
    wt::Form form;
    Pad whole(form, Currency(), DiscountMask, false);
    // The key exists in both kinds of pad and is merely hidden here, so the lookup by name still
    // finds it.
    EXPECT_FALSE(wt::find<QWidget>(whole.panel, QStringLiteral("btnDPoint"))->isVisible());
    Pad money(form, Currency(), QStringLiteral("^\\d+(\\.\\d{0,2})?$"), true);
    EXPECT_TRUE(wt::find<QWidget>(money.panel, QStringLiteral("btnDPoint"))->isVisible());
    EXPECT_EQ(wt::find<QLabel>(money.panel, QStringLiteral("txtTitle"))->text(),
              QStringLiteral("全单优惠(比例)"));
}

TEST(FamNumPanel, SetKeyTakesTheCharacterFirstThenBackspaceAndEnter)
{
    wt::Form form;
    Pad pad(form, Currency(), QStringLiteral("^\\d+(\\.\\d{0,2})?$"), true);
    // The first argument is a key code and the second the character typed; code 0 leaves the
    // character alone to decide.
    pad.panel->SetKey(0, QLatin1Char('4'));
    pad.panel->SetKey(13, QLatin1Char('2')); // the character wins over Enter
    EXPECT_EQ(pad.text(), QStringLiteral("42"));
    pad.panel->SetKey(0, QLatin1Char('.'));
    pad.panel->SetKey(0, QLatin1Char('5'));
    pad.panel->SetKey(0, QLatin1Char('a')); // ignored
    pad.panel->SetKey(27, QChar());         // ignored
    EXPECT_EQ(pad.text(), QStringLiteral("42.5"));
    // Backspace is understood both as code 8 and as Qt's own key constant. The first call removes
    // the 5 and the second the point, so 42.5 becomes 42.
    pad.panel->SetKey(8, QChar());
    pad.panel->SetKey(Qt::Key_Backspace, QChar());
    EXPECT_EQ(pad.text(), QStringLiteral("42"));
    // Enter likewise works as Qt::Key_Return here and as code 13 below.
    pad.panel->SetKey(Qt::Key_Return, QChar());
    EXPECT_EQ(pad.closed.calls, 1);
    EXPECT_EQ(pad.closed.value, *Currency::fromUnits(42));
    // Once closed, more keys do not close it twice.
    pad.panel->SetKey(13, QChar());
    EXPECT_EQ(pad.closed.calls, 1);
}

TEST(FamNumPanel, WithoutOnCloseThePanelStaysOpen)
{
    wt::Form form;
    QPointer<TFamNumPanel> panel = new TFamNumPanel(form.get());
    panel->ShowModal(form.get());
    panel->Init(QString(), Currency(), QStringLiteral("^\\d+$"), false);
    // Neither OK on a valid 5 nor the close key releases the panel while no callback is set, which
    // is why the test deletes it itself.
    wt::tapAll(panel, {QStringLiteral("btnNum5"), QStringLiteral("btnOK"), QStringLiteral("btnClose")});
    EXPECT_FALSE(panel->Released());
    delete panel.data();
}

TEST(FamNumPanel, ACommaLocaleChangesNothing)
{
    const QLocale before;
    // German writes 2.5 as 2,5. Both the shown text and the reading of the typed number must keep
    // the point whatever the default locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        wt::Form form;
        Pad pad(form, Currency::fromScaled(25000), QStringLiteral("^\\d+(\\.\\d{0,2})?$"), true);
        EXPECT_EQ(pad.text(), QStringLiteral("2.5"));
        pad.press({"1", "2", ".", "7", "5", "ok"});
        EXPECT_EQ(pad.closed.value, *Currency::parse(u"12.75"));
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow. The pad is already gone by then, as its block has ended.
    QLocale::setDefault(before);
}

// The masked code mode keeps the digits as typed (leading zeros, no number
// conversion) and shows only one dot per digit.
TEST(FamNumPanel, TheCodeModeKeepsEveryDigitAndShowsDots)
{
    wt::Form form;
    Pad pad(form, Currency(), QStringLiteral("^\\d+$"), false, QString());
    // Switches the pad, first opened for numbers, to a code of at most six digits.
    pad.panel->InitCode(QStringLiteral("员工密码"), 6);
    EXPECT_FALSE(wt::find<QWidget>(pad.panel, QStringLiteral("btnDPoint"))->isVisible());
    // In number mode a second 0 would be swallowed and the 4 would replace the 0; here all three
    // digits stay.
    pad.press({"0", "0", "4"});
    pad.panel->SetKey(0, QLatin1Char('.')); // a physical dot is no digit either
    EXPECT_EQ(pad.panel->Code(), QStringLiteral("004"));
    EXPECT_EQ(pad.text(), QString(3, QChar(0x25CF)));
    // Backspace leaves 00, then 7, 1, 9 and 9 fill it up to 007199. The last 9 would be a seventh
    // digit and is dropped.
    pad.press({"<", "7", "1", "9", "9", "9"}); // the sixth digit is the last one taken
    EXPECT_EQ(pad.panel->Code(), QStringLiteral("007199"));
    EXPECT_FALSE(pad.text().contains(QLatin1Char('7')));
    // The close callback reads the code from the panel, which still exists then.
    QString seen;
    // Takes the place of the callback set by the Pad, so it has to do the same bookkeeping besides
    // reading the code.
    pad.panel->SetOnClose(pad.panel, [&](bool ok, Currency v) {
        ++pad.closed.calls;
        pad.closed.confirmed = ok;
        pad.closed.value = v;
        seen = pad.panel->Code();
    });
    pad.press({"ok"});
    EXPECT_EQ(pad.closed.calls, 1);
    EXPECT_TRUE(pad.closed.confirmed);
    // The value stays zero in code mode; a number could not hold the leading zeros anyway.
    EXPECT_EQ(pad.closed.value, Currency());
    EXPECT_EQ(seen, QStringLiteral("007199"));
}

TEST(FamNumPanel, TheCodeModeDoesNotConfirmAnEmptyCode)
{
    wt::Form form;
    Pad pad(form, Currency(), QStringLiteral("^\\d+$"), false, QString());
    pad.panel->InitCode(QString(), 12);
    pad.press({"ok"});
    EXPECT_EQ(pad.closed.calls, 0);
    // A single 0 is enough to confirm here, although number mode refuses 0: a code only has to be
    // non-empty.
    pad.press({"0", "ok"});
    EXPECT_EQ(pad.closed.calls, 1);
}
