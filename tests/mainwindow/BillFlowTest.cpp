/*
 * Drives the main window through whole bills against scripted recognition and catering servers.
 * The window's worker fetches generated pictures, the recognition server's answers become
 * rectangles and bill lines, and the catering server's preview prices them. The tests then tap
 * buttons, correct dishes or edit by hand, pumping the event loop until the expected lines, cues
 * or uploads appear. Derived fixtures also record the cues played, through an observer that is set
 * after the base set-up and removed before the base tear-down. Answers are scripted before the
 * window opens, because the worker starts asking on its own.
 */
#include "TrayPictures.h"
#include "WindowTest.h"
#include "audio/Sound.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamModal.h"
#include "dialogs/FamNextWarning.h"
#include "dialogs/FamNumPanel.h"
#include "foundation/Json.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainBill.h"
#include "outbox/Outbox.h"
#include "panels/FamECEditor.h"
#include "panels/FamManualItemClass.h"
#include "panels/FamManualItemSearch.h"
#include "panels/FamManualItems.h"
#include "panels/FamSelectedItems.h"
#include "panels/ManualItemClassItem.h"
#include "panels/ManualItemsItem.h"
#include "panels/SelectedItemsItem.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <mutex>

namespace {

// "group:key:amount", with ":L" for a locked line, in display order.
QStringList linesOf(const TFamSelectedItems *panel)
{
    // Two portions of A001 locked in group 0 give "0:A001:2:L", and a single open A003 in group 1
    // gives "1:A003:1".
    QStringList out;
    for (const TItemData &l : panel->GetData())
        out << QStringLiteral("%1:%2:%3%4")
                   .arg(l.GroupIndex)
                   .arg(l.Key, l.Amount.toString(0), l.Locked ? QStringLiteral(":L") : QString());
    // Sorting makes the comparison independent of row order. WaitLines() sorts its expected lines
    // in the same way, so a test may list them in whichever order reads best.
    out.sort();
    return out;
}

// Base fixture for the bill tests. It opens the window with the editing features switched on,
// feeds pictures to the worker and offers waits that pump events until a state is reached or the
// deadline passes.
class BillFlowTest : public wtest::WindowTestBase {
protected:
    // Fixtures that vary one switch call this first and then overwrite that switch, so the
    // remaining settings stay as they are here.
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        s.AllowEC = true;
        s.Discount = true;
        s.BatchBill = true;
        s.ECNotify = true;
        catering.setPluginFlag(QStringLiteral("2003070"), false);
    }

    // Opens the window and lets the worker take pictures of the given width
    // (the view shows the same picture).
    void Start(int width = 1280)
    {
        ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
        ASSERT_TRUE(WaitShopLoaded());
        // The shop data is loaded by now, so names and prices can be found for the dishes in the
        // first answers.
        UsePictures([width](int) { return width; });
    }

    // Each picture the worker asks for gets the width widthOf(n) for its number n.
    void UsePictures(std::function<int(int)> widthOf)
    {
        // The view receives picture 0 once, while the worker's number n grows with every request.
        // With a constant width both have the same size, which the checks on scaled rectangles
        // rely on.
        window->CameraView()->SetPicture(tray(widthOf(0)));
        // The callback outlives this function, so it holds the counter through a shared pointer.
        // Being atomic, the counter can be advanced from whichever thread asks for a picture.
        auto counter = std::make_shared<std::atomic<int>>(0);
        window->Worker()->SetOnGetImage([widthOf, counter](const QString &AExt, QByteArray &AStream) {
            AStream = encoded(tray(widthOf(counter->fetch_add(1))), AExt);
            return true;
        });
    }

    // Waits for the lines and for their price together, so that totals read afterwards belong to
    // exactly these lines. The result is meant for ASSERT_TRUE.
    bool WaitLines(const QStringList &want)
    {
        QStringList sorted = want;
        sorted.sort();
        const bool ok = testsupport::pumpUntil(
            [&] { return linesOf(window->SelectItems()) == sorted && window->SelectItems()->Priced(); },
            wtest::Deadline);
        // The message lists the lines as they stand at the deadline. If they equal the wanted
        // ones, it was the price that did not arrive.
        if (!ok)
            ADD_FAILURE() << "lines: " << linesOf(window->SelectItems()).join(' ').toStdString();
        return ok;
    }

    // Tests call this after moving to the next tray, before they use the window's buttons again.
    bool WaitNoNotice()
    {
        return testsupport::pumpUntil([] { return !TFamNextWarning::Showing(); }, wtest::Deadline);
    }

    // The editor may appear some time after DoEC() returns. On a timeout the result is null, so
    // callers assert it before use.
    TFamECEditor *WaitEditor()
    {
        testsupport::pumpUntil([&] { return window->ECEditor() != nullptr; }, wtest::Deadline);
        return window->ECEditor();
    }
};

// Four rectangles of two dishes collapse into two lines with amounts 3 and 1, while the overlay
// and the recognition list keep one entry for each rectangle.
TEST_F(BillFlowTest, ATrayBecomesRectanglesAndAPricedBillWithItsTotals)
{
    // Each rectangle is given by its key, its centre and its size. The first, centred on (200,
    // 300) and 200 wide and high, has its left edge at 200 - 100 = 100 and its bottom edge at 300
    // + 100 = 400.
    ai.setPredictAnswers({answer({{"A001", 200, 300, 200, 200},
                                  {"A001", 450, 300, 200, 200},
                                  {"A001", 700, 300, 200, 200},
                                  {"A003", 950, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:3", "0:A003:1"}));
    EXPECT_EQ(window->CameraView()->OverlayCount(), 4);
    const TRecognitionItems &items = window->RecognitionItems();
    ASSERT_EQ(items.Count(), 4);
    // The rectangle in the view: scaled by the fit of the 1280-wide picture
    // into the view and moved by its offset.
    const QRectF fit = window->CameraView()->FittedRect();
    // If the picture were fitted to a width of 640, the scale would be 0.5 and the left edge at
    // 100 would appear 50 to the right of the fitted picture's edge. One unit of tolerance absorbs
    // rounding.
    const double scale = fit.width() / 1280;
    EXPECT_NEAR(items.At(0).DisplayRect.Left, fit.left() + 100 * scale, 1.0);
    EXPECT_NEAR(items.At(0).DisplayRect.Bottom, fit.top() + 400 * scale, 1.0);
    EXPECT_EQ(items.At(0).Data.Name, QStringLiteral("红烧肉"));
    EXPECT_EQ(items.At(0).ExtData.size(), 2);
    // The second candidate is the dish that the correction tests later choose in the editor in
    // place of A001.
    EXPECT_EQ(items.At(0).ExtData.at(1).Key, QStringLiteral("A002"));
    EXPECT_FALSE(textOf(window.get(), "txtMA").isEmpty());
    EXPECT_TRUE(textOf(window.get(), "txtAR1").startsWith(QStringLiteral("￥")));
    // The count adds up the amounts, 3 + 1 = 4, and not the two lines.
    EXPECT_EQ(textOf(window.get(), "txtItemsCount"), QStringLiteral("共 4.00 份"));
    auto *bar = wt::find<QProgressBar>(window.get(), QStringLiteral("psbMathingInt"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->value(), bar->minimum());
    Shot(QStringLiteral("bill_tray_four_rectangles"));
}

TEST_F(BillFlowTest, AnUnknownDishShowsItsKey)
{
    ai.setPredictAnswers({answer({{"ZZ99", 400, 300, 200, 200}})});
    Start();
    // Only the rectangle is awaited. WaitLines() would also want a price, and the catering server
    // gives none for a dish it does not know.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return window->RecognitionItems().Count() == 1; }, wtest::Deadline));
    EXPECT_EQ(window->RecognitionItems().At(0).Data.Name, QStringLiteral("ZZ99"));
}

// Each tray keeps its own amounts: the locked lines are the panel's lines,
// not the panel's lines added to the earlier locked ones again.
TEST_F(BillFlowTest, ThreeTraysKeepTheirAmounts)
{
    ai.setPredictAnswers({answer({{"A001", 300, 300, 200, 200}, {"A001", 700, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:2"}));

    ai.setPredictAnswers({answer({{"A003", 500, 300, 200, 200}})});
    wt::tap(window->btnBatchBillNext);
    // Moving on locks the lines of group 0 and opens group 1, which takes the dishes recognised
    // from then on.
    ASSERT_TRUE(WaitLines({"0:A001:2:L", "1:A003:1"}));
    ASSERT_TRUE(WaitNoNotice());

    ai.setPredictAnswers({answer({{"A001", 500, 300, 200, 200}})});
    wt::tap(window->btnBatchBillNext);
    // A001 comes back on the third tray as its own line in group 2. It must not raise the locked
    // line of group 0 from 2 to 3.
    ASSERT_TRUE(WaitLines({"0:A001:2:L", "1:A003:1:L", "2:A001:1"}));
    EXPECT_EQ(window->Bill()->CurrBillInfo().CurrGroup, 2);
    EXPECT_EQ(window->Bill()->CurrBillInfo().LockedItemData.size(), 2);

    // An empty tray after "下一盘" shows only the locked lines.
    ASSERT_TRUE(WaitNoNotice());
    ai.setPredictAnswers({answer({})});
    wt::tap(window->btnBatchBillNext);
    // The third tray is now locked as well, and the empty fourth one contributes no line of its
    // own.
    ASSERT_TRUE(WaitLines({"0:A001:2:L", "1:A003:1:L", "2:A001:1:L"}));

    wt::tap(window->btnBatchBillClear);
    // Clearing starts over at group 0 with nothing locked, so the next tray cannot inherit lines
    // from this bill.
    EXPECT_EQ(window->Bill()->CurrBillInfo().CurrGroup, 0);
    EXPECT_TRUE(window->Bill()->CurrBillInfo().LockedItemData.isEmpty());
}

TEST_F(BillFlowTest, TheWholeBillDiscountShowsItsTag)
{
    ai.setPredictAnswers({answer({{"A001", 300, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:1"}));
    wt::tap(window->btnBatchBillNext);
    ai.setPredictAnswers({answer({{"A003", 300, 300, 200, 200}})});
    ASSERT_TRUE(WaitLines({"0:A001:1:L", "1:A003:1"}));
    ASSERT_TRUE(WaitNoNotice());
    wt::tap(window->btnItemsEdit);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    // Hand-editing keeps the bill.
    ASSERT_TRUE(WaitLines({"0:A001:1:L", "1:A003:1"}));
    auto *tag = wt::find<QWidget>(window.get(), QStringLiteral("rtgDiscountTag"));
    ASSERT_NE(tag, nullptr);
    // Without a discount the tag stays hidden, which gives the cases below a known starting point.
    EXPECT_TRUE(tag->isHidden());

    // An entered discount, the whole percentage kept from it and whether the tag shows. 85.7 is
    // cut to 85 and not rounded to 86, 100 means no discount and hides the tag, and 0 is a real
    // discount that shows it.
    struct Case {
        double entered;
        int percent;
        bool tag;
    };
    for (const Case c : {Case{85.7, 85, true}, Case{100, 100, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.entered);
        wt::tap(window->btnDiscount);
        TFamNumPanel *pad = nullptr;
        for (TFamModal *m : ModalsOf(window.get()))
            if (auto *p = qobject_cast<TFamNumPanel *>(m))
                pad = p;
        ASSERT_NE(pad, nullptr);
        // The close callback is called directly with an accepted value, so no keys need tapping.
        // The pad is then deleted here, and as deleteLater() waits for the event loop, Settle()
        // comes before the checks and the next round.
        pad->OnClose()(true, *Currency::fromDouble(c.entered));
        pad->deleteLater();
        Settle();
        EXPECT_EQ(window->Bill()->CurrBillInfo().Discount, c.percent);
        EXPECT_EQ(window->SelectItems()->Discount(), c.percent);
        EXPECT_EQ(!tag->isHidden(), c.tag);
    }
    // The last case left the discount at 0. Setting 90 shows that a discount on the whole bill
    // leaves the lines and their amounts alone, and gives the screenshot a visible tag.
    wt::tap(window->btnDiscount);
    for (TFamModal *m : ModalsOf(window.get()))
        if (auto *p = qobject_cast<TFamNumPanel *>(m)) {
            p->OnClose()(true, *Currency::fromDouble(90));
            p->deleteLater();
        }
    Settle();
    ASSERT_TRUE(WaitLines({"0:A001:1:L", "1:A003:1"}));
    Shot(QStringLiteral("bill_two_trays_discount"));
}

// The rectangles of answer n are at x = 100 + 10 n on a picture 1000 + 4 n
// wide: a correction must travel with the picture of its own answer.
TEST_F(BillFlowTest, ACorrectionChangesTheBillAndIsUploadedWithItsOwnPicture)
{
    // Answer n puts its first rectangle's centre at x = 300 + 10 n, so the position alone tells
    // later which answer a correction came from. The second rectangle stays put and is never
    // corrected.
    QList<QByteArray> answers;
    for (int n = 0; n < 40; ++n)
        answers << answer({{"A001", 300 + 10 * n, 300, 200, 200}, {"A003", 700, 300, 200, 200}});
    ai.setPredictAnswers(answers);
    ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
    ASSERT_TRUE(WaitShopLoaded());
    // The width encodes the same n as the answer. Taking n modulo 40 repeats the widths after as
    // many pictures as there are answers.
    UsePictures([](int n) { return 1000 + 4 * (n % 40); });
    ASSERT_TRUE(WaitLines({"0:A001:1", "0:A003:1"}));

    // This is a copy, so the coordinates stay valid even if a later answer replaces the list.
    const TRecognitionItem first = window->RecognitionItems().At(0);
    const QRectF r(QPointF(first.DisplayRect.Left, first.DisplayRect.Top),
                   QPointF(first.DisplayRect.Right, first.DisplayRect.Bottom));
    // DoEC() takes a point in the view's coordinates, the ones DisplayRect uses. The centre is
    // sure to lie inside the rectangle.
    window->DoEC(r.center());
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_EC);
    TFamECEditor *editor = WaitEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(window->RecognitionItems().At(0).Editing);
    Shot(QStringLiteral("bill_editor_candidates"));

    // Answers that come while correcting leave the rectangles alone.
    const uint64_t generation = window->RecognitionItems().Generation();
    // Further predict requests must reach the server before the generation is compared. Otherwise
    // an unchanged generation might only mean that the worker had been idle.
    const size_t asked = ai.requestsFor("/dmp/ai/predict").size();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ai.requestsFor("/dmp/ai/predict").size() >= asked + 2; },
                                       wtest::Deadline));
    Settle();
    EXPECT_EQ(window->RecognitionItems().Generation(), generation);

    ECEditor::TItem *other = nullptr;
    for (ECEditor::TItem *b : editor->Items())
        if (b->RData().Key == QStringLiteral("A002"))
            other = b;
    ASSERT_NE(other, nullptr);
    wt::tap(other);
    // Only the corrected rectangle changes its line. A001 leaves the bill because this was its
    // single portion.
    ASSERT_TRUE(WaitLines({"0:A002:1", "0:A003:1"}));
    // The corrected line must have lost its Default mark, while A003, which nobody touched, must
    // still carry it.
    for (const TItemData &l : window->SelectItems()->GetData())
        EXPECT_EQ(l.Default, l.Key != QStringLiteral("A002")) << l.Key.toStdString();
    EXPECT_TRUE(window->RecognitionItems().At(0).IsCorrected());
    Shot(QStringLiteral("bill_tray_corrected"));
    // Paid now, the tray would count one correction and one dish as named.
    const Quality::Tray quality = window->TrayQuality();
    ASSERT_EQ(quality.corrected.size(), 1);
    EXPECT_EQ(quality.corrected[0].from.key, QStringLiteral("A001"));
    EXPECT_EQ(quality.corrected[0].to.key, QStringLiteral("A002"));
    ASSERT_EQ(quality.recognised.size(), 1);
    EXPECT_EQ(quality.recognised[0].key, QStringLiteral("A003"));
    // The corrected dish counts as corrected and not as added, so this list stays empty.
    EXPECT_TRUE(quality.added.isEmpty());

    // Leaving the tray is what sends the correction. Until then it exists only in the window.
    wt::tap(window->btnBatchBillNext);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ai.modifies().size() == 1; }, wtest::Deadline));
    const auto upload = ai.modifies().front();
    const Json info = Json::parse(upload.Info.toStdString());
    // The upload names just the corrected rectangle. A003 was recognised in the same picture but
    // is left out.
    ASSERT_EQ(info["data"].size(), 1u);
    EXPECT_EQ(info["data"][0]["new"]["id"].get<std::string>(), "A002");
    EXPECT_EQ(info["data"][0]["old"]["id"].get<std::string>(), "A001");
    // Turns the centre's x back into n. An x of 330 gives n = 3, and the picture must then be 1000
    // + 4 * 3 = 1012 wide. A picture taken while the editor was open would have another width.
    const int n = (int(info["data"][0]["rect"]["x"].get<int64_t>()) - 300) / 10;
    EXPECT_EQ(encodedWidth(upload.Image), 1000 + 4 * n) << "the picture of the corrected answer";
}

TEST_F(BillFlowTest, RestoringRecognitionDropsTheCorrectionsUnsent)
{
    ai.setPredictAnswers({answer({{"A001", 400, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:1"}));
    const TRecognitionItem first = window->RecognitionItems().At(0);
    window->DoEC(QPointF((first.DisplayRect.Left + first.DisplayRect.Right) / 2,
                         (first.DisplayRect.Top + first.DisplayRect.Bottom) / 2));
    TFamECEditor *editor = WaitEditor();
    ASSERT_NE(editor, nullptr);
    // The search mode puts the keyboard where the totals were.
    wt::tap(editor, QStringLiteral("btnSearch"));
    EXPECT_TRUE(wt::find<QWidget>(window.get(), QStringLiteral("layInfo"))->isHidden());
    Shot(QStringLiteral("bill_editor_search"));
    // A QPointer turns null when its object is deleted, so the wait below can watch the editor
    // disappear without touching freed memory.
    QPointer<TFamECEditor> watch = editor;
    wt::tap(window->btnEC); // "恢复识别"
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
    EXPECT_TRUE(wt::waitGone(watch));
    // Going back to recognition drops the old rectangles at once, so this is checked before a new
    // answer can bring some.
    EXPECT_EQ(window->RecognitionItems().Count(), 0);
    window->UploadCorrections();
    // Anything queued would stay in the outbox until the server had it.
    ASSERT_TRUE(testsupport::pumpUntil([] { return OutboxModule::Length() == 0; }, wtest::Deadline));
    // Both checks are needed. An empty outbox alone could mean that a correction had already been
    // delivered, and an empty list on the server alone could mean that one was still waiting.
    EXPECT_TRUE(ai.modifies().empty());
}

TEST_F(BillFlowTest, ADoubleClickBesideEveryRectangleChangesNothing)
{
    // The only rectangle covers x 350 to 450 and y 250 to 350 of the picture, so the point (2, 2)
    // in the view's corner is well outside it.
    ai.setPredictAnswers({answer({{"A001", 400, 300, 100, 100}})});
    Start();
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return window->RecognitionItems().Count() == 1; }, wtest::Deadline));
    window->DoEC(QPointF(2, 2));
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
    EXPECT_EQ(window->ECEditor(), nullptr);
}

// "Notify_Pay" after a recognised bill: once, when the sound timer has run
// out and the bill has its price; never for a bill whose preview failed, which
// shows the error with its prefix and leaves nothing to be paid with.
struct PayCueCase {
    // The name generator of the suite appends this to the test's name, so it must be unique and
    // made of letters, digits or underscores.
    const char *name;
    const char *dish;
    int previewDelayMs;         // the catering preview answers this late
    const char *previewFailure; // the preview fails with this; null: it prices
    // Also decides what the test waits for: the cues when this is above zero, the error box when
    // it is zero.
    int cues;
    const char *error; // the error box afterwards
};

// Counts the payment cues and notes for each one whether the panel had its price at that moment. A
// cue that came too early is therefore caught even if the price arrives later.
class PayCueTest : public BillFlowTest, public ::testing::WithParamInterface<PayCueCase> {
protected:
    void SetUp() override
    {
        BillFlowTest::SetUp();
        // The observer belongs to the module and not to the window. It is set after the base
        // set-up, since it reads the window whenever the cue sounds.
        SoundModule::SetPlayObserver([this](const QString &name) {
            if (name != SoundCue::Notify_Pay)
                return;
            std::lock_guard lock(m_mutex);
            // Heard on the UI thread: the panel can be asked as it stands.
            pricedWhenHeard << window->SelectItems()->Priced();
        });
    }
    void TearDown() override
    {
        // The observer holds this fixture and uses its window, so it has to go before the base
        // class tears the window down.
        SoundModule::SetPlayObserver({});
        BillFlowTest::TearDown();
    }
    int cues()
    {
        std::lock_guard lock(m_mutex);
        return int(pricedWhenHeard.size());
    }
    // Gives the message of the first error box not yet released, or an empty string when there is
    // none. The same call thus serves to wait for an error and to check that none is shown.
    QString errorBox() const
    {
        for (TFamModal *m : ModalsOf(window.get()))
            if (auto *box = qobject_cast<TFamErrorMessage *>(m); box && !box->Released())
                return box->Message();
        return QString();
    }

    std::mutex m_mutex;
    // One element for each cue heard, in order, holding the panel's Priced() at that moment.
    QList<bool> pricedWhenHeard;
};

TEST_P(PayCueTest, NotifyPayFollowsOnlyAPricedRecognisedBill)
{
    const PayCueCase &c = GetParam();
    const QByteArray billPrice = "/zq8/canyin/aiidentify/aibill/getbillprice";
    // The case is captured by value, so the route does not depend on the test function's reference
    // while it answers.
    catering.setRoute(billPrice, [this, c](const FakeCateringServer::Call &call) {
        ScriptedAnswer a;
        // Pricing throws for a dish missing from the catalogue. The catch turns that into an
        // ordinary failed answer, which is how the case with ZZ99 gets its message.
        try {
            a = c.previewFailure ? FakeCateringServer::failure(0, QString::fromUtf8(c.previewFailure))
                                 : FakeCateringServer::ok(catering.priceBill(call.body));
        } catch (const QmrError &e) {
            a = FakeCateringServer::failure(0, e.message());
        }
        // The delay is added to successes and failures alike, so both can be made to arrive after
        // the sound timer.
        a.delayMs = c.previewDelayMs;
        return a;
    });
    ai.setPredictAnswers({answer({{c.dish, 300, 300, 200, 200}, {c.dish, 700, 300, 200, 200}})});
    Start();
    TFamSelectedItems *panel = window->SelectItems();
    // Two rectangles of the same dish make one line, so a size of 1 means the whole tray has
    // reached the bill.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return panel->GetData().size() == 1; }, wtest::Deadline));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !panel->PendingPreview(); }, wtest::Deadline));
    auto *timer = window->findChild<QTimer *>(QStringLiteral("tmrItemEditSound"));
    ASSERT_NE(timer, nullptr);
    // The delays of the cases rest on this interval. An answer after 1500 ms comes well after the
    // timer has run out, so the cue has to wait for the price.
    EXPECT_EQ(timer->interval(), 500);
    if (c.cues > 0)
        ASSERT_TRUE(testsupport::pumpUntil([&] { return cues() == c.cues; }, wtest::Deadline));
    else
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !errorBox().isEmpty(); }, wtest::Deadline));
    // The worker goes on asking about the same tray meanwhile: no second cue.
    const size_t asked = ai.requestsFor("/dmp/ai/predict").size();
    // Three more requests give a repeated answer for the unchanged tray time to cause a second
    // cue. The count below would then exceed the expected one.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ai.requestsFor("/dmp/ai/predict").size() >= asked + 3; },
                                       wtest::Deadline));
    Settle();
    // A timer still running could sound another cue after the count is taken.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(cues(), c.cues);
    for (bool priced : pricedWhenHeard)
        EXPECT_TRUE(priced);
    EXPECT_EQ(errorBox(), QString::fromUtf8(c.error));
    // The panel ends up priced only when the preview succeeded. The unknown dish has no scripted
    // failure, so its zero cues are what mark it as unpriced.
    EXPECT_EQ(panel->Priced(), c.previewFailure == nullptr && c.cues > 0);
    if (!panel->Priced()) {
        // Nothing of an earlier figure is left to pay with.
        EXPECT_TRUE(panel->Context().isEmpty());
        EXPECT_TRUE(textOf(window.get(), "txtMA").isEmpty());
    }
}

// The cases cross an early and a late preview with success and failure. A failed one expects the
// window's prefix followed by the server's own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayCueTest,
    ::testing::Values(PayCueCase{"Priced", "A001", 0, nullptr, 1, ""},
                      PayCueCase{"PricedAfterTheTimer", "A001", 1500, nullptr, 1, ""},
                      PayCueCase{"UnknownDish", "ZZ99", 0, nullptr, 0, "更新已选品项失败: 品项不存在[ZZ99]"},
                      PayCueCase{"FailsAfterTheTimer", "A001", 1500, "服务器忙", 0,
                                 "更新已选品项失败: 服务器忙"}),
    [](const ::testing::TestParamInfo<PayCueCase> &i) { return std::string(i.param.name); });

// Several recognised bills in quick succession: one cue, for the last.
TEST_F(PayCueTest, SeveralQuickBillsGiveOneCue)
{
    // Start() is not used because it would supply pictures, and their answers would mix with the
    // bills set by hand below.
    ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
    ASSERT_TRUE(WaitShopLoaded());
    // No pictures: the worker recognises nothing and only counts its turns.
    auto turns = std::make_shared<std::atomic<int>>(0);
    window->Worker()->SetOnGetImage([turns](const QString &, QByteArray &) {
        ++*turns;
        return false;
    });
    // Its first turn has cleared the stabiliser (an empty bill) already.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return *turns > 0; }, wtest::Deadline));
    Settle();
    TFamSelectedItems *panel = window->SelectItems();
    // Builds recognition data from keys alone, one element for each portion, so a key given twice
    // stands for an amount of 2.
    auto bill = [](std::initializer_list<const char *> keys) {
        TAiPredictDataArray data;
        for (const char *k : keys) {
            TAiPredictData d;
            d.Food.ID = QString::fromLatin1(k);
            data << d;
        }
        return data;
    };
    // The three calls follow each other without returning to the event loop, so the sound timer
    // cannot fire between them and no cue may have sounded yet.
    window->Bill()->DoSetSelectedItems(bill({"A001"}));
    window->Bill()->DoSetSelectedItems(bill({"A001", "A003"}));
    window->Bill()->DoSetSelectedItems(bill({"A001", "A003", "A003"}));
    EXPECT_EQ(cues(), 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return cues() >= 1; }, wtest::Deadline));
    // Waiting for three more turns of the worker and for the end of the preview leaves room for a
    // surplus cue to show itself.
    const int seen = *turns;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return *turns >= seen + 3 && !panel->PendingPreview(); },
                                       wtest::Deadline));
    Settle();
    EXPECT_EQ(cues(), 1);
    EXPECT_EQ(pricedWhenHeard, QList<bool>{true});
    // Each bill replaces the one before. Had they been added up, both dishes would stand at 3.
    EXPECT_EQ(linesOf(panel), (QStringList{"0:A001:1", "0:A003:2"}));
}

// The window's bill with the cues it plays counted by name.
class BillEditTest : public BillFlowTest {
protected:
    void SetUp() override
    {
        BillFlowTest::SetUp();
        // Unlike the observer for the payment cue, this one keeps every name, so that one fixture
        // can serve tests of different cues.
        SoundModule::SetPlayObserver([this](const QString &name) {
            std::lock_guard lock(m_mutex);
            m_heard << name;
        });
    }
    void TearDown() override
    {
        SoundModule::SetPlayObserver({});
        BillFlowTest::TearDown();
    }
    // Counts since set-up. A test interested in one stretch takes the count before it and compares
    // the difference.
    int heard(const QString &cue)
    {
        std::lock_guard lock(m_mutex);
        return int(m_heard.count(cue));
    }

    // Hand-editing with the grid showing the class that holds `key`.
    TFamManualItems *ManualGridWith(const QString &key)
    {
        wt::tap(window->btnItemsEdit);
        EXPECT_EQ(window->UIMode(), TUIMode::UIM_Manual);
        auto *strip = window->findChild<TFamManualItemClass *>(QStringLiteral("FFamManualItemClass"));
        auto *grid = window->findChild<TFamManualItems *>(QStringLiteral("FFamManualItems"));
        if (!strip || !grid) {
            ADD_FAILURE() << "no manual panels";
            return nullptr;
        }
        for (ManualItemClass::TItem *c : strip->Items()) {
            wt::tap(c);
            if (TileOf(grid, key))
                return grid;
        }
        ADD_FAILURE() << "no class lists " << key.toStdString();
        return nullptr;
    }
    // Tiles and data run in parallel: the tile at index i shows the dish at index i. Null means
    // that the class shown does not list the key.
    static ManualItems::TItem *TileOf(TFamManualItems *grid, const QString &key)
    {
        const QList<ManualItems::TItem *> tiles = grid->Items();
        for (int i = 0; i < tiles.size(); ++i)
            if (grid->Data().at(i).Key == key)
                return tiles[i];
        return nullptr;
    }
    // An empty string stands for a hidden amount, which is how a tile shows that its dish is not
    // on the bill.
    static QString tileAmount(ManualItems::TItem *t)
    {
        if (!t->StyleValue(QStringLiteral("layAmount.Visible")).toBool())
            return QString();
        return t->StyleValue(QStringLiteral("Amount.Text")).toString();
    }
    // Finds the first row with this key whatever its group, which is enough for bills of a single
    // tray.
    SelectedItems::TItem *RowOf(const QString &key)
    {
        for (SelectedItems::TItem *r : window->SelectItems()->Rows())
            if (r->Key() == key)
                return r;
        return nullptr;
    }

    std::mutex m_mutex;
    QStringList m_heard;
};

// Picking by hand: a class of the strip lists its dishes, a tile puts the
// dish on the bill with its price, and the tile shows how many are on it.
TEST_F(BillEditTest, ATileOfTheChosenClassPutsThePricedDishOnTheBill)
{
    // An empty tray keeps recognition from adding lines, so whatever appears on the bill comes
    // from the tapped tiles.
    ai.setPredictAnswers({answer({})});
    Start();
    TFamManualItems *grid = ManualGridWith(QStringLiteral("B001"));
    ASSERT_NE(grid, nullptr);
    for (const TBusinessItem &b : grid->Data())
        EXPECT_EQ(b.SmallClass, grid->Data().front().SmallClass) << b.Key.toStdString();
    ManualItems::TItem *tile = TileOf(grid, QStringLiteral("B001"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tileAmount(tile), QString());
    wt::tap(tile);
    ASSERT_TRUE(WaitLines({"0:B001:1"}));
    EXPECT_EQ(tileAmount(tile), QStringLiteral("1"));
    // A second tap on the same tile raises the amount of the existing line instead of adding
    // another one.
    wt::tap(tile);
    ASSERT_TRUE(WaitLines({"0:B001:2"}));
    EXPECT_EQ(tileAmount(tile), QStringLiteral("2"));
    // Two portions at 6.00 each make 12.00, and the count follows the amount of the single line.
    EXPECT_EQ(textOf(window.get(), "txtAR1"), QStringLiteral("￥12.00"));
    EXPECT_EQ(textOf(window.get(), "txtItemsCount"), QStringLiteral("共 2.00 份"));
}

// The search line of hand-editing lists at most 21 dishes, however many match.
TEST_F(BillEditTest, TheSearchListsAtMostTwentyOneDishes)
{
    // A menu larger than the grid's limit: 30 dishes of one initial, 5 of another.
    Json items = Json::array();
    // Makes n dishes whose keys are the prefix and a three-digit number, such as H007. The key's
    // first letter therefore tells which group a listed dish came from.
    auto add = [&](int n, const char *py, const char *prefix) {
        for (int i = 0; i < n; ++i) {
            Json o = Json::object();
            o["itemCode"] = QStringLiteral("%1%2")
                                .arg(QLatin1String(prefix))
                                .arg(i, 3, 10, QLatin1Char('0'))
                                .toStdString();
            o["itemName"] = QStringLiteral("菜%1%2").arg(QLatin1String(prefix)).arg(i).toStdString();
            o["smallClassName"] = "热菜";
            o["itemPrice"] = "10.00";
            o["PY"] = py;
            o["unitName"] = "份";
            items.push_back(o);
        }
    };
    add(30, "HSR", "H");
    add(5, "GBJD", "G");
    // The menu has to be in place before Start(), because the window fetches it while it opens.
    catering.answerDataOnce("/zq8/canyin/aiidentify/archives/iteminfo", Json{{"items", items}});
    ai.setPredictAnswers({answer({})});
    Start();
    wt::tap(window->btnItemsEdit);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    auto *search = window->findChild<TFamManualItemSearch *>(QStringLiteral("FFamManualItemSearch"));
    auto *grid = window->findChild<TFamManualItems *>(QStringLiteral("FFamManualItems"));
    ASSERT_NE(search, nullptr);
    ASSERT_NE(grid, nullptr);
    struct Case {
        const char *typed;
        int listed;
        const char *prefix; // every listed dish's key starts so
    };
    // "H" and "HS" both match all 30 dishes and are cut to 21, "G" matches 5 and stays below the
    // limit, and "Q" matches nothing and must leave the grid empty.
    for (const Case c : {Case{"H", 21, "H"}, Case{"HS", 21, "H"}, Case{"G", 5, "G"}, Case{"Q", 0, ""}}) {
        SCOPED_TRACE(c.typed);
        // Character 27 is Escape. It empties the search line, so that a case does not continue the
        // text typed by the one before.
        search->SetSearchChar(QChar(27));
        for (const char *k = c.typed; *k; ++k)
            search->SetSearchChar(QLatin1Char(*k));
        // Data and tiles are both counted, since a limit applied to only one of them would break
        // their pairing by index.
        EXPECT_EQ(grid->Data().size(), c.listed);
        EXPECT_EQ(grid->Items().size(), c.listed);
        for (const TBusinessItem &b : grid->Data())
            EXPECT_TRUE(b.Key.startsWith(QLatin1String(c.prefix))) << b.Key.toStdString();
    }
}

// The bill panel's +1 and delete while hand-editing: the grid's tile follows
// the bill, and "Notify_ItemEdit" sounds for each change only when wanted.
struct EditCueCase {
    const char *name;
    bool editNotify;
    // Expected for each single change, so the total after three changes is three times this value.
    int cuesPerChange;
};

// Runs the same edits with the cue switched on and off. Only the number of cues may differ, the
// grid has to follow the bill either way.
class EditCueTest : public BillEditTest, public ::testing::WithParamInterface<EditCueCase> {
protected:
    void Configure(TSetting &s) override
    {
        BillEditTest::Configure(s);
        s.EditNotify = GetParam().editNotify;
    }
};

TEST_P(EditCueTest, TheGridFollowsTheBillPanelsChanges)
{
    const EditCueCase &c = GetParam();
    ai.setPredictAnswers({answer({{"A001", 300, 300, 200, 200}, {"A001", 700, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:2"}));
    TFamManualItems *grid = ManualGridWith(QStringLiteral("A001"));
    ASSERT_NE(grid, nullptr);
    ManualItems::TItem *tile = TileOf(grid, QStringLiteral("A001"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tileAmount(tile), QStringLiteral("2"));
    // Taken after hand-editing has begun, so cues from opening the window or choosing a class do
    // not count.
    const int before = heard(SoundCue::Notify_ItemEdit);

    SelectedItems::TItem *row = RowOf(QStringLiteral("A001"));
    ASSERT_NE(row, nullptr);
    // AmountA adds one portion, and AmountD further down takes one away. Both go through the row
    // in the bill panel, so the tile can learn of the change only from the bill.
    wt::tap(row, QStringLiteral("AmountA"));
    ASSERT_TRUE(WaitLines({"0:A001:3"}));
    EXPECT_EQ(tileAmount(tile), QStringLiteral("3"));
    EXPECT_EQ(heard(SoundCue::Notify_ItemEdit) - before, c.cuesPerChange);

    wt::tap(row, QStringLiteral("AmountD"));
    ASSERT_TRUE(WaitLines({"0:A001:2"}));
    EXPECT_EQ(tileAmount(tile), QStringLiteral("2"));

    wt::tap(row, QStringLiteral("Delete"));
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return window->SelectItems()->GetData().isEmpty(); }, wtest::Deadline));
    // With its line gone the tile hides its amount instead of showing 0.
    EXPECT_EQ(tileAmount(tile), QString());
    Settle();
    // Adding, taking away and deleting are three changes, so 3 cues are expected when switched on
    // and 0 when off.
    EXPECT_EQ(heard(SoundCue::Notify_ItemEdit) - before, 3 * c.cuesPerChange);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditCueTest,
                         ::testing::Values(EditCueCase{"On", true, 1}, EditCueCase{"Off", false, 0}),
                         [](const ::testing::TestParamInfo<EditCueCase> &i) {
                             return std::string(i.param.name);
                         });

// A correction that changes the bill sounds "EC" when that cue is wanted.
struct ECCueCase {
    const char *name;
    bool ecNotify;
    // Cues expected after one correction: 1 when ecNotify is set and 0 when it is not.
    int cues;
};

class ECCueTest : public BillEditTest, public ::testing::WithParamInterface<ECCueCase> {
protected:
    void Configure(TSetting &s) override
    {
        // The base class switches ECNotify on, so the case's value has to be written after this
        // call or it would be lost.
        BillEditTest::Configure(s);
        s.ECNotify = GetParam().ecNotify;
    }
};

TEST_P(ECCueTest, ACorrectionSoundsItsCue)
{
    ai.setPredictAnswers({answer({{"A001", 400, 300, 200, 200}})});
    Start();
    ASSERT_TRUE(WaitLines({"0:A001:1"}));
    const TRecognitionItem first = window->RecognitionItems().At(0);
    window->DoEC(QPointF((first.DisplayRect.Left + first.DisplayRect.Right) / 2,
                         (first.DisplayRect.Top + first.DisplayRect.Bottom) / 2));
    TFamECEditor *editor = WaitEditor();
    ASSERT_NE(editor, nullptr);
    // Opening the editor changes nothing yet.
    Settle();
    // The cue belongs to the changed bill and not to the editor, so opening it must stay silent
    // even when the cue is wanted.
    EXPECT_EQ(heard(SoundCue::EC), 0);
    ECEditor::TItem *other = nullptr;
    for (ECEditor::TItem *b : editor->Items())
        if (b->RData().Key == QStringLiteral("A002"))
            other = b;
    ASSERT_NE(other, nullptr);
    wt::tap(other);
    // The corrected line must be on the bill and priced before the cues are counted. Settle() then
    // gives a late one its chance to sound.
    ASSERT_TRUE(WaitLines({"0:A002:1"}));
    Settle();
    EXPECT_EQ(heard(SoundCue::EC), GetParam().cues);
}

// With the cue switched off the correction still has to reach the bill, since the test waits for
// the new line in both cases.
INSTANTIATE_TEST_SUITE_P(Cases, ECCueTest,
                         ::testing::Values(ECCueCase{"On", true, 1}, ECCueCase{"Off", false, 0}),
                         [](const ::testing::TestParamInfo<ECCueCase> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
