#pragma once

#include "camera/CameraSource.h"
#include "catering/CYMember.h"
#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The settings dialog: server addresses, device id, the default referrer,
// the business switches and the camera's capture mode. "关闭" is the only way
// out and saves: the addresses are checked first (host[:port], as every
// request checks them) and a bad one keeps the dialog open with the reason;
// a save that fails is shown, and the dialog stays.
//
// What needs the catering server (whether the member plugin hides the
// discount switch, the referrer's name) is asked off the UI thread after the
// controls are filled, so the dialog opens at once.
class TFamSetting : public TFamModal {
    Q_OBJECT
public:
    struct TDeps {
        // Pool thread: the catering plugin "2003070" is enabled.
        std::function<bool()> MemberPluginEnabled;
        // Pool thread: the employee with this id (empty when unknown).
        std::function<TReferrer(const QString &)> FindReferrer;
        // Opens the referrer choice over the window; the callback gets the
        // employee chosen (empty: none). Empty: the referrer dialog.
        std::function<void(QWidget *AOwner, const QString &AReferrerID,
                           std::function<void(const TReferrer &)>)>
            ChooseReferrer;
    };

    explicit TFamSetting(QWidget *AOwner = nullptr, TDeps ADeps = {});

    void Init(const TCameraSettings &ACameraSettings, int ACameraSettingIndex);
    // Not called once AReceiver is gone.
    void SetOnClose(const QObject *AReceiver, std::function<void()> p)
    {
        FOnClose = {AReceiver, std::move(p)};
    }

    bool Loading() const { return FLoading; }
    // Answers from the catering server still on their way.
    bool Asking() const { return m_asking > 0; }

    void btnCloseClick();

private:
    void btnReferrerClick();
    void ShowReferrer(const TReferrer &AReferrer);

    TDeps FDeps;
    bool FLoading = false;
    TCameraSettings FCameraSettings;
    TGuardedEvent<void()> FOnClose;
    int m_asking = 0;

    QPushButton *btnClose, *btnReferrer;
    QLabel *labCYServer, *labAIServer, *labDevice, *labReferrer, *labCloseSuccessPay, *labCameraSettings;
    QLineEdit *edtCY, *edtAI, *edtDevice;
    QCheckBox *ckbBatchBill, *ckbAllowEC, *ckbECNotify, *ckbAllowEdit, *ckbEditNotify, *ckbCash,
        *ckbDeviceMgrReadCard, *ckbCloseSuccessPay, *ckbDiscount, *ckbTimely;
    QSpinBox *nbbCloseSuccessPay;
    QWidget *layCamera;
    QComboBox *cmbCameraSettings;
};
