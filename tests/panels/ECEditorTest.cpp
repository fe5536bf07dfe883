/*
 * Tests the overlay in which a recognised rectangle is given another dish, either from its
 * candidates or from a search. The geometry is checked as plain arithmetic first. The fixture then
 * lays an editor over an item area, and its handlers log the events and searches in order, so each
 * test can compare the rectangle's data with the exact sequence reported. An editor is bound to a
 * rectangle by Init and frees itself some time after closing, so a test that goes on waits for
 * that and opens a new one. Later tests replace or destroy the rectangles while an editor still
 * refers to them.
 */
#include "panels/FamECEditor.h"

#include "../ui/WidgetTest.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "panels/FamKeyboard.h"
#include "ui/Screenshot.h"
#include "ui/TapButton.h"

#include <QHBoxLayout>
#include <QLineEdit>

using ECEditor::TDishGeometry;
using ECEditor::TItem;

namespace {

TRecognitionData rd(const QString &key, const QString &name)
{
    return TRecognitionData{key, name};
}

// A rectangle recognised as its first candidate.
TRecognitionItem rect(const QList<TRecognitionData> &candidates)
{
    // The current dish and the recognised one start out equal, so the rectangle does not count as
    // corrected. With no candidates both keep their default values.
    TRecognitionItem r;
    r.ExtData = candidates;
    if (!candidates.isEmpty())
        r.Data = r.DefaultData = candidates.first();
    return r;
}

QList<TRecognitionData> fiveDishes()
{
    return {rd("A001", "红烧肉"), rd("A003", "鱼香肉丝"), rd("A004", "麻婆豆腐"), rd("B001", "拍黄瓜"),
            rd("C001", "西红柿蛋汤")};
}

QList<TBusinessItem> found(int n)
{
    QList<TBusinessItem> out;
    for (int i = 0; i < n; ++i) {
        TBusinessItem b;
        b.Key = QStringLiteral("S%1").arg(i);
        b.Name = QStringLiteral("搜到%1").arg(i);
        out << b;
    }
    return out;
}

QString names(const QList<TItem *> &items)
{
    QStringList out;
    for (TItem *i : items)
        out << i->RData().Name;
    return out.join(QLatin1Char(','));
}

// Gives an empty string when nothing is thrown, so comparing with an expected message also fails
// if the call succeeds.
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

} // namespace

TEST(ECEditorGeometry, ButtonsAreCentredThreeARow)
{
    struct Case {
        float panel;
        float width;
        float margin;
        float x0;
    };
    // Three buttons and two gaps of 18 share the panel less a margin of 103 on each side. For 918
    // that is 712, the buttons take 3 * 214 + 36 = 678, and half of the remaining 34 is the offset
    // 17. For 450 only 244 is left, about 69 a button, so the width is held at 120 and the margins
    // shrink to (450 - 396) / 2 = 27. At 300 even 396 does not fit, which leaves (300 - 36) / 3 =
    // 88.
    const Case cases[] = {
        {918, 214, 103, 17},              // the design: dish area 712 wide
        {700, (494 - 36) / 3.0f, 103, 0}, // narrower buttons fill the area
        {450, 120, 27, 0},                // too narrow for 120: the area widens
        {300, 88, 0, 0},                  // not even then: the whole width is shared
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        const TDishGeometry g = TDishGeometry::For(c.panel, 103);
        EXPECT_NEAR(g.ButtonWidth, c.width, 1e-3);
        EXPECT_NEAR(g.SideMargin, c.margin, 1e-3);
        EXPECT_NEAR(g.X0, c.x0, 1e-3);
    }
}

namespace {

// The editor laid over a window's item area, editing the window's rectangles.
class ECEditorTest : public ::testing::Test {
protected:
    // Selects SDL's dummy audio driver, so taps need no sound device. It has to be set before SDL
    // opens its audio.
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        itemArea = new QWidget(form.get());
        itemArea->setGeometry(0, 0, 918, 643);
        itemArea->show();
        rects.Assign({rect(fiveDishes()), rect({rd("D001", "米饭"), rd("D002", "A5套餐")})});
        editor = open();
    }
    // The pointer is null if the editor has already freed itself, and deleting null does nothing.
    // A live editor must go while the fixture is whole, because its close handler writes to
    // events.
    void TearDown() override { delete editor.data(); }

    TFamECEditor *open()
    {
        auto *e = new TFamECEditor(form.get());
        // Changing the parent hides a widget in Qt, so show comes after this, and raise puts the
        // editor above its siblings.
        e->setParent(itemArea);
        e->SetOnChange(e, [this](TFamECEditor *s) {
            // The member is assigned only when open returns, so this comparison holds only for
            // changes reported after that.
            EXPECT_EQ(s, editor);
            events << QStringLiteral("change");
            if (onChange)
                onChange();
        });
        e->SetOnClose(e, [this](TFamECEditor *) { events << QStringLiteral("close"); });
        e->SetOnSetSearchMode(e, [this](TFamECEditor *, bool on) {
            events << (on ? QStringLiteral("search on") : QStringLiteral("search off"));
        });
        e->SetOnSearchEvent(
            e, [this](TFamECEditor *, const QString &text, QList<TBusinessItem> &items, int max) {
                searches << text;
                EXPECT_EQ(max, 33);
                // The text is ignored and the results are handed over uncut even beyond max, so
                // the editor itself has to enforce the limit.
                items = results;
            });
        e->show();
        e->raise();
        return e;
    }

    // A missing button is recorded as a failure without ending the test, and the caller then gets
    // null.
    TItem *button(const QString &name)
    {
        for (TItem *b : editor->Items())
            if (b->RData().Name == name)
                return b;
        ADD_FAILURE() << "no dish button " << name.toStdString();
        return nullptr;
    }

    wt::Form form{QSize(1024, 768)};
    QWidget *itemArea;
    TRecognitionItems rects;
    QPointer<TFamECEditor> editor;
    QStringList events, searches;
    QList<TBusinessItem> results;
    // Runs inside the change event, so a test can call back into the editor in the middle of a
    // pick.
    std::function<void()> onChange;
};

} // namespace

TEST_F(ECEditorTest, ShowsTheCandidatesWithTheCurrentDishSelected)
{
    EXPECT_EQ(editor->geometry(), itemArea->rect()) << "fills its parent";
    editor->Init(rects.Ref(0));
    EXPECT_TRUE(rects.At(0).Editing);
    EXPECT_FALSE(rects.At(1).Editing);
    EXPECT_EQ(names(editor->Items()), QStringLiteral("红烧肉,鱼香肉丝,麻婆豆腐,拍黄瓜,西红柿蛋汤"));
    const QList<TItem *> b = editor->Items();
    // 214 wide, three a row, 18 apart, centred in the 712-wide dish area.
    const int xs[] = {17, 249, 481};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[i]->geometry(), QRect(xs[i % 3], (i / 3) * 74, 214, 56));
        EXPECT_EQ(b[i]->IsSelected(), i == 0);
        EXPECT_EQ(b[i]->StyleValue(u"Text.Text").toString(), b[i]->RData().Name);
    }
    QWidget *layItems = wt::find<QWidget>(editor, QStringLiteral("layItems"));
    EXPECT_EQ(layItems->geometry(), QRect(103, 161, 712, 418));
    EXPECT_TRUE(wt::find<QWidget>(editor, QStringLiteral("btnSearch"))->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(editor, QStringLiteral("rtgSearch"))->isVisible());

    // The current dish takes the tap and does nothing.
    wt::tap(b[0]);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(editor->Released());
    EXPECT_EQ(rects.At(0).Data.Key, QStringLiteral("A001"));
}

TEST_F(ECEditorTest, PickingADishWritesItAndCloses)
{
    editor->Init(rects.Ref(0));
    wt::tap(button(QStringLiteral("麻婆豆腐")));
    EXPECT_EQ(rects.At(0).Data, rd("A004", "麻婆豆腐"));
    EXPECT_TRUE(rects.At(0).IsCorrected());
    EXPECT_EQ(rects.At(0).DefaultData.Key, QStringLiteral("A001"));
    EXPECT_FALSE(rects.At(0).Editing);
    EXPECT_EQ(events, (QStringList{"change", "close"}));
    EXPECT_TRUE(wt::waitGone(editor));
    // Counted again once the editor is gone, because destroying an open editor reports a close
    // too.
    EXPECT_EQ(events.size(), 2) << "closing is reported once";

    // Picked back to the recognised dish, the rectangle is no longer corrected.
    editor = open();
    editor->Init(rects.Ref(0));
    // The selection follows the rectangle's current dish, not the first candidate.
    EXPECT_TRUE(button(QStringLiteral("麻婆豆腐"))->IsSelected());
    wt::tap(button(QStringLiteral("红烧肉")));
    EXPECT_FALSE(rects.At(0).IsCorrected());
    EXPECT_TRUE(wt::waitGone(editor));
}

TEST_F(ECEditorTest, TappingTheBackdropClosesWithoutAChange)
{
    editor->Init(rects.Ref(1));
    // Beside the dish area, and on the empty part of the search bar.
    wt::tapAt(form.get(), QPoint(40, 400));
    EXPECT_EQ(events, QStringList{QStringLiteral("close")});
    EXPECT_EQ(rects.At(1).Data.Key, QStringLiteral("D001"));
    EXPECT_FALSE(rects.At(1).Editing);
    EXPECT_TRUE(wt::waitGone(editor));

    editor = open();
    editor->Init(rects.Ref(1));
    // This point lies above the dish area, which starts at 161; the earlier one was left of its
    // edge at 103.
    wt::tapAt(form.get(), QPoint(150, 20));
    EXPECT_EQ(events, (QStringList{"close", "close"}));
    EXPECT_TRUE(wt::waitGone(editor));
}

TEST_F(ECEditorTest, InitMovesTheEditingMarkAndRefusesNoItem)
{
    editor->Init(rects.Ref(0));
    // Moving straight to another rectangle must clear the first mark, or two rectangles would show
    // as being edited.
    editor->Init(rects.Ref(1));
    EXPECT_FALSE(rects.At(0).Editing);
    EXPECT_TRUE(rects.At(1).Editing);
    EXPECT_EQ(names(editor->Items()), QStringLiteral("米饭,A5套餐"));

    EXPECT_EQ(messageOf([&] { editor->Init(PRecognitionItem()); }), QStringLiteral("编辑对象为空"));
    EXPECT_FALSE(rects.At(1).Editing) << "the item edited before is let go";
    // An index beyond the two rectangles gives a reference that Init refuses just as it does an
    // empty one.
    EXPECT_EQ(messageOf([&] { editor->Init(rects.Ref(7)); }), QStringLiteral("编辑对象为空"));

    // Freed at once by its owner: the close is reported and the mark cleared.
    editor->Init(rects.Ref(0));
    delete editor.data();
    // One close in all: neither the repeated Init calls nor the refused ones reported any.
    EXPECT_EQ(events, QStringList{QStringLiteral("close")});
    EXPECT_FALSE(rects.At(0).Editing);
}

TEST_F(ECEditorTest, SearchModeFindsDishesWithTheKeyboard)
{
    editor->Init(rects.Ref(0));
    // Set before the tap, because entering search mode searches at once with an empty text.
    results = found(4);
    results[2].Key = QStringLiteral("A001"); // the current dish among the results
    wt::tap(editor, QStringLiteral("btnSearch"));
    EXPECT_TRUE(editor->SearchMode());
    EXPECT_TRUE(wt::find<QWidget>(editor, QStringLiteral("rtgSearch"))->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(editor, QStringLiteral("btnSearch"))->isVisible());
    EXPECT_EQ(events, QStringList{QStringLiteral("search on")});
    EXPECT_EQ(searches, QStringList{QString()});
    EXPECT_EQ(names(editor->Items()), QStringLiteral("搜到0,搜到1,搜到2,搜到3"));
    // This result has another name than the current dish but the same key, so the key decides the
    // selection.
    EXPECT_TRUE(editor->Items()[2]->IsSelected());

    // Keys from the keyboard: letters (upper-cased) and backspace; the rest is ignored.
    wt::Form side(QSize(TFamKeyboard::DesignWidth, TFamKeyboard::DesignHeight));
    auto *kb = new TFamKeyboard(side.get());
    kb->Init(0);
    kb->SetOnKey(kb, [this](TFamKeyboard *, QChar c) { editor->SetSearchChar(c); });
    kb->show();
    wt::tap(kb, QStringLiteral("Key_Z"));
    EXPECT_EQ(editor->SearchText(), QStringLiteral("Z"));
    editor->SetSearchChar(u'h');
    editor->SetSearchChar(u'5');
    editor->SetSearchChar(QChar(27)); // not a code of this search
    wt::tap(kb, QStringLiteral("Key_Backspace"));
    editor->SetSearchChar(QChar(9));
    // The digit and code 27 start no search. Code 9 acts as a backspace, which takes the text from
    // Z to empty.
    EXPECT_EQ(searches, (QStringList{"", "Z", "ZH", "Z", ""}));
    EXPECT_EQ(editor->SearchText(), QString());

    // The clear button empties the text, which searches again.
    editor->SetSearchChar(u'G');
    QWidget *clear = wt::find<QWidget>(editor, QStringLiteral("btnClear"));
    EXPECT_TRUE(clear->isVisible());
    wt::tap(clear);
    EXPECT_EQ(searches.mid(5), (QStringList{"G", ""}));

    // Picking a search result writes it as any candidate.
    wt::tap(button(QStringLiteral("搜到3")));
    EXPECT_EQ(rects.At(0).Data, rd("S3", "搜到3"));
    // Picking a result closes the editor without reporting that search mode went off.
    EXPECT_EQ(events, (QStringList{"search on", "change", "close"}));
}

TEST_F(ECEditorTest, AtMost33DishesAndOnlyTheRowsThatFit)
{
    // 33 dishes make 11 rows, 11 * 74 - 18 = 796 high, so the area is enlarged to let the limit of
    // 33 decide rather than the height.
    itemArea->resize(918, 1100);
    editor->Init(rects.Ref(0));
    results = found(40);
    wt::tap(editor, QStringLiteral("btnSearch"));
    EXPECT_EQ(editor->Items().size(), 33);
    EXPECT_EQ(editor->Items().last()->RData().Key, QStringLiteral("S32"));

    // On the design height the dish area holds five rows.
    itemArea->resize(918, 643);
    // Five rows end at 352, while a sixth would end at 426, past the height of 418.
    EXPECT_EQ(editor->Items().size(), 15);
    // A narrow area keeps three to a row with the recomputed width.
    itemArea->resize(300, 643);
    EXPECT_EQ(editor->Items().first()->width(), 88);
    EXPECT_EQ(wt::find<QWidget>(editor, QStringLiteral("layItems"))->geometry().left(), 0);
    itemArea->resize(450, 643);
    EXPECT_EQ(editor->Items().first()->width(), 120);
    EXPECT_EQ(wt::find<QWidget>(editor, QStringLiteral("layItems"))->geometry(), QRect(27, 161, 396, 418));
}

TEST_F(ECEditorTest, SearchBoxMarginsFollowTheBarWidth)
{
    editor->Init(rects.Ref(0));
    wt::tap(editor, QStringLiteral("btnSearch"));
    QWidget *box = wt::find<QWidget>(editor, QStringLiteral("rtgSearch"));
    const struct {
        int width, left, boxWidth;
    } cases[] = {{918, 300, 318}, {900, 300, 300}, {600, 150, 300}, {299, 0, 299}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        itemArea->resize(c.width, 643);
        EXPECT_EQ(box->geometry().left(), c.left);
        EXPECT_EQ(box->width(), c.boxWidth);
        EXPECT_EQ(box->height(), 56);
    }
}

TEST_F(ECEditorTest, RectanglesReplacedWhileOpenAreNeverWritten)
{
    editor->Init(rects.Ref(0));
    // Held in a guarded pointer, since a button may be freed while the test still refers to it.
    QPointer<TItem> pick = button(QStringLiteral("拍黄瓜"));
    // The next tray arrives: the same place in the list is another dish now.
    rects.Assign({rect({rd("E002", "豆浆"), rd("E001", "鲜榨橙汁")})});
    wt::tap(pick);
    EXPECT_EQ(rects.At(0).Data.Key, QStringLiteral("E002"));
    EXPECT_FALSE(rects.At(0).Editing);
    // Only a close: the pick is dropped without a change event, because its rectangle no longer
    // exists.
    EXPECT_EQ(events, QStringList{QStringLiteral("close")});
    EXPECT_TRUE(wt::waitGone(editor));

    // Editing a rectangle of a list that goes away altogether.
    editor = open();
    {
        TRecognitionItems gone;
        gone.Assign({rect(fiveDishes())});
        editor->Init(gone.Ref(0));
        EXPECT_TRUE(gone.At(0).Editing);
    }
    // The reference turns invalid when its list is destroyed, so the tap below finds nothing to
    // write to.
    EXPECT_FALSE(editor->Item().IsValid());
    wt::tap(button(QStringLiteral("拍黄瓜")));
    EXPECT_EQ(events, (QStringList{"close", "close"}));
    EXPECT_TRUE(wt::waitGone(editor));

    // A release after the list changed leaves the new rectangles alone.
    editor = open();
    editor->Init(rects.Ref(0));
    rects.Assign({rect({rd("F1", "新")})});
    // Set by hand so that the check after Release would notice if it cleared the mark on a
    // rectangle it was not editing.
    rects.Ref(0).Get()->Editing = true; // as the window might mark it
    editor->Release();
    EXPECT_TRUE(rects.At(0).Editing);
    EXPECT_TRUE(wt::waitGone(editor));
}

TEST_F(ECEditorTest, APickWhoseHandlerReopensTheEditorIsSafe)
{
    editor->Init(rects.Ref(0));
    // The tapped button is destroyed while its own tap is still being handled, so the editor must
    // not touch it after the event.
    onChange = [this] { editor->Init(rects.Ref(1)); }; // rebuilds the buttons under the tap
    QPointer<TItem> tapped = button(QStringLiteral("鱼香肉丝"));
    wt::tap(tapped);
    EXPECT_EQ(rects.At(0).Data.Key, QStringLiteral("A003"));
    EXPECT_EQ(events, (QStringList{"change", "close"}));
    // The close that follows the change also clears the mark on the rectangle the handler moved
    // to.
    EXPECT_FALSE(rects.At(1).Editing);
    EXPECT_TRUE(wt::waitGone(editor));
    EXPECT_TRUE(tapped.isNull());
}

TEST_F(ECEditorTest, RendersCandidatesAndSearch)
{
    auto *camera = new QWidget(itemArea);
    camera->setAutoFillBackground(true);
    QPalette p = camera->palette();
    p.setColor(QPalette::Window, QColor(0x2F, 0x6F, 0x4F));
    camera->setPalette(p);
    camera->setGeometry(itemArea->rect());
    camera->show();
    // Made after the editor, so it would lie on top of it. Lowered, it serves as the coloured
    // background seen behind the editor.
    camera->lower();
    // Added before Init, which builds the buttons. The sixth candidate fills the second row and
    // has a longer name to draw.
    rects.Ref(0).Get()->ExtData.append(rd("E001", "鲜榨橙汁（大杯）"));
    editor->Init(rects.Ref(0));
    EXPECT_TRUE(Screenshot::SavePng(itemArea, wt::shotPath(QStringLiteral("eceditor_candidates"))));

    results = found(10);
    results[1].Name = QStringLiteral("红烧肉");
    // Given the current dish's key, so the picture includes a selected button among the results.
    results[1].Key = QStringLiteral("A001");
    wt::tap(editor, QStringLiteral("btnSearch"));
    editor->SetSearchChar(u'H');
    editor->SetSearchChar(u'S');
    EXPECT_TRUE(Screenshot::SavePng(itemArea, wt::shotPath(QStringLiteral("eceditor_search"))));
}
