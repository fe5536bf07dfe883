/*
 * Edits the client's settings in a modal dialog: the constructor builds the widgets, Init fills
 * them from the live settings, and btnCloseClick checks and writes them back. Init also starts two
 * lookups, for the member plugin and for the bound referrer, whose answers adjust the dialog
 * later. There is no cancel: closing is saving, and a failed check or save keeps the dialog open.
 * The referrer is the exception, as it goes into the live settings as soon as it is chosen. The
 * lookups and the chooser come in through TDeps, so a caller can replace them.
 */
#include "settingsui/FamSetting.h"

#include "camera/CaptureSettings.h"
#include "catering/Catering.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamReferrer.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "net/ServerAddress.h"
#include "ui/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const char *SettingStyle = R"(
TFamSetting #rtgSetting, TFamSetting QScrollArea, TFamSetting #settingBody { background: #FFFFFF; }
TFamSetting QLabel, TFamSetting QCheckBox, TFamSetting QLineEdit, TFamSetting QPushButton,
TFamSetting QComboBox, TFamSetting QSpinBox { font-size: 16px; color: #333333; }
TFamSetting QLineEdit, TFamSetting QComboBox, TFamSetting QSpinBox { border: 1px solid #DDDDDD;
    border-radius: 4px; padding: 0 6px; min-height: 30px; }
TFamSetting QCheckBox:disabled, TFamSetting QLabel:disabled { color: #BBBBBB; }
TFamSetting #layBusiness { border: 1px solid #C0C0C0; border-radius: 4px; }
TFamSetting #btnReferrer { text-align: left; border: 1px solid #DDDDDD; border-radius: 4px; padding: 0 6px;
    min-height: 30px; }
TFamSetting #btnClose { border: none; font-size: 18px; text-align: left; padding-left: 12px; }
)";

// Both values are put in during one pass, so a "%2" inside a name stays as it is. An empty
// referrer gives a single space, which leaves the button looking blank.
QString referrerText(const TReferrer &r)
{
    return QStringLiteral("%1 %2").arg(r.Name, r.Mobile);
}

// Fills in just the functions the caller left empty; those supplied are kept. The constructor
// passes its argument through here, so the rest of the class can call them without a check of its
// own.
TFamSetting::TDeps withDefaults(TFamSetting::TDeps d)
{
    if (!d.MemberPluginEnabled)
        d.MemberPluginEnabled = [] { return CYIsPluginEnabled(QStringLiteral("2003070")); };
    if (!d.FindReferrer)
        d.FindReferrer = [](const QString &id) { return CYFindReferrer(id); };
    if (!d.ChooseReferrer)
        d.ChooseReferrer = [](QWidget *AOwner, const QString &AReferrerID,
                              std::function<void(const TReferrer &)> AChosen) {
            // Owned by the settings dialog (it goes with it), laid over the
            // main window; without one, over the window the settings are on.
            auto *dialog = new TFamReferrer(AOwner);
            dialog->SetOnClose(AOwner, std::move(AChosen));
            QWidget *form = MainForm::Get();
            if (!form && AOwner)
                form = AOwner->parentWidget();
            dialog->ShowModal(form);
            dialog->Init(AReferrerID);
        };
    return d;
}

} // namespace

TFamSetting::TFamSetting(QWidget *AOwner, TDeps ADeps)
    : TFamModal(AOwner), FDeps(withDefaults(std::move(ADeps)))
{
    setObjectName(QStringLiteral("FamSetting"));
    setStyleSheet(QString::fromLatin1(SettingStyle));
    resize(772, 538);
    auto *bg = new QWidget(this);
    bg->setObjectName(QStringLiteral("rtgSetting"));
    bg->setAttribute(Qt::WA_StyledBackground, true);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(bg);
    auto *col = new QVBoxLayout(bg);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *top = new QWidget(bg);
    top->setFixedHeight(48);
    btnClose = new QPushButton(QStringLiteral("〈 关闭"), top);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(0, 0, 97, 48);
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    col->addWidget(top);

    // The body is stretched to the width of the view and scrolls when its rows need more height
    // than the dialog has.
    auto *scroll = new QScrollArea(bg);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settingBody"));
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 16, 16, 8);
    rows->setSpacing(8);

    auto label = [](const char *name, const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [](const char *name, QWidget *parent) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // Adds a named row of fixed height to the body and returns its layout for the caller to fill.
    // The order of the calls is the order on screen.
    auto row = [&](const char *name, int height) {
        auto *w = new QWidget(body);
        w->setObjectName(QString::fromLatin1(name));
        w->setFixedHeight(height);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        rows->addWidget(w);
        return h;
    };
    QHBoxLayout *cy = row("layCY", 32);
    cy->addWidget(labCYServer = label("labCYServer", QStringLiteral("餐饮服务器"), body));
    cy->addWidget(edtCY = edit("edtCY", body), 1);
    QHBoxLayout *ai = row("layAI", 32);
    ai->addWidget(labAIServer = label("labAIServer", QStringLiteral("AI服务器"), body));
    ai->addWidget(edtAI = edit("edtAI", body), 1);
    QHBoxLayout *dev = row("layDevice", 32);
    dev->addWidget(labDevice = label("labDevice", QStringLiteral("设备ID"), body));
    dev->addWidget(edtDevice = edit("edtDevice", body));
    edtDevice->setFixedWidth(307);
    dev->addSpacing(32);
    dev->addWidget(labReferrer = label("labReferrer", QStringLiteral("绑定服务员"), body));
    btnReferrer = new QPushButton(body);
    btnReferrer->setObjectName(QStringLiteral("btnReferrer"));
    connect(btnReferrer, &QPushButton::clicked, this, [this] { btnReferrerClick(); });
    dev->addWidget(btnReferrer, 1);

    auto *business = new QWidget(body);
    business->setObjectName(QStringLiteral("layBusiness"));
    business->setAttribute(Qt::WA_StyledBackground, true);
    business->setFixedHeight(273);
    rows->addWidget(business);
    auto *grid = new QGridLayout(business);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setVerticalSpacing(16);
    grid->setHorizontalSpacing(16);
    grid->setColumnMinimumWidth(0, 200);
    auto check = [&](const char *name, const QString &text) {
        auto *c = new QCheckBox(text, business);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    ckbBatchBill = check("ckbBatchBill", QStringLiteral("多盘结算"));
    ckbAllowEC = check("ckbAllowEC", QStringLiteral("识别纠错 (重启后生效)"));
    ckbECNotify = check("ckbECNotify", QStringLiteral("识别纠错时播放提醒音"));
    ckbAllowEdit = check("ckbAllowEdit", QStringLiteral("修改账单 (重启后生效)"));
    ckbEditNotify = check("ckbEditNotify", QStringLiteral("修改账单时播放提醒音"));
    ckbCash = check("ckbCash", QStringLiteral("现金结算 (仅208及以上餐饮版本支持)"));
    ckbDeviceMgrReadCard =
        check("ckbDeviceMgrReadCard",
              QStringLiteral("启用设备管理器连接的读卡设备 (重启后生效, 仅204及以上餐饮版本支持)"));
    ckbCloseSuccessPay = check("ckbCloseSuccessPay", QStringLiteral("结算成功后自动关闭"));
    ckbDiscount = check("ckbDiscount", QStringLiteral("全单优惠 (仅202.1、208.1、214及214以上版本支持)"));
    nbbCloseSuccessPay = new QSpinBox(business);
    nbbCloseSuccessPay->setObjectName(QStringLiteral("nbbCloseSuccessPay"));
    // Seconds, up to one day. The spin box pulls any value set from code into this range too,
    // which Init has to reckon with.
    nbbCloseSuccessPay->setRange(3, 86400);
    nbbCloseSuccessPay->setValue(5);
    nbbCloseSuccessPay->setFixedWidth(80);
    labCloseSuccessPay = label("labCloseSuccessPay", QStringLiteral("秒"), business);
    grid->addWidget(ckbBatchBill, 0, 0, 1, 3);
    grid->addWidget(ckbAllowEC, 1, 0);
    grid->addWidget(ckbECNotify, 1, 1, 1, 2);
    grid->addWidget(ckbAllowEdit, 2, 0);
    grid->addWidget(ckbEditNotify, 2, 1);
    grid->addWidget(ckbCash, 2, 2);
    grid->addWidget(ckbDeviceMgrReadCard, 3, 0, 1, 3);
    grid->addWidget(ckbCloseSuccessPay, 4, 0);
    auto *secs = new QHBoxLayout();
    secs->addWidget(nbbCloseSuccessPay);
    secs->addWidget(labCloseSuccessPay);
    secs->addStretch(1);
    grid->addLayout(secs, 4, 1, 1, 2);
    grid->addWidget(ckbDiscount, 5, 0, 1, 3);
    // The design's states before Init: the dependants of unchecked boxes are off.
    ckbECNotify->setEnabled(false);
    ckbEditNotify->setEnabled(false);
    ckbCash->setEnabled(false);

    ckbTimely = new QCheckBox(QStringLiteral("高性能模式"), body);
    ckbTimely->setObjectName(QStringLiteral("ckbTimely"));
    rows->addWidget(ckbTimely);

    layCamera = new QWidget(body);
    layCamera->setObjectName(QStringLiteral("layCamera"));
    auto *cam = new QVBoxLayout(layCamera);
    cam->setContentsMargins(0, 0, 0, 0);
    cam->addWidget(labCameraSettings = label("labCameraSettings", QStringLiteral("摄像头信息"), layCamera));
    cmbCameraSettings = new QComboBox(layCamera);
    cmbCameraSettings->setObjectName(QStringLiteral("cmbCameraSettings"));
    cam->addWidget(cmbCameraSettings);
    rows->addWidget(layCamera);
    rows->addStretch(1);

    // The toggled signal fires for clicks and for setChecked, but only when the state changes.
    // Only the enabled state follows: a dependant that is switched off keeps its tick, and
    // btnCloseClick stores that tick as it stands.
    connect(ckbAllowEdit, &QCheckBox::toggled, this, [this](bool on) {
        ckbEditNotify->setEnabled(on);
        ckbCash->setEnabled(on);
    });
    connect(ckbAllowEC, &QCheckBox::toggled, this, [this](bool on) { ckbECNotify->setEnabled(on); });
    connect(ckbCloseSuccessPay, &QCheckBox::toggled, this, [this](bool on) {
        nbbCloseSuccessPay->setEnabled(on);
        labCloseSuccessPay->setEnabled(on);
    });
}

// Fills the dialog from the live settings and then starts the two lookups. While FLoading is set,
// btnCloseClick leaves without saving, so half-filled fields cannot overwrite the settings.
void TFamSetting::Init(const TCameraSettings &ACameraSettings, int ACameraSettingIndex)
{
    FLoading = true;
    // Hidden, yet still loaded below and written back on closing, so the stored value survives a
    // save.
    ckbTimely->hide();
    FCameraSettings = ACameraSettings;
    layCamera->setVisible(!FCameraSettings.empty());
    cmbCameraSettings->clear();
    // Entries are added in list order because btnCloseClick uses the combo box index directly as
    // an index into FCameraSettings. Sorting the box would save the wrong camera format.
    for (const TCameraSetting &c : FCameraSettings)
        cmbCameraSettings->addItem(FormatCaptureSetting(c));
    // An index outside the list selects nothing: with three entries, 3 becomes -1. Closing then
    // leaves the stored camera size and frame rate alone.
    cmbCameraSettings->setCurrentIndex(
        ACameraSettingIndex >= 0 && ACameraSettingIndex < cmbCameraSettings->count() ? ACameraSettingIndex
                                                                                     : -1);
    // Wide enough for "餐饮服务器" in the dialog's 16 px font.
    for (QLabel *l : {labCYServer, labAIServer, labDevice})
        l->setFixedWidth(96);

    const TSetting &s = Settings::Current();
    edtCY->setText(s.CYServer);
    edtAI->setText(s.AIServer);
    edtDevice->setText(s.DeviceID);
    ckbBatchBill->setChecked(s.BatchBill);
    ckbAllowEdit->setChecked(s.AllowEdit);
    ckbEditNotify->setChecked(s.EditNotify);
    ckbAllowEC->setChecked(s.AllowEC);
    ckbECNotify->setChecked(s.ECNotify);
    ckbCash->setChecked(s.Cash);
    ckbTimely->setChecked(s.Timely);
    ckbDeviceMgrReadCard->show();
    ckbDeviceMgrReadCard->setChecked(s.DeviceMgrReadCard);
    // Zero seconds means that automatic closing is off, so one stored number drives both the box
    // and the seconds.
    ckbCloseSuccessPay->setChecked(s.AutoClose_SuccessPay != 0);
    // Capped before the cast, since a large unsigned value such as 4000000000 would turn negative
    // as an int and end up as 3. A stored 100000 shows as 86400; a stored 0 shows as 3 because of
    // the range, next to an unchecked box.
    nbbCloseSuccessPay->setValue(int(qMin<uint32_t>(s.AutoClose_SuccessPay, 86400)));
    ckbDiscount->setChecked(s.Discount);
    // Hidden until the server says the member plugin does not take its place.
    ckbDiscount->hide();
    // Blank until the referrer lookup below answers, and it stays so if that fails.
    btnReferrer->setText(referrerText(TReferrer()));
    // Every dependant follows its box from the start, also when a box keeps
    // its unchecked design state (no change fires then): a seconds box that
    // could be edited while automatic closing is off would only mislead.
    ckbEditNotify->setEnabled(ckbAllowEdit->isChecked());
    ckbCash->setEnabled(ckbAllowEdit->isChecked());
    ckbECNotify->setEnabled(ckbAllowEC->isChecked());
    nbbCloseSuccessPay->setEnabled(ckbCloseSuccessPay->isChecked());
    labCloseSuccessPay->setEnabled(ckbCloseSuccessPay->isChecked());
    FLoading = false;

    // Counts the lookups still open: raised before each one starts and lowered in both its success
    // and its failure handler. A new exit path must lower it as well.
    ++m_asking;
    // The task takes a copy of the function and so does not need the dialog's members while it
    // runs. If it fails, the message is shown and the discount box stays hidden; its loaded value
    // is still written back on closing.
    OffUi::run(
        this, [plugin = FDeps.MemberPluginEnabled] { return plugin(); },
        [this](bool AEnabled) {
            --m_asking;
            ckbDiscount->setVisible(!AEnabled);
        },
        [this](const QString &AMessage) {
            --m_asking;
            TFamErrorMessage::CreateModalShow(this, AMessage);
        });
    ++m_asking;
    // The ID is copied into the task, so a later change of the settings does not affect a running
    // lookup. Unlike the one above, this lookup fails silently, since a blank button does not keep
    // the user from choosing.
    OffUi::run(
        this, [find = FDeps.FindReferrer, id = s.DefaultReferrer] { return find(id); },
        [this](const TReferrer &r) {
            --m_asking;
            ShowReferrer(r);
        },
        [this](const QString &) { --m_asking; });
}

void TFamSetting::ShowReferrer(const TReferrer &AReferrer)
{
    btnReferrer->setText(referrerText(AReferrer));
}

// Opens the chooser on the referrer now in the settings. The answer may come after this dialog is
// gone, so the callback holds a guarded pointer: the setting is changed in either case, the button
// only while the dialog exists.
void TFamSetting::btnReferrerClick()
{
    if (!FDeps.ChooseReferrer)
        return;
    QPointer<TFamSetting> self(this);
    FDeps.ChooseReferrer(this, Settings::Current().DefaultReferrer, [self](const TReferrer &r) {
        // The choice counts at once, in the live settings, saved with the rest.
        Settings::Update([&](TSetting &s) { s.DefaultReferrer = r.ID; }, false);
        if (self)
            self->ShowReferrer(r);
    });
}

// Checks, saves and closes, in that order. Both early returns after an error leave the dialog open
// with its fields untouched; a click after the dialog was released does nothing.
void TFamSetting::btnCloseClick()
{
    if (Released())
        return;
    if (!FLoading) {
        // Trimmed once here, so the text that is checked is the text that is saved. Both addresses
        // are checked before anything is written: a bad AI address also holds back a valid
        // catering address.
        const QString cy = edtCY->text().trimmed(), ai = edtAI->text().trimmed();
        try {
            ServerAddress::validate(cy, QStringLiteral("CYServer"));
            ServerAddress::validate(ai, QStringLiteral("AIServer"));
        } catch (const QmrError &e) {
            // Nothing is saved; the dialog stays for the address to be put right.
            TFamErrorMessage::CreateModalShow(this, e.message());
            return;
        }
        const int camera = cmbCameraSettings->currentIndex();
        try {
            // Writes all fields in one update. DefaultReferrer is not among them because
            // btnReferrerClick has already put it into the live settings.
            Settings::Update([&](TSetting &s) {
                s.CYServer = cy;
                s.AIServer = ai;
                s.DeviceID = edtDevice->text().trimmed();
                s.BatchBill = ckbBatchBill->isChecked();
                s.AllowEdit = ckbAllowEdit->isChecked();
                s.EditNotify = ckbEditNotify->isChecked();
                s.AllowEC = ckbAllowEC->isChecked();
                s.ECNotify = ckbECNotify->isChecked();
                s.Cash = ckbCash->isChecked();
                s.Timely = ckbTimely->isChecked();
                s.DeviceMgrReadCard = ckbDeviceMgrReadCard->isChecked();
                // With no entry selected the index is -1, and width, height and frame rate keep
                // their stored values. The three are set together because they describe one camera
                // format.
                if (camera >= 0 && camera < int(FCameraSettings.size())) {
                    s.CameraWidth = FCameraSettings[size_t(camera)].Width;
                    s.CameraHeight = FCameraSettings[size_t(camera)].Height;
                    s.CameraFrameRate = FCameraSettings[size_t(camera)].FrameRate;
                }
                // The reverse of what Init does: 5 seconds with the box ticked stores 5, with the
                // box unticked 0. The number of seconds is therefore not remembered while
                // automatic closing is off.
                s.AutoClose_SuccessPay =
                    ckbCloseSuccessPay->isChecked() ? uint32_t(nbbCloseSuccessPay->value()) : 0;
                s.Discount = ckbDiscount->isChecked();
            });
        } catch (const QmrError &e) {
            // The values are in force, but the file did not take them: say so,
            // and stay so that closing again retries the save.
            TFamErrorMessage::CreateModalShow(this, e.message());
            return;
        }
        hide();
        // The handler is copied into the function, so running it does not rely on this dialog's
        // FOnClose. It is reached only after a successful save.
        ReleaseThen([onClose = FOnClose] { onClose(); });
        return;
    }
    // Reached while Init is still filling the fields: the dialog goes away without saving and
    // without calling FOnClose.
    hide();
    Release();
}
