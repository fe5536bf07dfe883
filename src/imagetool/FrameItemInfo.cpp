/*
 * Shows one dish as a table row and carries out its two actions, switching the dish on or off and
 * photographing it. The setters store a value and write it to its label or button; UpdateIMPInfo
 * then decides from the stored values whether the switch button and the build label are visible,
 * so it belongs after a batch of setters. The switch request runs off the UI thread and the snap
 * dialog reports through its close handler. When either changes the dish, the row is updated first
 * and its owner notified afterwards.
 */
#include "imagetool/FrameItemInfo.h"

#include "ai/AiLibrary.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/OffUi.h"
#include "imagetool/FamAIMenuSnap.h"
#include "ui/MainForm.h"
#include "ui/TapButton.h"

#include <QLabel>
#include <QPainter>

TFrameItemInfo::TFrameItemInfo(QWidget *AOwner) : QWidget(AOwner)
{
    resize(DesignWidth, DesignHeight);
    // Every label is a child of the row, so Qt deletes it with the row; layoutRow sets the final
    // positions.
    auto label = [this](const char *name, int width) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->resize(width, DesignHeight);
        return l;
    };
    ImgItemPic = label("ImgItemPic", 64);
    ImgItemPic->hide();
    lblItemName = label("lblItemName", 233);
    QFont big = lblItemName->font();
    big.setPointSize(16);
    lblItemName->setFont(big);
    lblItemClass = label("lblItemClass", 112);
    lblImgCount = label("lblImgCount", 88);
    btn_Snap = new TTapButton(QStringLiteral("btn_Snap"), QStringLiteral("拍照"), this);
    btn_Snap->resize(64, 64);
    btn_SetActive = new TTapButton(QStringLiteral("btn_SetActive"), QStringLiteral("上架"), this);
    btn_SetActive->resize(64, 64);
    // Stays hidden until UpdateIMPInfo finds that the dish has photos.
    btn_SetActive->hide();
    lblIMP_Builded = label("lblIMP_Builded", 100);
    lblIMP_CreateTime = label("lblIMP_CreateTime", 144);
    lblIMP_CreateTime->setAlignment(Qt::AlignCenter);
    lblIMP_CreateTime->hide();
    lblItemCode = label("lblItemCode", 100);
    lblItemCode->setStyleSheet(QStringLiteral("color:#808080;"));
    connect(btn_Snap, &TTapButton::tapped, this, [this] { GuardedCall(this, [this] { btn_SnapClick(); }); });
    connect(btn_SetActive, &TTapButton::tapped, this,
            [this] { GuardedCall(this, [this] { btn_SetActiveClick(); }); });
    layoutRow();
}

void TFrameItemInfo::Init()
{
    // The row's own picture stays hidden; a plain tile stands for it.
    QPixmap pic(243, 243);
    pic.fill(QColor(0xE0, 0xE0, 0xE0));
    ImgItemPic->setPixmap(pic.scaled(64, 64));
}

void TFrameItemInfo::layoutRow()
{
    ImgItemPic->move(0, 0);
    // Wide form: the name starts at 6, the class at 239, the photo count at 351, the buttons at
    // 449 and 513, the build label at 581, the time at 681, and the code takes what is left from
    // 825.
    if (width() >= DesignWidth) {
        int x = 6; // the 64-wide picture is hidden, so the name group starts at the margin
        lblItemName->setGeometry(x, 0, 233, DesignHeight);
        lblItemClass->setGeometry(x + 233, 0, 112, DesignHeight);
        lblImgCount->setGeometry(x + 233 + 112, 0, 88, DesignHeight);
        x += 443;
        btn_Snap->move(x, 0);
        btn_SetActive->move(x + 64, 0);
        x += 132;
        lblIMP_Builded->setGeometry(x, 0, 100, DesignHeight);
        x += 100;
        lblIMP_CreateTime->setGeometry(x, 0, 144, DesignHeight);
        x += 144;
        lblItemCode->setGeometry(x, 0, std::max(0, width() - x), DesignHeight);
        return;
    }
    // Beside the keyboard the row is narrower than its design: the code goes
    // under the name and the columns close up, so the time still shows.
    int x = 6;
    lblItemName->setGeometry(x, 0, 180, 40);
    lblItemCode->setGeometry(x, 40, 180, DesignHeight - 40);
    x += 180;
    lblItemClass->setGeometry(x, 0, 70, DesignHeight);
    x += 70;
    lblImgCount->setGeometry(x, 0, 80, DesignHeight);
    x += 80;
    btn_Snap->move(x, 0);
    btn_SetActive->move(x + 64, 0);
    x += 132;
    lblIMP_Builded->setGeometry(x, 0, 60, DesignHeight);
    x += 60;
    // The columns before it end at x = 528; a row narrower than that gives the time a width of 0
    // instead of a negative one.
    lblIMP_CreateTime->setGeometry(x, 0, std::max(0, width() - x), DesignHeight);
}

void TFrameItemInfo::resizeEvent(QResizeEvent *)
{
    layoutRow();
}

void TFrameItemInfo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(0xD0, 0xD0, 0xD0));
    // Separator on the row's last pixel line, so stacked rows are divided without extra widgets.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// The key is more than display text: the switch request and the snap dialog identify the dish by
// it.
void TFrameItemInfo::SetItemKey(const QString &AKey)
{
    FItemKey = AKey;
    lblItemCode->setText(QStringLiteral("编号: ") + AKey);
}

void TFrameItemInfo::SetItemName(const QString &AName)
{
    FItemName = AName;
    lblItemName->setText(AName);
}

void TFrameItemInfo::SetItemClass(const QString &AClass)
{
    FItemClass = AClass;
    lblItemClass->setText(AClass);
}

void TFrameItemInfo::SetIMP_ImgCount(uint32_t ACount)
{
    FIMP_ImgCount = ACount;
    lblImgCount->setText(QStringLiteral("图片: %1 张").arg(ACount));
}

void TFrameItemInfo::SetIMP_Active(bool AActive)
{
    FIMP_Active = AActive;
    // The caption names what a tap will do, not the present state: an active dish offers 下架, an
    // inactive one 上架.
    btn_SetActive->setText(AActive ? QStringLiteral("下架") : QStringLiteral("上架"));
}

void TFrameItemInfo::SetIMP_Builded(bool ABuilded)
{
    FIMP_Builded = ABuilded;
    lblIMP_Builded->setText(ABuilded ? QStringLiteral("已构建") : QStringLiteral("未构建"));
}

bool TFrameItemInfo::CreateTimeShown(const QDateTime &ATime, const QDateTime &ANow)
{
    if (!ATime.isValid())
        return false;
    // Counts calendar dates, not 24-hour spans: 23:59 yesterday is already 1 day ago. Ages 0 to
    // 1999 are shown; 2000 days or a date after today is not, while a later time today still
    // counts as 0.
    const qint64 days = ATime.date().daysTo(ANow.date());
    return days >= 0 && days < 2000;
}

void TFrameItemInfo::SetIMP_CreateTime(const QDateTime &ATime)
{
    FIMP_CreateTime = ATime;
    const bool shown = CreateTimeShown(ATime, QDateTime::currentDateTime());
    lblIMP_CreateTime->setVisible(shown);
    lblIMP_CreateTime->setText(shown ? QStringLiteral("更新时间\r\n") +
                                           ATime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                     : QString());
}

// Uses the stored count and flags, so call it after the setters. A dish without photos gets no
// switch button. An active dish that is not built shows 未构建, while one that is neither shows no
// build label.
void TFrameItemInfo::UpdateIMPInfo()
{
    btn_SetActive->setVisible(FIMP_ImgCount != 0);
    lblIMP_Builded->setVisible(FIMP_Builded || FIMP_Active);
}

void TFrameItemInfo::btn_SetActiveClick()
{
    if (m_request)
        return; // one switch at a time
    // The target state, code and endpoint are taken as local copies here, so the background call
    // does not read the row's members.
    const bool state = !FIMP_Active;
    const QString code = FItemKey;
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    // Being a child of the row, the request object cannot outlive it; it is also the context given
    // to OffUi::run and marks a switch as under way.
    auto *request = new QObject(this);
    m_request = request;
    btn_SetActive->setEnabled(false);
    btn_SetActive->setText(QStringLiteral("请稍候"));
    // Shared by both outcomes, so the button is enabled again whether the call succeeds or fails.
    auto finish = [this, request] {
        delete request;
        btn_SetActive->setEnabled(true);
    };
    OffUi::run(
        request, [code, state, endpoint] { AISetStateMsg({code}, state ? 1 : 0, endpoint); },
        [this, code, state, finish] {
            finish();
            // The stored state changes only once the server call has succeeded; this also replaces
            // the waiting caption.
            SetIMP_Active(state);
            UpdateIMPInfo();
            if (FOnSetActiveEvent)
                FOnSetActiveEvent(this, code, state);
        },
        [this, finish](const QString &AMessage) {
            finish();
            SetIMP_Active(FIMP_Active); // the caption returns to the state the dish still has
            TFamErrorMessage::CreateModalShow(
                this, QStringLiteral("TFrameItemInfo.btn_SetActiveClick异常(CheckPoint:%1):%2")
                          .arg(0)
                          .arg(AMessage));
        });
}

void TFrameItemInfo::btn_SnapClick()
{
    auto *dialog = new TFamAIMenuSnap(nullptr, m_pictures);
    // The row may be destroyed while the dialog is open; the pointer then becomes null and the
    // result is dropped.
    QPointer<TFrameItemInfo> self(this);
    dialog->SetOnClose(this, [self](int32_t ACount) {
        if (self)
            self->snapClosed(ACount);
    });
    // Without a main window the dialog goes over the window that contains this row.
    QWidget *form = MainForm::Get() ? MainForm::Get() : window();
    dialog->ShowModal(form);
    dialog->Init(FItemKey, FItemName, FIMP_ImgCount);
}

void TFrameItemInfo::snapClosed(int32_t ACount)
{
    // -1 means there is nothing to take over: the row stays as it is and the owner is not told.
    // Testing it before the cast matters, as -1 would turn into 4294967295 photos.
    if (ACount == -1)
        return;
    SetIMP_ImgCount(static_cast<uint32_t>(ACount));
    if (ACount == 0)
        SetIMP_Active(false); // the server switched the dish off with its photos
    // Takes this machine's clock as the update time, not a value from the server.
    SetIMP_CreateTime(QDateTime::currentDateTime());
    // Runs after the count and state are set: with 0 photos left the switch button disappears,
    // with the first ones it appears.
    UpdateIMPInfo();
    // Comes last, so the owner's handler finds the row already up to date.
    if (FOnSnapPicEvent)
        FOnSnapPicEvent(this, FItemKey, ACount);
}
