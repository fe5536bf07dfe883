#include "WindowTest.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamModal.h"
#include "dialogs/FamNumPanel.h"
#include "domain/SearchBusinessItems.h"
#include "foundation/DebugInfo.h"
#include "foundation/InputMonitor.h"
#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"
#include "foundation/Paths.h"
#include "foundation/SecretStore.h"
#include "foundation/StaffCode.h"
#include "mainwindow/MenuActions.h"
#include "recognition/WorkingThread.h"
#include "settingsui/FamMainMenu.h"
#include "settingsui/FamSetting.h"
#include "ui/Screenshot.h"

#include <QDir>
#include <QDirIterator>
#include <QGraphicsEffect>
#include <QTest>
#include <future>
#include <thread>

namespace {

QString errorBoxText(QWidget *w)
{
    for (TFamModal *m : ModalsOf(w))
        if (auto *box = qobject_cast<TFamErrorMessage *>(m))
            return box->Message();
    return {};
}

// Taps every error box on the window away, as staff would; true once they
// have closed (a box goes at its next tick).
bool closeErrorBoxes(QWidget *w)
{
    for (TFamModal *m : ModalsOf(w))
        if (auto *box = qobject_cast<TFamErrorMessage *>(m))
            wt::tap(box, QStringLiteral("btnErrorMSGClose"));
    return testsupport::pumpUntil([&] { return openDialog<TFamErrorMessage>(w) == nullptr; }, wtest::Deadline);
}

class LifecycleTest : public wtest::WindowTestBase {};

TEST_F(LifecycleTest, ShowsTheShopVersionAndClockAndLogsTheStart)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    EXPECT_EQ(textOf(window.get(), "txtShopName"), QStringLiteral("示例食堂一店"));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return textOf(window.get(), "labBOName") == QStringLiteral("Menuvo 示例食堂"); },
        wtest::Deadline));
    EXPECT_TRUE(textOf(window.get(), "txtVersion").startsWith(QLatin1Char('V')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}年\\d{2}月\\d{2}日  \\d{2}:\\d{2}:\\d{2}$"))
                    .match(textOf(window.get(), "txtDT"))
                    .hasMatch())
        << textOf(window.get(), "txtDT").toStdString();
    // The search index was filled from the shop's items.
    EXPECT_FALSE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_EQ(window->WorkingStates() & TfrmMain::wsInit, 0);
    DestroyWindow();
    const QString log = windowLog(root.path());
    for (const char *line : {"窗口初始化完成", "窗口显示开始", "加载配置", "连接设备管理器", "窗体显示"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    EXPECT_LT(log.indexOf(QStringLiteral("窗口初始化完成")), log.indexOf(QStringLiteral("窗口显示开始")));
}

// Settings that cannot work (a server address or the device id missing) do
// not stop the start: the settings dialog opens over the running window, the
// error box on top names what is missing, and recognition runs.
struct MissingCase {
    const char *name;
    void (*blank)(TSetting &);
    const char *error;
};

class MissingSettingTest : public wtest::WindowTestBase, public ::testing::WithParamInterface<MissingCase> {
protected:
    void Configure(TSetting &s) override { GetParam().blank(s); }
};

TEST_P(MissingSettingTest, OpensTheSettingsDialogAndTheWindowRuns)
{
    ASSERT_TRUE(OpenWindow());
    Settle();
    EXPECT_EQ(openDialogs<TFamSetting>(window.get()), 1);
    EXPECT_EQ(errorBoxText(window.get()), QString::fromUtf8(GetParam().error));
    // The box lies above the dialog, so staff read it first.
    const QList<TFamModal *> modals = ModalsOf(window.get());
    ASSERT_FALSE(modals.isEmpty());
    EXPECT_NE(qobject_cast<TFamErrorMessage *>(modals.last()), nullptr);
    EXPECT_EQ(window->WorkingStates() & TfrmMain::wsInit, 0);
    ASSERT_NE(window->Worker(), nullptr);
    EXPECT_FALSE(window->Worker()->Suspended());
    EXPECT_EQ(window->ShopLoads(), 0); // no shop asked for without the settings

    // A second request (the menu's command) while it is open adds none.
    window->MenuActions()->OnMenu(TFamMainMenu::mcSetting);
    Settle();
    EXPECT_EQ(openDialogs<TFamSetting>(window.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Start, MissingSettingTest,
    ::testing::Values(MissingCase{"AIServer", [](TSetting &s) { s.AIServer = QStringLiteral("-"); },
                                  "没有设置AI识别服务地址"},
                      MissingCase{"CYServer", [](TSetting &s) { s.CYServer = QStringLiteral("-"); },
                                  "没有设置餐饮服务地址"},
                      MissingCase{"DeviceID", [](TSetting &s) { s.DeviceID.clear(); }, "没有设置设备ID"}),
    [](const auto &info) { return std::string(info.param.name); });

// With a staff code stored, the dialog that holds the server addresses opens
// only after the code: the pad comes first, a wrong code or a cancel opens
// nothing, the right one opens the dialog.
struct StaffCase {
    const char *name;
    const char *typed; // nullptr: the pad is cancelled
    bool opens;
    const char *errorLine;
};

class StartStaffCodeTest : public wtest::WindowTestBase, public ::testing::WithParamInterface<StaffCase> {
protected:
    void Configure(TSetting &s) override { s.DeviceID.clear(); }
};

TEST_P(StartStaffCodeTest, TheCodeIsAskedBeforeTheSettingsDialog)
{
    StaffCode::store(SecretStore(), QStringLiteral("2468"));
    ASSERT_TRUE(OpenWindow());
    Settle();
    EXPECT_EQ(openDialogs<TFamSetting>(window.get()), 0);
    EXPECT_EQ(errorBoxText(window.get()), QStringLiteral("没有设置设备ID"));
    ASSERT_TRUE(closeErrorBoxes(window.get()));
    Settle();
    auto *pad = openDialog<TFamNumPanel>(window.get());
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(pad->CodeMode());
    if (GetParam().typed) {
        for (QChar c : QString::fromLatin1(GetParam().typed))
            wt::tap(pad, QStringLiteral("btnNum") + c);
        wt::tap(pad, QStringLiteral("btnOK"));
    } else {
        wt::tap(pad, QStringLiteral("btnClose"));
    }
    Settle();
    EXPECT_EQ(openDialog<TFamNumPanel>(window.get()), nullptr);
    EXPECT_EQ(openDialogs<TFamSetting>(window.get()), GetParam().opens ? 1 : 0);
    EXPECT_EQ(textOf(window.get(), "txtASyncErrorMessage"), QString::fromUtf8(GetParam().errorLine));
    // Typing the code at start opens the settings only, not the staff functions.
    EXPECT_TRUE(window->ManagerLock());
    EXPECT_FALSE(window->Worker()->Suspended());
}

INSTANTIATE_TEST_SUITE_P(Start, StartStaffCodeTest,
                         ::testing::Values(StaffCase{"Right", "2468", true, ""},
                                           StaffCase{"Wrong", "1357", false, "员工密码错误"},
                                           StaffCase{"Cancelled", nullptr, false, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// A first shop load that fails opens the settings dialog with the server's
// reason; the reload after the dialog closes shows its failure in the box and
// does not reopen the dialog (staff would never get out otherwise).
TEST_F(LifecycleTest, FailedFirstShopLoadOpensTheSettingsDialogOnce)
{
    const QByteArray shopInfo = "/zq8/canyin/aiidentify/sysinfo/getshopinformation";
    catering.answerFailureOnce(shopInfo, 0, QStringLiteral("门店不存在"));
    catering.answerFailureOnce(shopInfo, 0, QStringLiteral("门店已停用"));
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    Settle();
    EXPECT_TRUE(errorBoxText(window.get()).contains(QStringLiteral("门店不存在")))
        << errorBoxText(window.get()).toStdString();
    EXPECT_TRUE(textOf(window.get(), "txtShopName").isEmpty());
    EXPECT_FALSE(window->Worker()->Suspended());
    auto *dialog = openDialog<TFamSetting>(window.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialog->Asking(); }, wtest::Deadline));
    Shot(QStringLiteral("start_shop_failed_settings"));

    // Closing the box leaves the dialog; closing the dialog reloads the shop.
    ASSERT_TRUE(closeErrorBoxes(window.get()));
    Settle();
    EXPECT_EQ(errorBoxText(window.get()), QString());
    ASSERT_EQ(openDialog<TFamSetting>(window.get()), dialog);
    dialog->btnCloseClick();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->ShopLoads() == 2; }, wtest::Deadline));
    Settle();
    EXPECT_EQ(catering.http().requestsFor(shopInfo).size(), 2u);
    EXPECT_TRUE(errorBoxText(window.get()).contains(QStringLiteral("门店已停用")))
        << errorBoxText(window.get()).toStdString();
    EXPECT_EQ(openDialogs<TFamSetting>(window.get()), 0);
}

// The search index is built with the shop's reads, off the UI thread: when
// the server's class list fails there, the window takes the classes in the
// order they come and does not ask again on the UI thread (every request made
// there fails the test).
TEST_F(LifecycleTest, TheShopsIndexIsBuiltOffTheUiThreadEvenWhenTheClassListFails)
{
    const QByteArray classList = "/zq8/canyin/aiidentify/archives/smallclass";
    catering.answerFailureOnce(classList, 0, QStringLiteral("服务忙"));
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    EXPECT_EQ(catering.http().requestsFor(classList).size(), 1u);
    EXPECT_FALSE(SearchBusinessItems::GetRefreshID().isEmpty());
    EXPECT_EQ(SearchBusinessItems::GetItemName(QStringLiteral("A001")), QStringLiteral("红烧肉"));
    EXPECT_EQ(SearchBusinessItems::GetSmallClasses().size(), 5);
}

TEST_F(LifecycleTest, StaffLockGuardsTheMenuAndTheBrandName)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    auto *effect = window->findChild<QGraphicsEffect *>(QStringLiteral("eftBOLogo"));
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(window->ManagerLock());
    EXPECT_FALSE(effect->isEnabled());

    // Locked: the brand name does not minimise, the menu does nothing.
    wt::tap(window.get(), QStringLiteral("labBOName"));
    EXPECT_FALSE(window->isMinimized());
    wt::tap(window.get(), QStringLiteral("layMainMenu"));
    EXPECT_TRUE(window->ManagerLock());

    // The logo unlocks and lights up; the menu locks again.
    wt::tap(window.get(), QStringLiteral("btnBOLogo"));
    EXPECT_FALSE(window->ManagerLock());
    EXPECT_TRUE(effect->isEnabled());
    wt::tap(window.get(), QStringLiteral("layMainMenu"));
    EXPECT_TRUE(window->ManagerLock());
    EXPECT_FALSE(effect->isEnabled());
    // The menu it opened covers the window; a tap beside its column closes it.
    ASSERT_EQ(ModalsOf(window.get()).size(), 1);
    wt::tapAt(window.get(), QPoint(window->width() - 20, window->height() / 2));
    Settle();
    ASSERT_TRUE(ModalsOf(window.get()).isEmpty());

    // Unlocked, the brand name locks and minimises the program.
    wt::tap(window.get(), QStringLiteral("btnBOLogo"));
    ASSERT_FALSE(window->ManagerLock());
    wt::tap(window.get(), QStringLiteral("labBOName"));
    EXPECT_TRUE(window->ManagerLock());
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
}

TEST_F(LifecycleTest, LogoButtonReachesAboveTheBottomBar)
{
    ASSERT_TRUE(OpenWindow());
    auto *logo = wt::find<QWidget>(window.get(), QStringLiteral("imgBOLogo"));
    auto *button = wt::find<QWidget>(window.get(), QStringLiteral("btnBOLogo"));
    const QRect l(logo->mapTo(window.get(), QPoint(0, 0)), logo->size());
    EXPECT_EQ(button->geometry().bottom(), l.bottom());
    EXPECT_EQ(button->geometry().left(), l.left());
    EXPECT_EQ(button->geometry().top(), l.top() - 20);
    // A tap 10 px above the bar still unlocks.
    wt::tapAt(window.get(), QPoint(l.center().x(), l.top() - 10));
    EXPECT_FALSE(window->ManagerLock());
}

TEST_F(LifecycleTest, DebugModeTogglesWithCtrlShiftDAndDrawsItsText)
{
    ASSERT_TRUE(OpenWindow());
    DebugInfo::SetDebugMode(false);
    DebugInfo::DebugInfoClear();
    DebugInfo::DebugInfoAdd(QStringLiteral("before")); // not kept: debug mode is off
    const QImage off = Screenshot::Render(window.get());

    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(DebugInfo::DebugMode());
    DebugInfo::DebugInfoAdd(QStringLiteral("一行调试信息"));
    EXPECT_EQ(DebugInfo::DebugInfoGet(), QStringList{QStringLiteral("一行调试信息")});
    const QImage on = Screenshot::Render(window.get());
    // The title and the line are drawn in the top-left corner.
    EXPECT_NE(on.copy(0, 15, 300, 60), off.copy(0, 15, 300, 60));

    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(DebugInfo::DebugMode());
    EXPECT_TRUE(DebugInfo::DebugInfoGet().isEmpty());
    DebugInfo::DebugInfoClear();
}

TEST_F(LifecycleTest, AltF4AndTheWindowSystemsCloseAreIgnored)
{
    ASSERT_TRUE(OpenWindow());
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->CloseWindow();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(LifecycleTest, ErrorLineFromAnotherThreadReachesTheTitle)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(QuietWorker()); // applying the shop and the worker's first bill clear the line
    std::thread t([&] { window->SetErrorMessage(QStringLiteral("后台出错"), false); });
    // The caller waits for the UI thread: pump until it has shown the text.
    const bool shownText = testsupport::pumpUntil(
        [&] { return textOf(window.get(), "txtASyncErrorMessage") == QStringLiteral("后台出错"); },
        wtest::Deadline);
    t.join();
    EXPECT_TRUE(shownText);
}

TEST_F(LifecycleTest, ErrorFromAnotherThreadWhileClosingIsDroppedNotWaitedFor)
{
    ASSERT_TRUE(OpenWindow());
    window->CloseWindow();
    // The UI thread is not serving events now (as while it destroys the
    // window and waits for the worker): the call must still return.
    auto done =
        std::async(std::launch::async, [&] { window->SetErrorMessage(QStringLiteral("晚到的错误"), false); });
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(wtest::Deadline)), std::future_status::ready);
    Settle();
    EXPECT_TRUE(textOf(window.get(), "txtASyncErrorMessage").isEmpty());
}

TEST_F(LifecycleTest, BackgroundMessagesReachTheTitleLine)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(QuietWorker());
    ASSERT_NE(MessageThread(), nullptr);
    MessageThread()->Enqueue(QStringLiteral("图像识别"), QStringLiteral("识别服务无应答"));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return textOf(window.get(), "txtASyncErrorMessage") == QStringLiteral("识别服务无应答"); },
        wtest::Deadline));
    // Once the window is gone the queue no longer calls into it.
    DestroyWindow();
    EXPECT_FALSE(bool(MessageThread()->OnUpdateMessage()));
}

TEST_F(LifecycleTest, CardNumbersAreOfferedLikeScannedText)
{
    ASSERT_TRUE(OpenWindow());
    QStringList heard;
    int owner = 0;
    const TMonitorEvent probe(&owner, "probe", [&](const QString &input, bool &handle) {
        heard << input;
        handle = true;
    });
    AddMonitor(probe);
    TMessageBus::Instance().PublishReadCardNo(QStringLiteral("88001234"));
    RemoveMonitor(probe);
    EXPECT_EQ(heard, QStringList{QStringLiteral("88001234")});
}

TEST_F(LifecycleTest, ClosingUnregistersTheInputHandler)
{
    const int before = InputMonitorModule::Count();
    ASSERT_TRUE(OpenWindow());
    EXPECT_EQ(InputMonitorModule::Count(), before + 1);
    window->CloseWindow();
    EXPECT_EQ(InputMonitorModule::Count(), before);
}

class KioskTest : public wtest::WindowTestBase {
protected:
    void Adjust(TMainServices &s) override { s.Kiosk = true; }
};

TEST_F(KioskTest, ResizedWindowGoesBackToFullSize)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
    window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
}

} // namespace
