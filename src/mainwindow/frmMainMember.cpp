// The window's member top-up: the member price box and the tool button open
// the member centre without a member, the pay dialog's "会员充值" message
// opens it for the member who just paid.

#include "dialogs/FamModal.h"
#include "foundation/MessageBus.h"
#include "mainwindow/MainFormParts.h"
#include "mainwindow/frmMain.h"
#include "payment/FamMember.h"
#include "ui/ToolButton.h"

#include <QLabel>

void TfrmMain::WireMember()
{
    connect(btnMemberTopUp, &TTapButton::tapped, this, [this] { btnMemberTopUpTap(); });
    if (auto *box = qobject_cast<TClickLabel *>(layMemberPrice))
        connect(box, &TClickLabel::clicked, this, [this] { layMemberPriceClick(); });
    if (m_services.Bus)
        connect(m_services.Bus, &TMessageBus::TMessage_MemberTopUp, this,
                [this](const TMember_Message_TopUp &AMessage) {
                    ShowMemberTopUp(AMessage.Number, AMessage.Money);
                });
}

void TfrmMain::btnMemberTopUpTap()
{
    ShowMemberTopUp(QString(), Currency());
}

void TfrmMain::layMemberPriceClick()
{
    // The box doubles as the top-up button only while it says so.
    if (!labMemberTopup->isHidden())
        ShowMemberTopUp(QString(), Currency());
}

void TfrmMain::ShowMemberTopUp(const QString &ANumber, Currency AMoney)
{
    OpenMemberTopUp(ANumber, AMoney, {});
}

TFamMember *TfrmMain::OpenMemberTopUp(const QString &ANumber, Currency AMoney,
                                      std::function<void(bool)> AOnClose)
{
    auto *member = new TFamMember(this);
    member->SetLog(FLog.get());
    // A top-up confirmed only after the dialog stopped waiting is told on the
    // error line, where the cashier looks for what happened in the background.
    member->SetOnNotice([this](const QString &AText) { SetErrorMessage(AText, false); });
    if (AOnClose)
        member->SetOnClose(std::move(AOnClose));
    member->ShowModal(this);
    member->Init(ANumber, AMoney);
    return member;
}
