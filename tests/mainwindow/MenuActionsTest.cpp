/*
 * Drives the main window's menu through taps and typed codes, then checks the lock, the mode, the
 * error texts and which screen opened. The first fixture opens the window, waits for the shop and
 * then swaps in fakes for the clock, the server answers and the screens, so its tests count
 * openings instead of handling those dialogs. A test unlocks with the logo, taps the menu icon and
 * then a button; opening the menu locks again, so a second command needs a second unlock. The
 * image-tool check blocks on a latch off the test's thread until it is released. The later window
 * fixtures keep the program's own commands and work the real dialogs.
 */
#include "mainwindow/MenuActions.h"
#include "WindowTest.h"
#include "camera/ScriptedCamera.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamNumPanel.h"
#include "foundation/Health.h"
#include "foundation/StaffCode.h"
#include "imagetool/FamAIMenuSnap.h"
#include "imagetool/FamAIMenuTool.h"
#include "imagetool/FamAIMenuToolBuildProgress.h"
#include "imagetool/FrameItemInfo.h"
#include "mainwindow/CameraView.h"
#include "settingsui/FamHealth.h"
#include "settingsui/FamMainMenu.h"
#include "settingsui/FamSetting.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <opencv2/imgproc.hpp>

namespace {

using wtest::Deadline;

// A gate the test opens by hand: the server check waits on it.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by `m` and never set back: once released, a later wait returns at once.
    bool open = false;
    void release()
    {
        // The flag changes under the mutex, so a waiter cannot test it, miss the notification and
        // then sleep for good.
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock l(m);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        cv.wait(l, [&] { return open; });
    }
};

class MenuActionsTest : public wtest::WindowTestBase {
protected:
    // Hand-editing has to be allowed, or the switches to UIM_Manual in the refund and image-tool
    // tests would be refused.
    void Configure(TSetting &s) override { s.AllowEdit = true; }

    // The window with the fakes below; `code` empty: no staff code stored.
    void Open(const QString &code)
    {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(OpenWindow());
        ASSERT_TRUE(WaitShopLoaded());
        TMenuActions::TDeps d;
        // The menu gets the hash, not the code itself. An empty string, not the hash of an empty
        // code, stands for "none stored".
        d.StaffCodeHash = code.isEmpty() ? QString() : StaffCode::hashed(code);
        // The fakes capture `this` and read the members when they are called, so a test may change
        // the time or the refund setting after Open().
        d.Clock = [this] { return now.load(); };
        d.RefundSetting = [this] { return refundSetting; };
        d.HasImageLibrary = [this] {
            // Set before blocking, so a test can tell that the check is under way while its answer
            // is still held back.
            toolAsked = true;
            toolLatch.wait();
            // A plain bool read on the check's thread: set it before releasing the latch, whose
            // mutex then makes the new value visible here.
            return toolOffered;
        };
        d.OpenRefund = [this](QWidget *, std::function<void(bool)> onClose) {
            ++refundOpened;
            // Kept so the test can play the end of the refund screen itself; true means an order
            // was scrapped.
            refundClose = std::move(onClose);
        };
        d.OpenImageTool = [this](QWidget *) { ++toolOpened; };
        d.OpenSettings = [this] { ++settingsOpened; };
        d.OpenClipper = [this] { ++clipperOpened; };
        window->MenuActions()->SetDeps(std::move(d));
    }
    // A check still waiting would hold a pool thread past the test.
    void TearDown() override
    {
        toolLatch.release();
        wtest::WindowTestBase::TearDown();
    }

    // With a code stored this opens the pad while locked and locks at once while unlocked. Without
    // a code it toggles the lock.
    void TapLogo() { window->MenuActions()->LogoTapped(); }
    // Types a code on the pad the logo or the exit opened, then OK.
    void TypeCode(const QString &digits)
    {
        TFamNumPanel *pad = openDialog<TFamNumPanel>(window.get());
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(pad->CodeMode());
        // One tap per digit on the button named after it: "42" taps btnNum4 and then btnNum2.
        // Characters other than digits have no place here.
        for (QChar c : digits)
            wt::tap(pad, QStringLiteral("btnNum") + c);
        wt::tap(pad, QStringLiteral("btnOK"));
        Settle();
    }
    // Returns null when no menu opened, as happens while the window is locked.
    TFamMainMenu *OpenMenu()
    {
        window->MenuActions()->MenuIconTapped();
        return openDialog<TFamMainMenu>(window.get());
    }
    // Needs a stored code and a locked window. On an unlocked one the logo would lock without a
    // pad, and TypeCode would fail on the missing dialog.
    void Unlock(const QString &code)
    {
        TapLogo();
        TypeCode(code);
        ASSERT_FALSE(window->ManagerLock());
    }
    // Gives an empty string when no box is open, so a test can poll it for a box or compare it
    // with QString() to prove there is none.
    QString ErrorBoxText() const
    {
        auto *box = openDialog<TFamErrorMessage>(window.get());
        return box ? box->Message() : QString();
    }

    // Milliseconds; time stands still unless a test adds to it.
    std::atomic<qint64> now{5000000};
    QString refundSetting = QStringLiteral("1");
    bool toolOffered = true;
    // Atomic because the check's thread sets it while the test's thread polls it.
    std::atomic<bool> toolAsked{false};
    Latch toolLatch;
    int refundOpened = 0, toolOpened = 0, settingsOpened = 0, clipperOpened = 0;
    std::function<void(bool)> refundClose;
};

TEST_F(MenuActionsTest, WithoutAStaffCodeTheLogoTogglesAndExitIsRefused)
{
    Open(QString());
    EXPECT_TRUE(window->ManagerLock());
    TapLogo();
    EXPECT_FALSE(window->ManagerLock());
    EXPECT_EQ(openDialog<TFamNumPanel>(window.get()), nullptr);
    TapLogo();
    EXPECT_TRUE(window->ManagerLock());

    // Two taps have unlocked and locked again, so this third one unlocks for the menu.
    TapLogo();
    TFamMainMenu *menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    wt::tap(menu, QStringLiteral("btnMenuClose"));
    Settle();
    // With no code to compare against, exit is refused with a message and no pad is offered, and
    // the window stays open.
    EXPECT_EQ(ErrorBoxText(), QStringLiteral("未配置员工密码"));
    EXPECT_EQ(openDialog<TFamNumPanel>(window.get()), nullptr);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MenuActionsTest, TheLogoUnlocksOnlyWithTheStaffCodeAsTyped)
{
    Open(QStringLiteral("0042"));
    ASSERT_TRUE(QuietWorker());
    TapLogo();
    TypeCode(QStringLiteral("42")); // the same number, not the same digits
    EXPECT_TRUE(window->ManagerLock());
    // A wrong unlock code is reported on the window's error line, while a wrong exit code in the
    // test further down raises no box.
    EXPECT_EQ(textOf(window.get(), "txtASyncErrorMessage"), QStringLiteral("员工密码错误"));
    EXPECT_EQ(OpenMenu(), nullptr); // still locked: the icon does nothing

    Unlock(QStringLiteral("0042"));
    // Locking again takes no code.
    TapLogo();
    EXPECT_TRUE(window->ManagerLock());
    EXPECT_EQ(openDialog<TFamNumPanel>(window.get()), nullptr);
}

TEST_F(MenuActionsTest, FiveWrongCodesShutEntryForAMinuteOnTheClock)
{
    Open(QStringLiteral("2580"));
    // The logo is tapped anew for each attempt because OK ends the entry, right or wrong. The
    // bound comes from the gate itself, so the loop follows its limit.
    for (int i = 0; i < TStaffGate::MaxWrong; ++i) {
        TapLogo();
        TypeCode(QStringLiteral("1111"));
    }
    EXPECT_TRUE(window->ManagerLock());
    EXPECT_EQ(ErrorBoxText(), QStringLiteral("员工密码错误次数过多，请60秒后再试"));
    // While shut, the logo does not even offer the pad.
    now += 30000;
    // Half of the 60 seconds has passed, so entry is still shut.
    TapLogo();
    Settle();
    EXPECT_EQ(openDialog<TFamNumPanel>(window.get()), nullptr);
    // 30000 + 30000 = 60000 ms: entry opens again at exactly the full minute, not only after it.
    now += 30000;
    Unlock(QStringLiteral("2580"));
}

TEST_F(MenuActionsTest, TheMenuOpensOnceAndATapBesideItClosesIt)
{
    Open(QString());
    TapLogo();
    TFamMainMenu *menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(window->ManagerLock()); // the next use needs another unlock
    // A second tap on the icon must not stack another menu on the open one; the count of modals
    // stays 1.
    window->MenuActions()->MenuIconTapped();
    EXPECT_EQ(ModalsOf(window.get()).size(), 1);
    EXPECT_EQ(menu->MenuColumn()->pos(), window->ClientTopLeft().toPoint());

    // A QPointer turns null when the menu is deleted, which is what waitGone watches; the raw
    // pointer would dangle.
    QPointer<TFamMainMenu> gone(menu);
    // 20 pixels in from the bottom right corner, far from the menu column at the top left.
    wt::tapAt(window.get(), QPoint(window->width() - 20, window->height() - 20));
    EXPECT_TRUE(wt::waitGone(gone));
    // The counters only go up, so a sum of zero proves that none of the four screens was opened by
    // the closing tap.
    EXPECT_EQ(refundOpened + toolOpened + settingsOpened + clipperOpened, 0);
}

TEST_F(MenuActionsTest, ExitClosesTheWindowOnlyWithTheCode)
{
    Open(QStringLiteral("97531"));
    // One digit short, one digit too many, then the exact code. The right one has to come last
    // because it closes the window the other rounds need.
    for (const char *typed : {"9753", "975310", "97531"}) {
        SCOPED_TRACE(typed);
        // Opening the menu in the round before has locked the window, so each round unlocks
        // afresh.
        Unlock(QStringLiteral("97531"));
        TFamMainMenu *menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        wt::tap(menu, QStringLiteral("btnMenuClose"));
        Settle();
        TypeCode(QString::fromLatin1(typed));
        // A wrong exit code says nothing.
        EXPECT_EQ(ErrorBoxText(), QString());
        EXPECT_EQ(window->isVisible(), QLatin1String(typed) != QLatin1String("97531"));
    }
}

TEST_F(MenuActionsTest, RefundNeedsTheServerSettingAndAScrapLeavesTheWindowHandEditing)
{
    Open(QString());
    refundSetting = QStringLiteral("0");
    TapLogo();
    wt::tap(OpenMenu(), QStringLiteral("btnScrapOrder"));
    // The setting is asked for in the background, so the box may appear some time after the tap.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !ErrorBoxText().isEmpty(); }, Deadline));
    EXPECT_EQ(ErrorBoxText(), QStringLiteral("当前餐饮服务未启用退单功能！"));
    EXPECT_EQ(refundOpened, 0);
    // Takes the box away so that no modal of the refused attempt is left over the window for the
    // rounds below.
    delete openDialog<TFamErrorMessage>(window.get());

    refundSetting = QStringLiteral("1");
    // The round without a scrap goes first, while the window is still in recognition. After the
    // other round it would already be in UIM_Manual and the check would prove nothing.
    for (bool scrapped : {false, true}) {
        TapLogo();
        TFamMainMenu *menu = OpenMenu();
        ASSERT_NE(menu, nullptr) << "lock " << window->ManagerLock() << " modals "
                                 << ModalsOf(window.get()).size();
        // The counter runs on across the rounds, so each one waits for a rise over its own start
        // value. Only then does refundClose hold this round's callback.
        const int before = refundOpened;
        wt::tap(menu, QStringLiteral("btnScrapOrder"));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return refundOpened > before; }, Deadline));
        refundClose(scrapped);
        EXPECT_EQ(window->UIMode(), scrapped ? TUIMode::UIM_Manual : TUIMode::UIM_AI);
    }
}

TEST_F(MenuActionsTest, TheImageToolWaitsForTheServerWithTheMenuOpenThenReturnsToRecognition)
{
    Open(QString());
    // Starting by hand makes the return to recognition at the end a real change of mode.
    window->SetUIMode(TUIMode::UIM_Manual);
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_Manual);
    TapLogo();
    TFamMainMenu *menu = OpenMenu();
    wt::tap(menu, QStringLiteral("btnMenuTools"));
    // Waits until the check has really started; looking at the menu sooner could catch it before
    // it went into its waiting state.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return toolAsked.load(); }, Deadline));
    // The answer is not in: the menu stays and shows that it waits.
    EXPECT_EQ(openDialog<TFamMainMenu>(window.get()), menu);
    auto *tools = wt::find<QWidget>(menu, QStringLiteral("btnMenuTools"));
    EXPECT_FALSE(tools->isEnabled());
    // The settings command is shut off too, so it cannot be started while the answer is
    // outstanding.
    EXPECT_FALSE(wt::find<QWidget>(menu, QStringLiteral("btnMenuSetting"))->isEnabled());
    EXPECT_EQ(toolOpened, 0);

    QPointer<TFamMainMenu> gone(menu);
    // Lets the held check answer yes. The tool then opens, the menu goes and the mode returns to
    // recognition.
    toolLatch.release();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return toolOpened == 1; }, Deadline));
    EXPECT_TRUE(wt::waitGone(gone));
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
}

TEST_F(MenuActionsTest, AnImageToolTheServerDoesNotOfferIsAnError)
{
    Open(QString());
    toolOffered = false;
    // Opened before the tap, so the check answers at once, and after `toolOffered` was set, so it
    // answers no.
    toolLatch.release();
    TapLogo();
    wt::tap(OpenMenu(), QStringLiteral("btnMenuTools"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !ErrorBoxText().isEmpty(); }, Deadline));
    EXPECT_EQ(ErrorBoxText(), QStringLiteral("当前AI服务不支持菜谱接口！"));
    EXPECT_EQ(toolOpened, 0);
}

TEST_F(MenuActionsTest, SettingsAndClipperCommandsReachTheirScreens)
{
    Open(QString());
    TapLogo();
    wt::tap(OpenMenu(), QStringLiteral("btnMenuSetting"));
    // The first command's menu locked the window when it opened, so the second command needs its
    // own unlock.
    TapLogo();
    wt::tap(OpenMenu(), QStringLiteral("btnMenuClip"));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(clipperOpened, 1);
}

TEST_F(MenuActionsTest, TheHealthPanelShowsTheLiveRecordAndATapClosesIt)
{
    Open(QString());
    // Health is shared by the whole process, not owned by the window, so it can be filled before
    // the panel exists.
    Health::SetOutboxLength(7);
    Health::SetWorstDishes({QStringLiteral("红烧肉: 2 of 9 corrected, mostly to 梅菜扣肉")});
    TapLogo();
    wt::tap(OpenMenu(), QStringLiteral("btnMenuHealth"));
    QPointer<TFamHealth> panel = openDialog<TFamHealth>(window.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->Text().contains(QStringLiteral("发件箱: 7"))) << panel->Text().toStdString();
    EXPECT_TRUE(panel->Text().contains(QStringLiteral("红烧肉: 2 of 9 corrected, mostly to 梅菜扣肉")));
    // Changed while the panel is open: the text must go from 7 to 8 without the panel being opened
    // again.
    Health::SetOutboxLength(8);
    // Read again every second while it is open.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return panel && panel->Text().contains(QStringLiteral("发件箱: 8")); }, wtest::Deadline));
    Shot(QStringLiteral("menu_health"));
    wt::tapAt(window.get(), QPoint(20, 20));
    EXPECT_TRUE(wt::waitGone(panel));
    // The record outlives this test, so its dish line is emptied for whatever runs next.
    Health::SetWorstDishes({});
}

// Only an absolute path to an executable file is started, and as it is.
TEST(POSBrowserTest, OnlyAnAbsoluteExecutableIsStarted)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("Zq8Browser"));
    const QString plain = dir.filePath(QStringLiteral("notes.txt"));
    // Both files get the same content and differ in their permissions, so the plain one can be
    // refused just for lacking the execute right.
    for (const QString &f : {exe, plain}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The refused rows each break one condition: empty, relative, a command line instead of a
    // path, absent, a folder, and not executable. A folder normally carries execute bits, so
    // testing permissions alone would let it through.
    struct Case {
        QString path;
        bool started;
    } cases[] = {{QString(), false},
                 {QStringLiteral("Zq8Browser"), false},
                 {QStringLiteral("sh -c 'touch /tmp/x'"), false},
                 {dir.filePath(QStringLiteral("missing")), false},
                 {dir.path(), false},
                 {plain, false},
                 {exe, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QStringList started;
        // The launcher passed in records the path instead of starting a process. It reports
        // success each time, so a false result must come from StartPOSBrowser's own refusal.
        const bool r = TMenuActions::StartPOSBrowser(c.path, [&](const QString &p) {
            started << p;
            return true;
        });
        EXPECT_EQ(r, c.started);
        // A refused path must not reach the launcher at all, and the accepted one arrives once,
        // unchanged.
        EXPECT_EQ(started, c.started ? QStringList{exe} : QStringList{});
    }
}

} // namespace

namespace {

// Sets no fakes for the menu, so the tap on the settings button runs the real command.
class MenuSettingsTest : public wtest::WindowTestBase {};

// The program's own settings command: the dialog over the window, and after
// "关闭" the shop is read again with what was saved.
TEST_F(MenuSettingsTest, TheSettingsDialogSavesAndTheShopReloads)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    window->MenuActions()->LogoTapped();
    window->MenuActions()->MenuIconTapped();
    auto *menu = openDialog<TFamMainMenu>(window.get());
    ASSERT_NE(menu, nullptr);
    wt::tap(menu, QStringLiteral("btnMenuSetting"));
    Settle();
    auto *dialog = openDialog<TFamSetting>(window.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialog->Asking(); }, Deadline));
    // The spaces are there to be cut: " T02 " has to be stored as "T02".
    wt::find<QLineEdit>(dialog, QStringLiteral("edtDevice"))->setText(QStringLiteral(" T02 "));
    // Counted before closing, because the close is what sets off the reload and a later reading
    // might already include it.
    const int loads = window->ShopLoads();
    dialog->btnCloseClick();
    EXPECT_EQ(Settings::Current().DeviceID, QStringLiteral("T02"));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return window->ShopLoads() > loads; }, Deadline));
}

} // namespace

namespace {

// The program's own image-tool command over a window whose camera streams a
// tray: the tool opens over the window and its snap dialog takes the picture
// the window shows.
class MenuImageToolTest : public wtest::WindowTestBase {
protected:
    void Adjust(TMainServices &s) override
    {
        // The window gets its camera from this factory, so replacing it is enough to feed the
        // whole path from live view to snap dialog.
        s.NewCamera = []() -> CameraSourcePtr {
            auto cam = std::make_unique<ScriptedCamera>();
            // OpenCV takes rows before columns and colours as blue, green, red: this picture is
            // 1280 wide and 960 high.
            cv::Mat tray(960, 1280, CV_8UC3, cv::Scalar(50, 60, 70));
            // The dish: centre (500, 480) and radius 220, so it spans 280 to 720 across and 260 to
            // 700 down.
            cv::circle(tray, cv::Point(500, 480), 220, cv::Scalar(30, 140, 230), cv::FILLED);
            cam->Stream(tray);
            return cam;
        };
    }
    template <class T> T *modal() { return openDialog<T>(window.get()); }
};

TEST_F(MenuImageToolTest, FromTheMenuADishGoesFromTheLivePictureToTheBuiltModel)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    TCameraView *view = window->CameraView();
    // The snap dialog is compared with this view's picture further down, so there has to be one
    // first.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->HasPicture(); }, Deadline));
    window->SetUIMode(TUIMode::UIM_Manual);

    window->MenuActions()->LogoTapped();
    window->MenuActions()->MenuIconTapped();
    TFamMainMenu *menu = modal<TFamMainMenu>();
    ASSERT_NE(menu, nullptr);
    Shot(QStringLiteral("menu_over_window"));
    wt::tap(menu, QStringLiteral("btnMenuTools"));

    QPointer<TFamAIMenuTool> tool;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            // Looked up again on each poll: the tool appears after the server's answer and fills
            // its list later still, so an open dialog alone is not enough.
            tool = modal<TFamAIMenuTool>();
            return tool && !tool->Busy() && !tool->ItemInfoList().isEmpty();
        },
        Deadline));
    EXPECT_EQ(modal<TFamMainMenu>(), nullptr);
    EXPECT_EQ(tool->parentWidget(), window.get());
    EXPECT_EQ(tool->geometry(), window->rect());
    EXPECT_EQ(window->UIMode(), TUIMode::UIM_AI);
    Shot(QStringLiteral("menu_image_tool_over_window"));

    // A dish the library holds no photos of, so every step shows.
    TFrameItemInfo *row = nullptr;
    for (TFrameItemInfo *r : tool->Rows())
        if (r->isVisible() && r->ItemKey() == QStringLiteral("A004"))
            row = r;
    ASSERT_NE(row, nullptr);
    // The steps below rest on this start: no photo yet, and therefore no on/off switch on the row.
    ASSERT_EQ(row->IMP_ImgCount(), 0u);
    QWidget *onOff = wt::find<QWidget>(row, QStringLiteral("btn_SetActive"));
    EXPECT_FALSE(onOff->isVisible());

    wt::tap(row, QStringLiteral("btn_Snap"));
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_NE(snap, nullptr);
    // Waits for a live picture and an idle dialog, since both the comparison and the tap on snap
    // depend on them.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return !snap->LivePicture().isNull() && !snap->Busy(); }, Deadline));
    EXPECT_EQ(snap->LivePicture().size(), view->Picture().size());
    EXPECT_EQ(snap->LivePicture(), view->Picture());
    ai.setFrameBoxes({{500, 480, 440, 440}}); // around the dish on the tray
    wt::tap(snap, QStringLiteral("btn_Snap"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !snap->Busy(); }, Deadline));
    ASSERT_EQ(snap->ThumbnailFiles().size(), 1);
    // The thumbnail is the box cut out at full scale: 440 is twice the dish's radius, not a size
    // taken from the frame.
    EXPECT_EQ(QImage(snap->ThumbnailFiles().first()).size(), QSize(440, 440));
    wt::tap(snap, QStringLiteral("btn_OK"));
    ASSERT_TRUE(wt::waitGone(snap, Deadline));
    // The open row is updated in place when the snap dialog is accepted; the tool does not have to
    // be reopened.
    EXPECT_EQ(row->IMP_ImgCount(), 1u);
    EXPECT_EQ(wt::find<QLabel>(row, QStringLiteral("lblImgCount"))->text(), QStringLiteral("图片: 1 张"));

    // The first photo brings out the switch that was hidden before.
    ASSERT_TRUE(onOff->isVisible());
    wt::tap(row, QStringLiteral("btn_SetActive"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return row->IMP_Active(); }, Deadline));

    // Two seconds of building leave time to find the progress box and follow its bar.
    ai.setBuildDurationMs(2000);
    wt::tap(tool, QStringLiteral("btn_Build"));
    QPointer<TFamAIMenuTool_BuildProgress> box = modal<TFamAIMenuTool_BuildProgress>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry().center(), window->rect().center());
    // The box deletes itself at the end and its bar goes with it, so the peak is recorded along
    // the way.
    int highest = 0;
    QObject::connect(wt::find<QProgressBar>(box, QStringLiteral("ProgressBar1")), &QProgressBar::valueChanged,
                     [&](int v) { highest = std::max(highest, v); });
    // A limit of its own, 60 seconds, because the whole build has to finish within it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return box.isNull(); }, 60000));
    EXPECT_EQ(highest, 100);
    EXPECT_TRUE(row->IMP_Builded());
    EXPECT_FALSE(tool.isNull()); // the tool stays open for the next dish
    // The row shows the client's view; the fake server's library has to agree on the photo, the
    // active flag and the build.
    for (const FakeAiServer::LibraryItem &i : ai.library())
        if (i.Code == QStringLiteral("A004"))
            EXPECT_TRUE(i.ImgCount == 1 && i.Active && i.Builded) << i.ImgCount;

    tool->DoClose();
    EXPECT_TRUE(wt::waitGone(tool));
}

} // namespace
