/*
 * Checks the on-screen letter keyboard at two levels: first the pure geometry that places keys for
 * a given size, then the live widget built from that geometry. The layout tests call the layout
 * functions directly and compare rectangles with hand-computed numbers, so they need no window.
 * The widget tests share a fixture that starts sound, puts a keyboard on a form and records what
 * its key callback delivers. In these tests Init comes first, because it creates the buttons that
 * later taps, NextKeys calls and resizes act on.
 */
#include "panels/FamKeyboard.h"

#include "../ui/WidgetTest.h"
#include "QtPrinters.h"
#include "audio/Sound.h"
#include "ui/Screenshot.h"
#include "ui/TapButton.h"

#include <QTemporaryDir>

using KeyboardLayout::TKeyKind;
using KeyboardLayout::TKeyPlace;

namespace {

// Layout values are fractions such as 192/7, so they are compared within a thousandth of a pixel
// and not for equality.
constexpr qreal Eps = 1e-3;

// Finds a key by its exact caption. The result refers into the layout passed in, so that layout
// must outlive it; a temporary would leave the reference dangling.
const TKeyPlace &keyOf(const KeyboardLayout::TLayout &l, const QString &caption)
{
    for (const TKeyPlace &k : l.Keys)
        if (k.Caption == caption)
            return k;
    // Static, so the reference stays valid after a failed search. ADD_FAILURE does not end the
    // test, and the caller goes on with this empty key.
    static const TKeyPlace none;
    ADD_FAILURE() << "no key " << caption.toStdString();
    return none;
}

// Every key lies inside the keyboard and no two overlap.
void expectTidy(const KeyboardLayout::TLayout &l, qreal W, qreal H)
{
    for (qsizetype i = 0; i < l.Keys.size(); ++i) {
        const QRectF r = l.Keys[i].Rect;
        EXPECT_GE(r.left(), -Eps) << l.Keys[i].Caption.toStdString();
        EXPECT_LE(r.right(), W + Eps) << l.Keys[i].Caption.toStdString();
        EXPECT_GE(r.top(), -Eps) << l.Keys[i].Caption.toStdString();
        EXPECT_LE(r.bottom(), H + Eps) << l.Keys[i].Caption.toStdString();
        // Starting at i + 1 compares each pair once. The rectangle is shrunk by Eps on every side
        // first, so keys that merely touch, or overlap by a rounding error, pass.
        for (qsizetype j = i + 1; j < l.Keys.size(); ++j)
            EXPECT_FALSE(r.adjusted(Eps, Eps, -Eps, -Eps).intersects(l.Keys[j].Rect))
                << l.Keys[i].Caption.toStdString() << " and " << l.Keys[j].Caption.toStdString();
    }
}

} // namespace

TEST(KeyboardLayout, GridOnTheDesignSize)
{
    const KeyboardLayout::TLayout l = KeyboardLayout::Grid(536, 675, false);
    // Four 86-wide keys leave 536 - 344 = 192. That is shared by three inner gaps and two side
    // margins of two gaps each, seven gaps in all.
    EXPECT_NEAR(l.HGap, 192.0 / 7, Eps); // 27.43
    EXPECT_NEAR(l.KeyWidth, 86, Eps);
    EXPECT_NEAR(l.SideMargin, 384.0 / 7, Eps); // 54.86
    // Seven 86-high keys leave 675 - 602 = 73, split evenly over six inner gaps and the top and
    // bottom margins: 73 / 8.
    EXPECT_NEAR(l.VGap, 9.125, Eps);
    EXPECT_NEAR(l.KeyHeight, 86, Eps);
    EXPECT_NEAR(l.TopMargin, 9.125, Eps);
    // ASSERT rather than EXPECT: it leaves the test on a wrong count, before the loop below
    // indexes the keys.
    ASSERT_EQ(l.Keys.size(), 27);

    // Four columns, seven rows, A to Z in order; "←" takes the last two cells.
    const qreal colStep = 86 + 192.0 / 7, rowStep = 86 + 9.125;
    // Index i sits in column i % 4 and row i / 4. Z, with i = 25, lands in column 1 of row 6,
    // which leaves columns 2 and 3 of that row free.
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        const TKeyPlace &k = l.Keys[i];
        EXPECT_EQ(k.Kind, TKeyKind::Char);
        EXPECT_EQ(k.Code, QChar(u'A' + i));
        EXPECT_NEAR(k.Rect.left(), 384.0 / 7 + (i % 4) * colStep, Eps);
        EXPECT_NEAR(k.Rect.top(), 9.125 + (i / 4) * rowStep, Eps);
        EXPECT_NEAR(k.Rect.width(), 86, Eps);
        EXPECT_NEAR(k.Rect.height(), 86, Eps);
    }
    const TKeyPlace &back = keyOf(l, QStringLiteral("←"));
    EXPECT_EQ(back.Code, QChar(9));
    EXPECT_NEAR(back.Rect.left(), 384.0 / 7 + 2 * colStep, Eps);
    EXPECT_NEAR(back.Rect.top(), 9.125 + 6 * rowStep, Eps);
    // The double-width key also covers the gap between its two cells.
    EXPECT_NEAR(back.Rect.width(), 2 * 86 + 192.0 / 7, Eps);
    EXPECT_NEAR(back.Rect.right(), 536 - 384.0 / 7, Eps);
    expectTidy(l, 536, 675);
}

TEST(KeyboardLayout, GridOnANarrowKeyboardWithTheClearKey)
{
    const KeyboardLayout::TLayout l = KeyboardLayout::Grid(300, 675, true);
    EXPECT_NEAR(l.HGap, 4, Eps);
    // Four 86-wide keys need 344, more than 300, so the gap falls to 4 and the keys share the
    // rest: (300 - 7 * 4) / 4 = 68.
    EXPECT_NEAR(l.KeyWidth, 68, Eps);
    EXPECT_NEAR(l.SideMargin, 8, Eps);
    // The vertical gap is held to the horizontal one.
    EXPECT_NEAR(l.VGap, 4, Eps);
    EXPECT_NEAR(l.KeyHeight, 86, Eps);
    // With the vertical gap held at 4, the height left over goes to the margins: 675 - 602 - 6 * 4
    // = 49, half of it above the keys.
    EXPECT_NEAR(l.TopMargin, (675 - 602 - 24) / 2.0, Eps);
    ASSERT_EQ(l.Keys.size(), 28);
    const TKeyPlace &back = keyOf(l, QStringLiteral("←"));
    const TKeyPlace &clear = keyOf(l, QStringLiteral("清空"));
    EXPECT_EQ(clear.Kind, TKeyKind::Clear);
    EXPECT_EQ(clear.Code, QChar(27));
    EXPECT_NEAR(back.Rect.width(), 68, Eps);
    EXPECT_NEAR(clear.Rect.width(), 68, Eps);
    // The clear key takes one of the two cells, so the last row reads Y, Z, "←", "清空", each one
    // cell wide.
    EXPECT_NEAR(back.Rect.top(), keyOf(l, QStringLiteral("Y")).Rect.top(), Eps);
    EXPECT_NEAR(clear.Rect.right(), 300 - 8, Eps);
    expectTidy(l, 300, 675);

    // Too low for 86-high keys: the gap stays 8 and the keys shrink.
    const KeyboardLayout::TLayout low = KeyboardLayout::Grid(536, 400, false);
    EXPECT_NEAR(low.VGap, 8, Eps);
    // Six inner gaps and two margins of 8 take 64, leaving 336 for seven rows, or 48 each. The top
    // margin then comes out as 8 again.
    EXPECT_NEAR(low.KeyHeight, (400 - 64) / 7.0, Eps);
    EXPECT_NEAR(low.TopMargin, (400 - 7 * low.KeyHeight - 48) / 2, Eps);
    expectTidy(low, 536, 400);
}

TEST(KeyboardLayout, TypewriterRows)
{
    const KeyboardLayout::TLayout l = KeyboardLayout::Typewriter(536);
    ASSERT_EQ(l.Keys.size(), 27);
    ASSERT_EQ(l.RowGaps.size(), 3);
    // Row 1 is too wide for 56-wide keys: gap 4, keys 48.4, kept for the rows below,
    // whose computed gaps exceed the row spacing and are held to 8.
    EXPECT_NEAR(l.RowGaps[0], 4, Eps);
    EXPECT_NEAR(l.RowGaps[1], 8, Eps);
    EXPECT_NEAR(l.RowGaps[2], 8, Eps);
    // Ten keys, nine gaps and two margins of two gaps: (536 - 13 * 4) / 10 = 48.4.
    EXPECT_NEAR(l.KeyWidth, 48.4, Eps);
    const TKeyPlace &back = keyOf(l, QStringLiteral("←"));
    // One and a half letter keys: 1.5 * 48.4.
    EXPECT_NEAR(back.Rect.width(), 72.6, Eps);
    EXPECT_NEAR(back.Rect.height(), 48, Eps);
    EXPECT_NEAR(back.Rect.left(), keyOf(l, QStringLiteral("M")).Rect.right() + 8, Eps);

    const QString rows[] = {QStringLiteral("QWERTYUIOP"), QStringLiteral("ASDFGHJKL"),
                            QStringLiteral("ZXCVBNM")};
    const qreal tops[] = {8, 64, 120};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(l.Flows[r].top(), tops[r], Eps);
        EXPECT_NEAR(l.Flows[r].height(), 48, Eps);
        // Starting values beyond any real edge, so the first key of the row replaces both.
        qreal left = 1e9, right = -1e9;
        for (QChar c : rows[r]) {
            const TKeyPlace &k = keyOf(l, QString(c));
            EXPECT_NEAR(k.Rect.top(), tops[r], Eps);
            EXPECT_NEAR(k.Rect.width(), 48.4, Eps);
            left = qMin(left, k.Rect.left());
            right = qMax(right, k.Rect.right());
        }
        // The last row ends with "←", not M, so its right edge has to come from that key for the
        // centring check to hold.
        if (r == 2)
            right = back.Rect.right();
        EXPECT_NEAR(left, 536 - right, Eps) << "row centred";
    }
    EXPECT_NEAR(keyOf(l, QStringLiteral("Q")).Rect.left(), 8, Eps);
    expectTidy(l, 536, 168);

    // Wide enough for 56-wide keys: row 1's gap 4.62 narrows the spacing for the rows below.
    const KeyboardLayout::TLayout wide = KeyboardLayout::Typewriter(620);
    EXPECT_NEAR(wide.KeyWidth, 56, Eps);
    // The ten keys take 560 of 620, and the remaining 60 is spread over the same thirteen gaps,
    // about 4.615 each. The second row therefore starts at about 60.615 instead of 64.
    EXPECT_NEAR(wide.RowGaps[0], 60.0 / 13, Eps);
    EXPECT_NEAR(wide.Flows[1].top(), 8 + 48 + 60.0 / 13, Eps);
    expectTidy(wide, 620, 200);
}

namespace {

// A keyboard on a window, clicked for real; key presses play through SDL's
// dummy driver so the "Button" cue can be seen playing.
class KeyboardTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the driver is chosen before any SetUp
    // starts the sound module.
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        SoundModule::Start(soundDir.filePath(QStringLiteral("Sound")));
        kb = new TFamKeyboard(form.get());
        kb->move(10, 10);
        kb->show();
        kb->SetOnKey(kb, [this](TFamKeyboard *sender, QChar c) {
            EXPECT_EQ(sender, kb);
            keys.append(c);
            TSoundPlayer *button = GetMedia(SoundCue::Button);
            // Sampled at the moment the code arrives, and before onKey runs, so the record shows
            // the cue was already playing when the key was delivered.
            cueBeforeKey.append(button && button->IsPlaying());
            if (onKey)
                onKey(c);
        });
    }
    void TearDown() override
    {
        // The keyboard goes before the sound module its keys play through. Deleting it also
        // detaches it from the form, which is destroyed later with the fixture.
        delete kb;
        SoundModule::Stop();
    }

    TTapButton *key(const QString &name) { return wt::find<TTapButton>(kb, name); }
    // Joins the captions of the enabled letter keys in CharButtons order, so a comparison with
    // "HS" checks the order as well as the set.
    QString enabledLetters()
    {
        QString out;
        for (TTapButton *b : kb->CharButtons())
            if (b->isEnabled())
                out += b->text();
        return out;
    }

    wt::Form form{QSize(1100, 800)};
    QTemporaryDir soundDir;
    // A QPointer turns null when the keyboard is destroyed, so it cannot dangle.
    QPointer<TFamKeyboard> kb;
    QList<QChar> keys;
    QList<bool> cueBeforeKey;
    // Optional extra step for a single test, run after the key has been recorded; while empty it
    // is skipped.
    std::function<void(QChar)> onKey;
};

} // namespace

TEST_F(KeyboardTest, KeysAreBuiltFromTheKeyboardsOwnSize)
{
    EXPECT_TRUE(kb->objectName().isEmpty());
    EXPECT_EQ(kb->size(), QSize(536, 675));
    kb->Init(0);
    EXPECT_EQ(kb->findChildren<TTapButton *>().size(), 27);
    EXPECT_EQ(kb->findChild<TTapButton *>(QStringLiteral("Key_Clear")), nullptr);
    TTapButton *a = key(QStringLiteral("Key_A"));
    EXPECT_EQ(a->text(), QStringLiteral("A"));
    EXPECT_EQ(a->property("styleLookup").toString(), QStringLiteral("Style_Key_Char"));
    EXPECT_EQ(key(QStringLiteral("Key_Backspace"))->property("styleLookup").toString(),
              QStringLiteral("Style_Key_Backspace"));
    // Placed as the layout says, edges rounded.
    EXPECT_EQ(QRect(a->mapTo(kb, QPoint(0, 0)), a->size()), QRect(55, 9, 86, 86));
    TTapButton *back = key(QStringLiteral("Key_Backspace"));
    // Left 281.714 becomes 282 and right 481.143 becomes 481, hence 199.
    EXPECT_EQ(QRect(back->mapTo(kb, QPoint(0, 0)), back->size()), QRect(282, 580, 199, 86));
    wt::find<QWidget>(kb, QStringLiteral("rtgBG"));

    kb->resize(300, 675);
    // A second Init replaces the first set of keys: 26 letters are expected here, not 52.
    kb->Init(0, TFamKeyboard::ckClear);
    EXPECT_EQ(kb->CharButtons().size(), 26);
    TTapButton *clear = key(QStringLiteral("Key_Clear"));
    EXPECT_EQ(clear->text(), QStringLiteral("清空"));
    EXPECT_EQ(clear->property("styleLookup").toString(), QStringLiteral("Style_Key_Clear"));
    EXPECT_EQ(key(QStringLiteral("Key_A"))->width(), 68);

    kb->resize(536, 180);
    kb->Init(1);
    EXPECT_EQ(kb->findChild<TTapButton *>(QStringLiteral("Key_Clear")), nullptr);
    TTapButton *q = key(QStringLiteral("Key_Q"));
    EXPECT_EQ(QRect(q->mapTo(kb, QPoint(0, 0)), q->size()), QRect(8, 8, 48, 48));
    EXPECT_EQ(key(QStringLiteral("Key_Backspace"))->width(), 73);

    // A later resize places the same keys again for the new size.
    QPointer<TTapButton> keepQ = q;
    kb->resize(966, 180);
    EXPECT_EQ(keepQ.data(), key(QStringLiteral("Key_Q")));
    EXPECT_EQ(kb->Layout().KeyWidth, 56);
    EXPECT_EQ(q->width(), 56);
}

TEST_F(KeyboardTest, EachPressPlaysTheCueThenSendsItsCode)
{
    kb->Init(0, TFamKeyboard::ckClear);
    wt::tapAll(kb, {QStringLiteral("Key_H"), QStringLiteral("Key_Backspace"), QStringLiteral("Key_Z"),
                    QStringLiteral("Key_Clear")});
    // Letters arrive as their own character, "←" as code 9 and "清空" as code 27, in the order
    // tapped.
    EXPECT_EQ(keys, (QList<QChar>{u'H', QChar(9), u'Z', QChar(27)}));
    EXPECT_EQ(cueBeforeKey, (QList<bool>{true, true, true, true}));
}

TEST_F(KeyboardTest, NextKeysEnablesOnlyTheLettersThatLeadSomewhere)
{
    kb->Init(0, TFamKeyboard::ckClear);
    kb->NextKeys(TSearchCharSet::FromString(u"HS"));
    EXPECT_EQ(enabledLetters(), QStringLiteral("HS"));
    EXPECT_TRUE(key(QStringLiteral("Key_Backspace"))->isEnabled());
    EXPECT_TRUE(key(QStringLiteral("Key_Clear"))->isEnabled());
    // A disabled key sends nothing; the others still do.
    wt::tapAll(kb, {QStringLiteral("Key_A"), QStringLiteral("Key_S"), QStringLiteral("Key_Backspace")});
    EXPECT_EQ(keys, (QList<QChar>{u'S', QChar(9)}));

    // An empty set disables every letter.
    kb->NextKeys(TSearchCharSet());
    EXPECT_EQ(enabledLetters(), QString());
    // Lower-case letters and other characters do not enable keys.
    kb->NextKeys(TSearchCharSet::FromString(u"h1_"));
    EXPECT_EQ(enabledLetters(), QString());

    // A new Init starts with every key enabled.
    kb->Init(1);
    EXPECT_EQ(enabledLetters().size(), 26);
}

TEST_F(KeyboardTest, AKeyWhoseHandlerRebuildsTheKeyboardIsSafe)
{
    kb->Init(0);
    QPointer<TTapButton> old = key(QStringLiteral("Key_A"));
    // The rebuild runs inside the callback of the very button being pressed, so that button must
    // survive until its own press handling has returned.
    onKey = [this](QChar) { kb->Init(1); };
    wt::tap(old);
    EXPECT_EQ(keys, (QList<QChar>{u'A'}));
    // The replaced button still has to disappear afterwards; the guarded pointer turning null
    // shows that it did.
    EXPECT_TRUE(wt::waitGone(old));
    EXPECT_EQ(kb->Mode(), 1);
    onKey = nullptr;
    // The callback belongs to the keyboard, not to its buttons, so keys made by the rebuild report
    // through it without being registered again.
    wt::tap(kb, QStringLiteral("Key_M"));
    EXPECT_EQ(keys, (QList<QChar>{u'A', u'M'}));
}

TEST_F(KeyboardTest, RendersBothLayoutsInTwoSizes)
{
    kb->Init(0);
    kb->NextKeys(TSearchCharSet::FromString(u"HSGB"));
    EXPECT_TRUE(Screenshot::SavePng(kb, wt::shotPath(QStringLiteral("keyboard_grid_536x675"))));
    kb->resize(300, 520);
    kb->Init(0, TFamKeyboard::ckClear);
    EXPECT_TRUE(Screenshot::SavePng(kb, wt::shotPath(QStringLiteral("keyboard_grid_clear_300x520"))));
    kb->resize(536, 176);
    kb->Init(1);
    kb->NextKeys(TSearchCharSet::FromString(u"QWERTASDF"));
    EXPECT_TRUE(Screenshot::SavePng(kb, wt::shotPath(QStringLiteral("keyboard_typewriter_536"))));
    kb->resize(966, 176);
    // Rendered to an image instead of straight to a file, so that a pixel can be read as well.
    const QImage img = Screenshot::Render(kb);
    EXPECT_TRUE(img.save(wt::shotPath(QStringLiteral("keyboard_typewriter_966"))));
    // The background is the keyboard's dark grey.
    EXPECT_EQ(QColor(img.pixel(3, 80)), QColor(0x44, 0x44, 0x44));
}
