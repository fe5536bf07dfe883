#include "TrayPictures.h"
#include "WindowTest.h"
#include "dialogs/FamModal.h"
#include "dialogs/famCash.h"
#include "foundation/MessageBus.h"
#include "mainwindow/CameraView.h"
#include "mainwindow/MainBill.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "panels/FamSelectedItems.h"
#include "payment/famAddOrder.h"
#include "recognition/WorkingThread.h"

#include <QDate>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

const QByteArray kSettlePath = "/zq8/canyin/aiidentify/aibill/billsettle";
const QByteArray kStatusPath = "/zq8/canyin/aiidentify/aibill/checksettlestatus";
const QByteArray kPricePath = "/zq8/canyin/aiidentify/aibill/getbillprice";
const QString kUnknownText = QStringLiteral("支付结果未知, 请核实后再操作");
const QString kRefused = QStringLiteral("上一笔支付结果未知, 请核实");

// A code no script of the fake catering server knows: paid after one "still
// paying" answer. Long enough never to appear in a log by chance.
const QString kCode = QStringLiteral("286420975312");

// A dialog that takes every input, as an open dialog does.
class ProbeDialog : public TFamModal {
public:
    using TFamModal::TFamModal;
    void InputMonitor(const QString &AInput, bool &AHandle) override
    {
        heard << AInput;
        AHandle = true;
    }
    QStringList heard;
};

class PayFlowTest : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        s.Cash = true;
        s.BatchBill = true;
        s.AutoClose_SuccessPay = 0; // the test closes the dialog itself
        catering.setPluginFlag(QStringLiteral("2003070"), false);
    }
    void Adjust(TMainServices &s) override
    {
        if (followUpMs > 0)
            s.PayFollowUpMs = followUpMs;
    }
    void TearDown() override
    {
        releasePricing(true);
        DestroyWindow();
        EXPECT_TRUE(
            testsupport::pumpUntil([] { return TfamAddOrder::RunningWorkers() == 0; }, wtest::Deadline));
        TfamAddOrder::SetSecondMs(1000);
        WindowTestBase::TearDown();
    }

    void Open()
    {
        ASSERT_TRUE(OpenWindow(QSize(1280, 800)));
        ASSERT_TRUE(WaitShopLoaded());
    }

    bool WaitPriced()
    {
        return testsupport::pumpUntil(
            [&] {
                TFamSelectedItems *p = window->SelectItems();
                return !p->GetData().isEmpty() && p->Priced() && !p->Context().isEmpty();
            },
            wtest::Deadline);
    }

    // A bill by hand: one dish, priced.
    void ManualBill()
    {
        window->SetUIMode(TUIMode::UIM_Manual);
        ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
        window->Bill()->AddManualItem(QStringLiteral("A001"), QStringLiteral("红烧肉"));
        ASSERT_TRUE(WaitPriced());
    }

    // A recognised tray (1280 pixels wide) becomes the priced bill, and the
    // worker has stored its picture and answer. The worker is then parked so
    // the bill on screen stays the one under test.
    void RecognisedBill()
    {
        ai.setPredictAnswers({answer({{"A001", 300, 300, 200, 200}, {"A003", 700, 300, 200, 200}})});
        window->CameraView()->SetPicture(tray(1280));
        window->Worker()->SetOnGetImage([](const QString &AExt, QByteArray &AStream) {
            AStream = encoded(tray(1280), AExt);
            return true;
        });
        ASSERT_TRUE(WaitPriced());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->Worker()->Stored().IMG.isEmpty(); },
                                           wtest::Deadline));
        window->Worker()->Suspend();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return window->Worker()->Parked(); }, wtest::Deadline));
    }

    // Types as the scanner does, into the window's own window-system window.
    void Type(const QString &AText, bool AEnter = true)
    {
        QWindow *w = window->windowHandle();
        ASSERT_NE(w, nullptr);
        for (QChar c : AText)
            QTest::keyClick(w, c.toLatin1());
        if (AEnter)
            QTest::keyClick(w, Qt::Key_Return);
    }

    TfamAddOrder *PayDialog() const
    {
        for (TFamModal *m : ModalsOf(window.get()))
            if (auto *d = qobject_cast<TfamAddOrder *>(m); d && !d->Released())
                return d;
        return nullptr;
    }

    bool WaitPayState(TfamAddOrder::TPayState AState)
    {
        return testsupport::pumpUntil(
            [&] {
                return PayDialog() && PayDialog()->PayState() == AState &&
                       TfamAddOrder::RunningWorkers() == 0;
            },
            wtest::Deadline);
    }

    void TapInDialog(const char *AName)
    {
        TfamAddOrder *d = PayDialog();
        ASSERT_NE(d, nullptr);
        auto *b = wt::find<TTapButton>(d, QString::fromLatin1(AName));
        ASSERT_NE(b, nullptr) << AName;
        wt::tap(b);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return PayDialog() == nullptr; }, wtest::Deadline));
        Settle();
    }

    std::vector<FakeCateringPay::Settlement> Settlements() { return catering.pay().settlements(); }
    size_t StatusQueries() { return catering.http().requestsFor(kStatusPath).size(); }
    QString ErrorLine() const { return textOf(window.get(), "txtASyncErrorMessage"); }
    QString Log() const { return windowLog(root.path()); }
    // The tray A001, A003 recognised, `AEdit` done to the bill, paid: today's
    // counts as "key recognised/corrected/added", in key order.
    QStringList PayRecognisedTrayAndCount(const std::function<void()> &AEdit)
    {
        Open();
        RecognisedBill();
        AEdit();
        EXPECT_TRUE(WaitPriced());
        EXPECT_TRUE(TodaysQuality().isEmpty()) << "nothing counts before it is paid";
        Type(kCode);
        EXPECT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
        TapInDialog("btnClose");
        QStringList counts;
        for (const Quality::DishDay &d : TodaysQuality())
            counts << QStringLiteral("%1 %2/%3/%4")
                          .arg(d.dish.key)
                          .arg(d.recognised)
                          .arg(d.corrected)
                          .arg(d.added);
        counts.sort();
        return counts;
    }

    // Every file the run wrote below its data root (all modules' logs).
    QString AllFiles() const
    {
        QString all;
        QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all += QString::fromUtf8(testsupport::readFile(it.next()));
        return all;
    }
    // The recognition quality counted today in the window's outbox.
    static QList<Quality::DishDay> TodaysQuality()
    {
        return OutboxStore(OutboxModule::DefaultPath()).qualityOfDay(QDate::currentDate());
    }

    QStringList Lines() const
    {
        QStringList out;
        for (const TItemData &l : window->SelectItems()->GetData())
            out << l.Key + QLatin1Char(':') + l.Amount.toString(0);
        return out;
    }

    // The status path answers as the test says: still paying, paid or failed.
    enum class Status { Pending, Paid, Failed, Slow };
    std::atomic<Status> status{Status::Pending};
    void ScriptStatus()
    {
        catering.setRoute(kStatusPath, [this](const FakeCateringServer::Call &) {
            switch (status.load()) {
            case Status::Paid:
                return FakeCateringServer::ok(Json{{"status", 1},
                                                   {"accomplishFlg", true},
                                                   {"des", "支付成功"},
                                                   {"currentBsCrmMoney", 12.5}});
            case Status::Failed:
                return FakeCateringServer::ok(Json{
                    {"status", 2}, {"accomplishFlg", true}, {"des", "余额不足"}, {"action", Json::array()}});
            case Status::Slow: {
                ScriptedAnswer slow =
                    FakeCateringServer::ok(Json{{"status", 0}, {"accomplishFlg", false}, {"des", "支付中"}});
                slow.delayMs = 20000;
                return slow;
            }
            case Status::Pending:
                break;
            }
            return FakeCateringServer::ok(Json{{"status", 0}, {"accomplishFlg", false}, {"des", "支付中"}});
        });
    }

    // Price previews wait until the test lets them answer (or fail).
    void HoldPricing()
    {
        catering.setRoute(kPricePath, [this](const FakeCateringServer::Call &call) {
            std::unique_lock lock(priceMutex);
            ++heldPreviews;
            priceCv.notify_all();
            priceCv.wait_for(lock, std::chrono::seconds(60), [&] { return priceRelease != 0; });
            if (priceRelease < 0)
                return FakeCateringServer::failure(0, QStringLiteral("计价服务繁忙"));
            return FakeCateringServer::ok(catering.priceBill(call.body));
        });
    }
    void releasePricing(bool AOk)
    {
        std::lock_guard lock(priceMutex);
        priceRelease = AOk ? 1 : -1;
        priceCv.notify_all();
    }
    int HeldPreviews()
    {
        std::lock_guard lock(priceMutex);
        return heldPreviews;
    }

    int followUpMs = 0;
    std::mutex priceMutex;
    std::condition_variable priceCv;
    int priceRelease = 0;
    int heldPreviews = 0;
};

// ---- the key buffer -------------------------------------------------------

struct KeyCase {
    const char *name;
    QString typed;
    bool enter;
    QString paidWith;    // the code settled; empty: no payment starts
    QString droppedLine; // the log line of dropped input; empty: none
};

class KeyBufferTest : public PayFlowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyBufferTest, TypedCharactersBecomeOneCodeOrAreDroppedByLength)
{
    const KeyCase &c = GetParam();
    Open();
    ManualBill();
    Type(c.typed, c.enter);
    if (c.paidWith.isEmpty()) {
        if (!c.droppedLine.isEmpty()) {
            ASSERT_TRUE(
                testsupport::pumpUntil([&] { return Log().contains(c.droppedLine); }, wtest::Deadline));
        }
        Settle();
        EXPECT_EQ(PayDialog(), nullptr);
        EXPECT_TRUE(Settlements().empty());
    } else {
        ASSERT_NE(PayDialog(), nullptr);
        ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
        const auto settled = Settlements();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].payCode, c.paidWith);
        EXPECT_TRUE(Log().contains(QStringLiteral("开始支付")));
    }
    // The characters typed never reach the log, whole or dropped.
    if (!c.typed.trimmed().isEmpty()) {
        EXPECT_FALSE(AllFiles().contains(c.typed.trimmed().left(12)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyBufferTest,
    ::testing::Values(
        KeyCase{"EnterPaysTheCode", kCode, true, kCode, {}},
        KeyCase{
            "WhiteSpaceAroundIsCut", QStringLiteral(" \t") + kCode + QStringLiteral(" "), true, kCode, {}},
        KeyCase{"SilenceDropsTheCharacters", kCode, false, {}, QStringLiteral("废弃的输入: 12 个字符")},
        KeyCase{"TooLongIsDroppedAtEnter",
                QString(129, QLatin1Char('7')),
                true,
                {},
                QStringLiteral("废弃的输入: 129 个字符")},
        KeyCase{"EnterAloneStartsNothing", QString(), true, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PayFlowTest, AfterSilenceTheNextCodeStartsAfresh)
{
    Open();
    ManualBill();
    Type(QStringLiteral("99"), false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return Log().contains(QStringLiteral("废弃的输入: 2 个字符")); },
                                       wtest::Deadline));
    Type(kCode);
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
    ASSERT_EQ(Settlements().size(), 1u);
    EXPECT_EQ(Settlements()[0].payCode, kCode); // not "99" in front of it
}

// ---- where an input goes ------------------------------------------------

TEST_F(PayFlowTest, ACodeScannedWithADialogOpenGoesToTheDialog)
{
    Open();
    ManualBill();
    auto *probe = new ProbeDialog(window.get());
    probe->ShowModal(window.get());
    Type(kCode);
    EXPECT_EQ(probe->heard, QStringList{kCode});
    EXPECT_EQ(PayDialog(), nullptr);
    probe->Release();
    Settle();
    EXPECT_TRUE(Settlements().empty());
}

TEST_F(PayFlowTest, ACardReadByTheDeviceManagerPaysLikeAScan)
{
    Open();
    ManualBill();
    // Not text a reader sends: dropped by its length only.
    TMessageBus::Instance().PublishReadCardNo(QStringLiteral("卡号\x01"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return Log().contains(QStringLiteral("废弃的输入: 3 个字符")); },
                                       wtest::Deadline));
    EXPECT_EQ(PayDialog(), nullptr);
    TMessageBus::Instance().PublishReadCardNo(kCode);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return PayDialog() != nullptr; }, wtest::Deadline));
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
    ASSERT_EQ(Settlements().size(), 1u);
    EXPECT_EQ(Settlements()[0].payCode, kCode);
}

// ---- cash -----------------------------------------------------------------

struct CashCase {
    const char *name;
    QStringList keys; // typed on the cash dialog, then OK
    QString payCode;  // the code settled
};

class CashTest : public PayFlowTest, public ::testing::WithParamInterface<CashCase> {};

// The amount due is the preview's: 12.50 here. Less cash than due is passed
// on as it is (a negative change); the catering server decides.
TEST_P(CashTest, CashBecomesTheCodeOfReceivedDueAndChange)
{
    const CashCase &c = GetParam();
    catering.setRoute(kPricePath, [this](const FakeCateringServer::Call &call) {
        Json data = catering.priceBill(call.body);
        data["lastTotal"] = "12.50";
        return FakeCateringServer::ok(data);
    });
    Open();
    ManualBill();
    wt::tap(window->btnCash);
    auto *cash = wt::find<TfamCash>(window.get(), QStringLiteral("famCash"));
    ASSERT_NE(cash, nullptr);
    for (const QString &k : c.keys)
        wt::tap(cash, k);
    wt::tap(cash, QStringLiteral("btnOK"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return PayDialog() != nullptr; }, wtest::Deadline));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return Settlements().size() == 1; }, wtest::Deadline));
    EXPECT_EQ(Settlements()[0].payCode, c.payCode);
}

INSTANTIATE_TEST_SUITE_P(Cash, CashTest,
                         ::testing::Values(CashCase{"TwentyForTwelveFifty",
                                                    {QStringLiteral("btnNum2"), QStringLiteral("btnNum0")},
                                                    QStringLiteral("FC#01#20.00/12.50/7.50")},
                                           CashCase{"LessThanDue",
                                                    {QStringLiteral("btnNum1"), QStringLiteral("btnNum0")},
                                                    QStringLiteral("FC#01#10.00/12.50/-2.50")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PayFlowTest, CashIsOnlyTakenForAHandMadeBill)
{
    Open();
    RecognisedBill();
    // Hidden outside UIM_Manual; a tap that reached it anyway is refused.
    EXPECT_FALSE(window->btnCash->isVisible());
    emit window->btnCash->tapped();
    EXPECT_EQ(window->findChild<TfamCash *>(), nullptr);
}

// ---- how a payment ends ------------------------------------------------

struct EndCase {
    const char *name;
    QString code; // the fake's script by prefix
    TfamAddOrder::TPayState state;
    const char *closeWith; // the dialog's button
    bool cleared;          // the screen goes back to recognition with an empty bill
};

class PayEndTest : public PayFlowTest, public ::testing::WithParamInterface<EndCase> {};

// The bill was recognised (the worker holds its picture) and then edited by
// hand: a hand-made bill uploads no recognition data.
TEST_P(PayEndTest, OnlyASuccessClearsTheScreenAndAHandMadeBillUploadsNothing)
{
    const EndCase &c = GetParam();
    catering.pay().setScript({QStringLiteral("96"), 1, 0, 2, QStringLiteral("余额不足"), Json::array()});
    Open();
    RecognisedBill();
    wt::tap(window->btnItemsEdit);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    const QStringList before = Lines();

    Type(c.code);
    ASSERT_TRUE(WaitPayState(c.state));
    TapInDialog(c.closeWith);
    ASSERT_EQ(Settlements().size(), 1u);
    if (c.cleared) {
        EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
        EXPECT_TRUE(window->SelectItems()->GetData().isEmpty());
    } else {
        EXPECT_EQ(window->UIMode(), TUIMode::UIM_Manual);
        EXPECT_EQ(Lines(), before);
        EXPECT_TRUE(WaitPriced()); // still payable
    }
    EXPECT_TRUE(ai.uploadLogs().empty());
    // Only a paid tray counts for the recognition quality.
    EXPECT_EQ(TodaysQuality().isEmpty(), !c.cleared);
}

INSTANTIATE_TEST_SUITE_P(Ends, PayEndTest,
                         ::testing::Values(EndCase{"Paid", kCode, TfamAddOrder::psSuccess, "btnClose", true},
                                           EndCase{"FailedAndAbandoned", QStringLiteral("99") + kCode,
                                                   TfamAddOrder::psFail, "btnCancelPay", false},
                                           EndCase{"FailedWithoutActions", QStringLiteral("96") + kCode,
                                                   TfamAddOrder::psError, "btnClose", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PayFlowTest, ARecognisedBillUploadsItsTrayWithTheBillId)
{
    Open();
    RecognisedBill();
    const TWorkingThread::TStoredResult stored = window->Worker()->Stored();
    Type(kCode);
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
    Shot(QStringLiteral("pay_paid_over_window"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ai.uploadLogs().size() == 1; }, wtest::Deadline));
    const auto upload = ai.uploadLogs()[0];
    EXPECT_EQ(upload.Id, QByteArray::number(qlonglong(Settlements()[0].bsId)));
    EXPECT_EQ(upload.Image, stored.IMG);
    EXPECT_EQ(encodedWidth(upload.Image), 1280);
    EXPECT_EQ(QString::fromUtf8(upload.Info), stored.AiRInfo);
    TapInDialog("btnClose");
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
    EXPECT_TRUE(window->SelectItems()->GetData().isEmpty());
}

TEST_F(PayFlowTest, APaidTrayCountsItsDishesAsNamedAndAddedByHandForTheDay)
{
    const QStringList counts = PayRecognisedTrayAndCount([this] {
        wt::tap(window->btnItemsEdit);
        window->Bill()->AddManualItem(QStringLiteral("A002"), QStringLiteral("红烧茄子"));
        window->Bill()->AddManualItem(QStringLiteral("A001"), QStringLiteral("红烧肉"));
    });
    EXPECT_EQ(counts, (QStringList{"A001 1/0/1", "A002 0/0/1", "A003 1/0/0"}));
}

// The bill is the stabiliser's result, the rectangles the latest answer: a
// dish the answer lacks was not added by hand.
TEST_F(PayFlowTest, WhileRecognisingABillBeyondTheLatestAnswerAddsNothingByHand)
{
    const QStringList counts = PayRecognisedTrayAndCount([this] {
        QList<TItemData> lines = window->SelectItems()->GetData();
        lines << TItemData{QStringLiteral("B001"), QStringLiteral("拍黄瓜"),
                           Currency::fromScaled(Currency::Scale)};
        window->Bill()->SetSelectedData(lines);
    });
    EXPECT_EQ(counts, (QStringList{"A001 1/0/0", "A003 1/0/0"}));
}

TEST_F(PayFlowTest, ASecondScanDuringTheWaitSettlesNothingMore)
{
    ScriptStatus();
    Open();
    ManualBill();
    Type(kCode);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StatusQueries() >= 1; }, wtest::Deadline));
    ASSERT_TRUE(PayDialog() && PayDialog()->PayState() == TfamAddOrder::psWait);
    Shot(QStringLiteral("pay_waiting_over_window"));
    Type(QStringLiteral("28111111"));
    Type(kCode);
    // Several more polls: time for a wrongly started settlement to arrive.
    const size_t seen = StatusQueries();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StatusQueries() >= seen + 3; }, wtest::Deadline));
    status = Status::Paid;
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
    const auto settled = Settlements();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].payCode, kCode);
}

// The window's log, which the pay worker writes to, outlives that worker.
TEST_F(PayFlowTest, ClosingTheWindowDuringAPaymentEndsItsWorkerFirst)
{
    ScriptStatus();
    Open();
    ManualBill();
    Type(kCode);
    status = Status::Slow;
    const size_t seen = StatusQueries();
    // The worker is in a status call that would take 20 s.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StatusQueries() > seen; }, wtest::Deadline));
    ASSERT_EQ(TfamAddOrder::RunningWorkers(), 1);
    window->CloseWindow();
    window.reset();
    EXPECT_EQ(TfamAddOrder::RunningWorkers(), 0);
    Settle();
}

// ---- a settlement whose outcome is unknown -------------------------------

enum class Then { LatePaid, LateFailed, StaffClear, RunsOut };
struct UnknownCase {
    const char *name;
    Then then;
};

class UnknownPayTest : public PayFlowTest, public ::testing::WithParamInterface<UnknownCase> {
protected:
    void SetUp() override
    {
        if (GetParam().then == Then::RunsOut)
            followUpMs = 5000; // far longer than the steps before the wait is checked
        PayFlowTest::SetUp();
    }
};

TEST_P(UnknownPayTest, TheWindowFollowsTheBillUntilItsOutcomeIsKnown)
{
    const UnknownCase &c = GetParam();
    ScriptStatus();
    Open();
    RecognisedBill();
    const QStringList before = Lines();
    // A shortened second: the dialog's 60-second window passes in about 1.2 s.
    TfamAddOrder::SetSecondMs(20);
    Type(kCode);
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psError));
    EXPECT_EQ(PayDialog()->StateText(), kUnknownText);
    ASSERT_TRUE(window->PaymentUnknown());
    TfamAddOrder::SetSecondMs(1000);
    TapInDialog("btnClose");
    EXPECT_EQ(Lines(), before); // the bill stays on screen

    // No second settlement of the same bill while the first may still complete.
    Type(kCode);
    EXPECT_EQ(ErrorLine(), kRefused);
    EXPECT_EQ(PayDialog(), nullptr);
    ASSERT_EQ(Settlements().size(), 1u);
    const int64_t bsid = Settlements()[0].bsId;
    const QString id = QStringLiteral("BSID %1").arg(bsid);
    // The window is still asking after the dialog has gone.
    const size_t seen = StatusQueries();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return StatusQueries() > seen; }, wtest::Deadline));

    switch (c.then) {
    case Then::LatePaid:
        status = Status::Paid;
        break;
    case Then::LateFailed:
        status = Status::Failed;
        break;
    case Then::StaffClear:
        wt::tap(window->btnBatchBillClear);
        break;
    case Then::RunsOut:
        break;
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->PaymentUnknown(); }, wtest::Deadline));
    const QString log = Log();
    switch (c.then) {
    case Then::LatePaid:
        EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
        EXPECT_TRUE(window->SelectItems()->GetData().isEmpty());
        EXPECT_EQ(ErrorLine(), QStringLiteral("上一笔支付已成功 (") + id + QLatin1Char(')'));
        EXPECT_TRUE(log.contains(QStringLiteral("上一笔支付已成功 (") + id)) << log.toStdString();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return ai.uploadLogs().size() == 1; }, wtest::Deadline));
        EXPECT_EQ(ai.uploadLogs()[0].Id, QByteArray::number(qlonglong(bsid)));
        EXPECT_EQ(encodedWidth(ai.uploadLogs()[0].Image), 1280);
        break;
    case Then::LateFailed:
        EXPECT_EQ(Lines(), before);
        EXPECT_EQ(ErrorLine(), QStringLiteral("上一笔支付失败 (") + id + QStringLiteral("): 余额不足"));
        break;
    case Then::StaffClear:
        EXPECT_TRUE(window->SelectItems()->GetData().isEmpty());
        EXPECT_TRUE(
            log.contains(QStringLiteral("上一笔支付结果未知 (") + id + QStringLiteral("): 店员已清空")));
        break;
    case Then::RunsOut:
        EXPECT_EQ(Lines(), before);
        EXPECT_EQ(ErrorLine(),
                  QStringLiteral("上一笔支付结果未知 (") + id + QStringLiteral("), 已停止查询, 请核实"));
        break;
    }
    if (c.then != Then::LatePaid) {
        EXPECT_TRUE(ai.uploadLogs().empty());
    }
    // A tray paid late counts as one paid at once; the others count nothing.
    EXPECT_EQ(TodaysQuality().isEmpty(), c.then != Then::LatePaid);

    // The wait is over: the next scan pays again (a bill first when it was cleared).
    if (window->SelectItems()->GetData().isEmpty())
        window->Bill()->SetSelectedData({TItemData{QStringLiteral("A001"), QStringLiteral("红烧肉"),
                                                   Currency::fromScaled(Currency::Scale)}});
    ASSERT_TRUE(WaitPriced());
    status = Status::Paid;
    Type(QStringLiteral("28") + kCode);
    ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
    EXPECT_EQ(Settlements().size(), 2u);
    EXPECT_FALSE(AllFiles().contains(kCode));
}

// The settlement went out but its bill id never came back (the dialog's
// countdown closed it during the call): there is nothing to ask, so the
// window holds every new payment until staff have looked and cleared it.
TEST_F(PayFlowTest, ASettlementWithoutItsBillIdHoldsPaymentsUntilStaffClear)
{
    ScriptedAnswer slow = FakeCateringServer::ok(Json{{"bsId", 1}, {"operationType", 1}});
    slow.delayMs = 60000;
    catering.http().enqueue(kSettlePath, slow);
    Open();
    ManualBill();
    TfamAddOrder::SetSecondMs(20);
    Type(kCode);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->PaymentUnknown() && PayDialog() == nullptr; },
                                       wtest::Deadline));
    TfamAddOrder::SetSecondMs(1000);
    Type(kCode);
    EXPECT_EQ(ErrorLine(), kRefused);
    EXPECT_EQ(PayDialog(), nullptr);
    EXPECT_EQ(catering.http().requestsFor(kSettlePath).size(), 1u);
    EXPECT_EQ(StatusQueries(), 0u);

    wt::tap(window->btnBatchBillClear);
    EXPECT_FALSE(window->PaymentUnknown());
    EXPECT_TRUE(Log().contains(QStringLiteral("上一笔支付结果未知 (结算单号未返回): 店员已清空")));
    EXPECT_FALSE(AllFiles().contains(kCode));
}

INSTANTIATE_TEST_SUITE_P(Unknown, UnknownPayTest,
                         ::testing::Values(UnknownCase{"LatePaid", Then::LatePaid},
                                           UnknownCase{"LateFailed", Then::LateFailed},
                                           UnknownCase{"StaffClear", Then::StaffClear},
                                           UnknownCase{"RunsOut", Then::RunsOut}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a code scanned while the bill is being priced --------------------------

struct HeldCase {
    const char *name;
    QStringList scans; // during the preview
    bool priced;       // the preview answers (or fails)
    QString paidWith;  // empty: nothing is settled
};

class HeldScanTest : public PayFlowTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldScanTest, ACodeScannedDuringPricingWaitsForTheFigures)
{
    const HeldCase &c = GetParam();
    Open();
    window->SetUIMode(TUIMode::UIM_Manual);
    HoldPricing();
    window->Bill()->AddManualItem(QStringLiteral("A001"), QStringLiteral("红烧肉"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return HeldPreviews() == 1; }, wtest::Deadline));
    ASSERT_TRUE(window->SelectItems()->PendingPreview());
    for (const QString &code : c.scans)
        Type(code);
    EXPECT_EQ(PayDialog(), nullptr); // nothing is paid on figures not yet known
    releasePricing(c.priced);
    if (c.priced) {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return PayDialog() != nullptr; }, wtest::Deadline));
        ASSERT_TRUE(WaitPayState(TfamAddOrder::psSuccess));
        ASSERT_EQ(Settlements().size(), 1u);
        EXPECT_EQ(Settlements()[0].payCode, c.paidWith);
    } else {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return ErrorLine() == TFamSelectedItems::PricingFailed; },
                                           wtest::Deadline));
        EXPECT_EQ(PayDialog(), nullptr);
        EXPECT_TRUE(Settlements().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Held, HeldScanTest,
    ::testing::Values(HeldCase{"PaidWhenPriced", {kCode}, true, kCode},
                      HeldCase{"TheNewerOfTwoIsKept", {QStringLiteral("28999999"), kCode}, true, kCode},
                      HeldCase{"DroppedWhenPricingFails", {kCode}, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
