#pragma once

#include "foundation/StaffGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;
class TFamMainMenu;
class TfrmMain;

// What the staff menu does for the cashier window: the staff unlock on the
// logo, the menu itself, and its six commands. The window hands over only
// its public calls (mode, error box, shop reload, close); everything that
// asks a server runs off the UI thread, with the menu showing the wait.
//
// The staff code: when one is stored (QMR.Secret, hashed), the logo asks for
// it on the number pad and unlocks only on a match, and exit compares against
// it too; five wrong codes in a row shut entry for a minute. Without one the
// logo toggles the lock as before (the start log says so once), and exit is
// refused: no code is built into the program.
class TMenuActions : public QObject {
    Q_OBJECT
public:
    struct TDeps {
        // The stored staff code's hash; empty: none configured.
        QString StaffCodeHash;
        // Monotonic milliseconds for the lock after wrong codes.
        TStaffGate::TClock Clock;
        // Pool thread: the catering setting that allows refunds ("1").
        std::function<QString()> RefundSetting;
        // Pool thread: whether the AI server offers the dish-image interface.
        std::function<bool()> HasImageLibrary;
        // The screens the commands open (each given the window).
        std::function<void(QWidget *, std::function<void(bool AModified)>)> OpenRefund;
        std::function<void()> OpenSettings;
        std::function<void(QWidget *)> OpenImageTool;
        std::function<void()> OpenClipper;
        // Starts a program without a shell; the point-of-sale browser.
        std::function<bool(const QString &)> StartDetached;
        std::function<QString()> POSBrowserPath;
        // The window's log (never given a code).
        std::function<void(const QString &)> Log;
    };

    // Deps left empty get the program's own: the store of this data root, a
    // monotonic clock, the catering and AI servers of the settings, no screen.
    TMenuActions(TfrmMain &AForm, TDeps ADeps);
    ~TMenuActions() override;

    // The stored code of this data root and the log. A store that cannot be
    // read shuts the staff functions (nothing matches) and says so in ALog.
    static TDeps DefaultDeps(std::function<void(const QString &)> ALog);

    // A tap on the logo.
    void LogoTapped();
    // A tap on the menu icon (layMainMenuClick).
    void MenuIconTapped();
    // The menu's command numbers.
    void OnMenu(int ACommand);
    // The settings dialog outside the menu (the window's start, when the
    // settings or the shop are not usable): the dialog holds the server
    // addresses, so with a stored staff code it opens only after the code is
    // typed; a wrong code opens nothing. Without a code it opens at once.
    void OpenSettingsForStaff();

    // Starts APath when it is an absolute path naming an executable file;
    // nothing otherwise. Gives whether it was started.
    static bool StartPOSBrowser(const QString &APath, const std::function<bool(const QString &)> &AStart);

    TFamMainMenu *Menu() const;
    const TStaffGate &Gate() const { return FGate; }
    // Replaces the deps (a test's fakes), empty ones again by the program's
    // own; the count of wrong codes starts afresh.
    void SetDeps(TDeps ADeps);

private:
    void FillDefaults();
    // Opens the number pad in code mode; AOnAccepted when the code matches.
    // A wrong code: AWrongText in the title line when not empty.
    void AskStaffCode(const QString &ATitle, std::function<void()> AOnAccepted, const QString &AWrongText);
    void OpenRefund();
    void OpenImageTool();

    TfrmMain &FForm;
    TDeps FDeps;
    TStaffGate FGate;
    QPointer<TFamMainMenu> FMenu;
    QPointer<QObject> FRefundCheck;
};
