/*
 * Carries out the staff side of the window: unlocking by the logo, opening the menu and running
 * its commands. A logo tap lifts the manager lock, the menu icon then opens the menu, and the menu
 * reports the chosen number to OnMenu, which dispatches it. Unlocking, leaving and opening
 * settings at start share one number-pad prompt and one gate, so wrong codes typed at one of them
 * count for the others. Refund and image-tool checks run through OffUi::run, whose context object
 * decides whether an answer still arrives.
 */
#include "mainwindow/MenuActions.h"

#include "ai/AiLibrary.h"
#include "catering/Catering.h"
#include "dialogs/FamNumPanel.h"
#include "foundation/OffUi.h"
#include "foundation/Setting.h"
#include "foundation/StaffCode.h"
#include "mainwindow/frmMain.h"
#include "refund/FamScrapOrder.h"
#include "settingsui/FamHealth.h"
#include "settingsui/FamMainMenu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <utility>

namespace {

constexpr int64_t RefundSettingId = 101502005;

// The timer starts on the first call and is kept for the life of the program, so readings count
// from that call and a change of the system clock does not move them.
qint64 monotonicMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

QString lockedText(const TStaffGate &gate)
{
    // Rounds up, so a lock with time left never reads as zero seconds: 1 ms gives 1, 1000 ms gives
    // 1 and 1001 ms gives 2.
    const qint64 seconds = (gate.LockRemainingMs() + 999) / 1000;
    return QStringLiteral("员工密码错误次数过多，请%1秒后再试").arg(seconds);
}

} // namespace

TMenuActions::TDeps TMenuActions::DefaultDeps(std::function<void(const QString &)> ALog)
{
    TDeps d;
    d.Log = std::move(ALog);
    d.OpenRefund = [](QWidget *AForm, std::function<void(bool)> AOnClose) {
        auto *screen = new TFamScrapOrder(AForm);
        // The close handler is set before the screen is shown, so no closing can go unreported.
        screen->SetOnClose(AForm, std::move(AOnClose));
        screen->ShowModal(AForm);
        screen->Init();
    };
    try {
        d.StaffCodeHash = StaffCode::load(SecretStore());
    } catch (const QmrError &e) {
        // A secrets file that cannot be read (or that others could change)
        // must not open the staff functions to everyone: a hash that matches
        // no code keeps them shut until the file is fixed.
        d.StaffCodeHash = QStringLiteral("!");
        if (d.Log)
            d.Log(QStringLiteral("员工密码不可用, 员工功能已锁定: %1").arg(e.message()));
    }
    return d;
}

// FDeps is declared before FGate, so the hash has already been moved in when the gate reads it.
// This first gate has no clock; FillDefaults replaces it before anything is asked of it.
TMenuActions::TMenuActions(TfrmMain &AForm, TDeps ADeps)
    : QObject(&AForm), FForm(AForm), FDeps(std::move(ADeps)), FGate(FDeps.StaffCodeHash, {})
{
    FillDefaults();
    if (!FGate.Configured() && FDeps.Log)
        FDeps.Log(QStringLiteral("未配置员工密码: 点击标志即可打开员工功能, 且无法通过菜单退出"));
}

void TMenuActions::SetDeps(TDeps ADeps)
{
    // A pad that is still open judges its code by the new gate, because its handler reads FGate
    // only on confirmation.
    FDeps = std::move(ADeps);
    FillDefaults();
}

// Screen openers and the log get no default and may stay empty, so callers test them before use.
void TMenuActions::FillDefaults()
{
    if (!FDeps.Clock)
        FDeps.Clock = monotonicMs;
    if (!FDeps.RefundSetting)
        FDeps.RefundSetting = [] { return CYGetSysSettingValue(RefundSettingId, QString()); };
    if (!FDeps.HasImageLibrary)
        FDeps.HasImageLibrary = [] { return AIHasImageLibrary(); };
    if (!FDeps.StartDetached)
        FDeps.StartDetached = [](const QString &path) { return QProcess::startDetached(path, {}); };
    if (!FDeps.POSBrowserPath)
        FDeps.POSBrowserPath = [] { return Settings::Current().POSBrowser; };
    // Built last because it takes the clock filled in above. The new gate starts with no wrong
    // codes counted.
    FGate = TStaffGate(FDeps.StaffCodeHash, FDeps.Clock);
}

TMenuActions::~TMenuActions() = default;

TFamMainMenu *TMenuActions::Menu() const
{
    return FMenu.data();
}

void TMenuActions::LogoTapped()
{
    // Locking again never needs the code; without a code the tap toggles.
    if (!FForm.ManagerLock() || !FGate.Configured()) {
        // Reached from the unlocked state with or without a code, and from the locked state only
        // when no code is stored.
        FForm.SetManagerLock(!FForm.ManagerLock());
        return;
    }
    AskStaffCode(
        QStringLiteral("请输入员工密码"), [this] { FForm.SetManagerLock(false); },
        QStringLiteral("员工密码错误"));
}

void TMenuActions::MenuIconTapped()
{
    // A menu on its way out (released, freed at the next turn) no longer counts.
    if (FForm.ManagerLock() || (FMenu && !FMenu->Released()))
        return;
    // Opening the menu uses up the unlock: once it has closed, the logo must be tapped again
    // before another menu opens.
    FForm.SetManagerLock(true);
    auto *menu = new TFamMainMenu(&FForm);
    FMenu = menu;
    menu->SetOnMenu(this, [this](int c) { OnMenu(c); });
    menu->ShowModal(&FForm);
    menu->Init(FForm.ClientTopLeft());
}

void TMenuActions::OnMenu(int ACommand)
{
    switch (ACommand) {
    case TFamMainMenu::mcPOS:
        StartPOSBrowser(FDeps.POSBrowserPath(), FDeps.StartDetached);
        break;
    case TFamMainMenu::mcScrapOrder:
        OpenRefund();
        break;
    case TFamMainMenu::mcSetting:
        if (FDeps.OpenSettings)
            FDeps.OpenSettings();
        break;
    case TFamMainMenu::mcTools:
        OpenImageTool();
        break;
    case TFamMainMenu::mcClip:
        if (FDeps.OpenClipper)
            FDeps.OpenClipper();
        break;
    case TFamMainMenu::mcHealth:
        (new TFamHealth(&FForm))->ShowModal(&FForm);
        break;
    case TFamMainMenu::mcClose:
        // Checked here because the gate would answer NotConfigured to whatever is typed, and the
        // prompt ignores that result without a message.
        if (!FGate.Configured()) {
            FForm.SetErrorMessage(QStringLiteral("未配置员工密码"), true);
            break;
        }
        // A wrong exit code leaves the program running without a word.
        AskStaffCode(
            QString(), [this] { FForm.CloseWindow(); }, QString());
        break;
    default:
        break;
    }
}

void TMenuActions::OpenSettingsForStaff()
{
    if (!FDeps.OpenSettings)
        return;
    if (!FGate.Configured()) {
        FDeps.OpenSettings();
        return;
    }
    // The opener is tested again inside the handler, since SetDeps may have replaced it while the
    // pad was open.
    AskStaffCode(
        QStringLiteral("请输入员工密码"), [this] {
            if (FDeps.OpenSettings)
                FDeps.OpenSettings();
        }, QStringLiteral("员工密码错误"));
}

bool TMenuActions::StartPOSBrowser(const QString &APath, const std::function<bool(const QString &)> &AStart)
{
    // Only a program named by its full path: no search of PATH, no shell, no
    // arguments, so the setting cannot become a command line.
    if (APath.isEmpty() || !QDir::isAbsolutePath(APath))
        return false;
    // A directory or a missing file fails here, so the starter is only called for an existing
    // executable.
    const QFileInfo file(APath);
    if (!file.isFile() || !file.isExecutable())
        return false;
    return AStart && AStart(file.absoluteFilePath());
}

void TMenuActions::AskStaffCode(const QString &ATitle, std::function<void()> AOnAccepted,
                                const QString &AWrongText)
{
    // While entry is shut no pad opens at all; the message gives the seconds left.
    if (FGate.LockedNow()) {
        FForm.SetErrorMessage(lockedText(FGate), true);
        return;
    }
    auto *pad = new TFamNumPanel(&FForm);
    // The handler must not keep the pad alive or read it after it is freed; a pad that is gone
    // counts as cancelled.
    QPointer<TFamNumPanel> guard(pad);
    pad->SetOnClose(
        this, [this, guard, AOnAccepted = std::move(AOnAccepted), AWrongText](bool AConfirmed, Currency) {
            if (!AConfirmed || !guard)
                return;
            switch (FGate.Check(guard->Code())) {
            case TStaffGate::TResult::Accepted:
                AOnAccepted();
                break;
            case TStaffGate::TResult::Locked:
                // Shown even when AWrongText is empty, so the exit prompt, silent on a wrong code,
                // still reports a lock.
                FForm.SetErrorMessage(lockedText(FGate), true);
                break;
            case TStaffGate::TResult::Wrong:
                if (!AWrongText.isEmpty())
                    FForm.SetErrorMessage(AWrongText, false);
                break;
            case TStaffGate::TResult::NotConfigured:
                break;
            }
        });
    pad->ShowModal(&FForm);
    pad->InitCode(ATitle, StaffCode::MaxDigits);
}

void TMenuActions::OpenRefund()
{
    // The setting may need the catering server: asked off the UI thread; a
    // newer tap drops the older answer.
    delete FRefundCheck;
    // This object is the request's context, and deleting it discards the answer. FRefundCheck
    // clears itself on deletion, so deleting it with no request pending does nothing.
    FRefundCheck = new QObject(this);
    // The getter is copied into the task, so the pool thread never reads FDeps, which SetDeps may
    // change on the UI thread.
    OffUi::run(
        FRefundCheck.data(), [get = FDeps.RefundSetting] { return get(); },
        [this](const QString &AValue) {
            delete FRefundCheck;
            // Only the exact text "1" allows refunds; an empty setting is refused like "0".
            if (AValue != QLatin1String("1")) {
                FForm.SetErrorMessage(QStringLiteral("当前餐饮服务未启用退单功能！"), true);
                return;
            }
            if (!FDeps.OpenRefund)
                return;
            FDeps.OpenRefund(&FForm, [this](bool AModified) {
                // A window already in manual mode is left alone, as SetUIMode would set up its
                // panels and keyboard again. The switch is refused when the settings forbid
                // editing.
                if (AModified && FForm.UIMode() != TfrmMain::TUIMode::UIM_Manual)
                    FForm.SetUIMode(TfrmMain::TUIMode::UIM_Manual);
            });
        },
        [this](const QString &AMessage) {
            delete FRefundCheck;
            FForm.SetErrorMessage(AMessage, true);
        });
}

void TMenuActions::OpenImageTool()
{
    TFamMainMenu *menu = FMenu;
    if (!menu)
        return;
    // The check can take long: the menu stays open and shows the wait; a tap
    // beside it gives up (the menu goes, and with it the answer).
    menu->SetToolsWaiting(true);
    // Shared by the success and error paths. The raw menu pointer holds because the menu is also
    // the request's context, so no answer arrives after it is destroyed.
    const auto answered = [this, menu](bool AOffered) {
        // A released menu can still exist until the event loop frees it, and an answer in that gap
        // must do nothing.
        if (menu->Released())
            return;
        menu->CloseMenu();
        if (!AOffered) {
            FForm.SetErrorMessage(QStringLiteral("当前AI服务不支持菜谱接口！"), true);
            return;
        }
        // The tool photographs the window's live picture, which only AI mode keeps running. The
        // mode is tested first because setting it again would clear the recognition and the
        // selected items.
        if (FForm.UIMode() != TfrmMain::TUIMode::UIM_AI)
            FForm.SetUIMode(TfrmMain::TUIMode::UIM_AI);
        if (FDeps.OpenImageTool)
            FDeps.OpenImageTool(&FForm);
    };
    OffUi::run(
        menu, [has = FDeps.HasImageLibrary] { return has(); }, answered,
        // Any error counts as "not offered".
        [answered](const QString &) { answered(false); });
}
