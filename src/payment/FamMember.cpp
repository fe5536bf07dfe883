/*
 * Runs the member top-up dialog: it builds the panel, loads a member's cards and the top-up
 * offers, sends the chosen offer with a scanned pay code and waits for the payment to be
 * confirmed. Init starts each round, going through LoadMember to ShowCard, and from there the taps
 * on an offer and on btnOK lead to SendTopUp. Requests run through OffUi::run, whose handlers
 * change the dialog and are dropped once their context object is deleted. FState carries the round
 * from psNone over psWait to psSuccess or psTimeout, and tmrPayWait drives the questions in
 * between. A payment still open when the dialog closes or times out is handed to a TTopUpFollower.
 */
#include "payment/FamMember.h"

#include "catering/SecretMask.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamReferrer.h"
#include "foundation/FileLog.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "payment/FamMemberCapture.h"
#include "payment/FamMemberCards.h"
#include "payment/MemberItems.h"
#include "payment/TopUpFollower.h"
#include "ui/MainForm.h"
#include "ui/StylePath.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"
#include "ui/ToolButton.h"
#include "ui/UiClock.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {

constexpr int PanelW = 516;
constexpr int PanelH = 780;
// The 32 are the 16 pixel side margins of the column in layForm, so a child of this width (516 -
// 32 = 484) fills the column exactly.
constexpr int InnerW = PanelW - 32;
// Width of one full row of tiles: the gaps lie only between tiles, so there is one fewer than
// PerRow.
constexpr int ItemsW = TTopUpItemButton::PerRow * TTopUpItemButton::Width +
                       (TTopUpItemButton::PerRow - 1) * TTopUpItemButton::Gap;

// Amounts as the member centre shows them: two decimals, no symbol.
QString moneyText(Currency c)
{
    return c.toString(2);
}

// Builds one text of the panel. Size and weight go through the font, the colour through the style
// sheet; an empty name leaves the label without an object name, for captions nobody looks up.
QLabel *label(const QString &name, const QString &text, int pixelSize, const QString &color, QWidget *parent,
              bool bold = false)
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    // Card types and referrer names come from the server, and Qt would otherwise guess the format
    // and render text that looks like HTML as markup.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

// A payment brand's round mark with its first character.
class BrandMark : public QWidget {
public:
    BrandMark(const QString &name, QColor color, const QString &sign, QWidget *parent)
        : QWidget(parent), m_color(color), m_sign(sign)
    {
        setObjectName(name);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen for the disc, or it would get an outline; the white pen set after it is for the
        // character alone.
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, m_sign);
    }

private:
    QColor m_color;
    QString m_sign;
};

} // namespace

// Builds the widgets once and leaves them empty: Init fills them and may do so again for a later
// round. The card switch, the referrer button and the state line start hidden, and btnOK starts
// disabled until UpdateOK finds an offer chosen.
TFamMember::TFamMember(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(569, 821);
    rtgBG = new TStyleRectangle(QStringLiteral("rtgMemberBG"), this);
    // The half-transparent backdrop is only drawn; presses on it go to the dialog beneath.
    rtgBG->setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgBG->setDesignFill(QColor(0, 0, 0, 0x80));

    layForm = new TStyleRectangle(QStringLiteral("layMemberForm"), this);
    layForm->setDesignFill(Qt::white);
    layForm->setRadius(8);
    layForm->resize(PanelW, PanelH);

    auto *col = new QVBoxLayout(layForm);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(12);

    auto *top = new QHBoxLayout();
    top->setContentsMargins(8, 0, 0, 0);
    top->addWidget(label(QStringLiteral("txtMemberTitle"), QStringLiteral("会员中心"), 20,
                         QStringLiteral("#333333"), layForm, true),
                   1);
    auto *btnClose = new TTapButton(QStringLiteral("btnClose"), QString(), layForm);
    SetStyleLookup(btnClose, QStringLiteral("Style_Close"));
    btnClose->setFixedSize(60, 57);
    connect(btnClose, &TTapButton::tapped, this, [this] { CloseMember(); });
    top->addWidget(btnClose);
    col->addLayout(top);

    // The card picture: the card's type, number, balance and end date.
    auto *card = new TStyleRectangle(QStringLiteral("layCard"), layForm);
    card->setDesignFill(QColor(0xFF, 0x7A, 0x45));
    card->setRadius(12);
    card->setFixedSize(InnerW, 176);
    layCard = card;
    auto *cardCol = new QVBoxLayout(layCard);
    cardCol->setContentsMargins(20, 14, 14, 14);
    cardCol->setSpacing(6);
    auto *cardTop = new QHBoxLayout();
    txtCardName =
        label(QStringLiteral("txtCardName"), QString(), 20, QStringLiteral("#FFFFFF"), layCard, true);
    cardTop->addWidget(txtCardName, 1);
    btnSelectCard = new TTapButton(QStringLiteral("btnSelectCard"), QStringLiteral("切换"), layCard);
    SetStyleLookup(btnSelectCard, QStringLiteral("Style_SelectCards"));
    btnSelectCard->setFixedSize(72, 32);
    btnSelectCard->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: 1px solid white; "
                       "border-radius: 16px; background: transparent; font-size: 16px; }"
                       "QPushButton:pressed { background: rgba(255,255,255,60); }"));
    btnSelectCard->hide();
    connect(btnSelectCard, &TTapButton::tapped, this, [this] { btnSelectCardTap(); });
    cardTop->addWidget(btnSelectCard);
    cardCol->addLayout(cardTop);
    txtCardNumber = label(QStringLiteral("txtCardNumber"), QString(), 28, QStringLiteral("#FFFFFF"), layCard);
    cardCol->addWidget(txtCardNumber);
    auto *moneyRow = new QHBoxLayout();
    moneyRow->addWidget(label(QString(), QStringLiteral("余额："), 18, QStringLiteral("#FFFFFF"), layCard));
    txtMoney = label(QStringLiteral("txtMoney"), QString(), 24, QStringLiteral("#FFFF46"), layCard, true);
    moneyRow->addWidget(txtMoney, 1);
    cardCol->addLayout(moneyRow);
    txtEndDate = label(QStringLiteral("txtEndDate"), QString(), 14, QStringLiteral("#FFFFFF"), layCard);
    cardCol->addWidget(txtEndDate);
    col->addWidget(layCard, 0, Qt::AlignHCenter);

    col->addWidget(label(QStringLiteral("txtTopUpCaption"), QStringLiteral("请选择充值金额"), 18,
                         QStringLiteral("#333333"), layForm));

    slbTopUpItems = new QScrollArea(layForm);
    slbTopUpItems->setObjectName(QStringLiteral("slbTopUpItems"));
    slbTopUpItems->setFrameShape(QFrame::NoFrame);
    slbTopUpItems->setStyleSheet(QStringLiteral("background: transparent;"));
    // The area does not size its content, so ShowTopUpItems must resize slbContent itself after
    // each change of the tiles, or the scroll range would not fit them.
    slbTopUpItems->setWidgetResizable(false);
    slbTopUpItems->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slbTopUpItems->setFixedWidth(ItemsW + 12);
    slbContent = new QWidget();
    slbContent->setObjectName(QStringLiteral("slbTopUpItemsContent"));
    slbTopUpItems->setWidget(slbContent);
    // The stretch of 1 gives the list the height the other rows leave over, so it grows when
    // txtState or btnReferrer is hidden.
    col->addWidget(slbTopUpItems, 1, Qt::AlignHCenter);

    txtState = label(QStringLiteral("txtState"), QString(), 16, QStringLiteral("#999999"), layForm);
    txtState->setAlignment(Qt::AlignCenter);
    txtState->hide();
    col->addWidget(txtState);

    btnReferrer = new TTapButton(QStringLiteral("btnReferrer"), QString(), layForm);
    SetStyleLookup(btnReferrer, QStringLiteral("Style_btnReferrer"));
    btnReferrer->setFixedSize(InnerW, 52);
    btnReferrer->setStyleSheet(
        QStringLiteral("QPushButton { background: #F7F7F7; border: 1px solid #E6E6E6; "
                       "border-radius: 6px; } QPushButton:pressed { background: #FFE6DB; }"));
    auto *refRow = new QHBoxLayout(btnReferrer);
    refRow->setContentsMargins(16, 0, 16, 0);
    refRow->addWidget(label(QString(), QStringLiteral("推荐人"), 16, QStringLiteral("#666666"), btnReferrer));
    refRow->addStretch(1);
    txtReferrer = label(QStringLiteral("txtReferrer"), QStringLiteral("请选推荐人"), 18,
                        QStringLiteral("#FF7140"), btnReferrer);
    refRow->addWidget(txtReferrer);
    refRow->addWidget(label(QStringLiteral("imgReferrerArrow"), QStringLiteral("›"), 22,
                            QStringLiteral("#999999"), btnReferrer));
    // The labels lie on top of the button and would take the press themselves. The loop reaches
    // only labels that exist by now, so one added to the button later needs the attribute too.
    for (QLabel *l : btnReferrer->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnReferrer->hide();
    connect(btnReferrer, &TTapButton::tapped, this, [this] { btnReferrerTap(); });
    col->addWidget(btnReferrer, 0, Qt::AlignHCenter);

    btnOK = new TToolButton(QStringLiteral("btnOK"), QStringLiteral("立即充值"),
                            QStringLiteral("Style_Tool_1"), layForm);
    btnOK->setFixedSize(InnerW, 64);
    QFont okFont = btnOK->font();
    okFont.setPixelSize(22);
    btnOK->setFont(okFont);
    btnOK->setEnabled(false);
    connect(btnOK, &TTapButton::tapped, this, [this] { btnOKTap(); });
    col->addWidget(btnOK, 0, Qt::AlignHCenter);

    auto *payRow = new QHBoxLayout();
    payRow->addStretch(1);
    payRow->addWidget(label(QString(), QStringLiteral("支付方式："), 16, QStringLiteral("#666666"), layForm));
    payRow->addWidget(new BrandMark(QStringLiteral("imgWeChatPay"), QColor(0x09, 0xBB, 0x07),
                                    QStringLiteral("微"), layForm));
    payRow->addWidget(
        new BrandMark(QStringLiteral("imgAliPay"), QColor(0x16, 0x77, 0xFF), QStringLiteral("支"), layForm));
    payRow->addStretch(1);
    col->addLayout(payRow);

    // Kept in no field: slbContent owns the group and ShowTopUpItems finds it there as a child. A
    // button group is exclusive by default, so checking one tile unchecks the one before.
    new QButtonGroup(slbContent);

    // Only prepared here. SendTopUp starts it once the server has named a top-up, and it ticks
    // twice a second until the wait ends.
    tmrPayWait = new QTimer(this);
    tmrPayWait->setObjectName(QStringLiteral("tmrPayWait"));
    tmrPayWait->setInterval(500);
    connect(tmrPayWait, &QTimer::timeout, this, [this] { tmrPayWaitTimer(); });
}

TFamMember::~TFamMember() = default;

// The window that the dialogs opened from here are shown over: the main form, or this dialog's own
// top window when there is no main form.
QWidget *TFamMember::Form() const
{
    QWidget *form = MainForm::Get();
    return form ? form : window();
}

void TFamMember::Log(uint8_t ALevel, const QString &AText) const
{
    if (FLog)
        FLog->Log(ALevel, AText);
}

// Logs the message as an error before showing it, so callers need no log line of their own for the
// same text.
void TFamMember::ShowError(const QString &AMessage)
{
    Log(TFileLog::LevelError, AMessage);
    TFamErrorMessage::CreateModalShow(this, AMessage);
}

// An empty text hides the line, which is how the handlers end a waiting message.
void TFamMember::SetWaitText(const QString &AText)
{
    txtState->setText(AText);
    txtState->setVisible(!AText.isEmpty());
}

// Nothing recomputes the button by itself: code that changes FState, FCurrTopUp or FCapturing has
// to call this afterwards. In psNone with nothing under way, FCurrTopUp 0 enables it and -1
// disables it.
void TFamMember::UpdateOK()
{
    // While waiting the button shows the countdown and stays enabled, but a
    // tap then does nothing (btnOKTap).
    const bool idle = FState == psNone && !Busy() && !FCapturing;
    btnOK->setEnabled(FState == psWait || (idle && FCurrTopUp >= 0));
}

// Starts a round from nothing, at first use and again after a timeout. With a member code it loads
// that member at once; without one it asks for the number first. A closed dialog ignores the call.
void TFamMember::Init(const QString &AMemberCode, Currency ABSMoney)
{
    if (FClosed)
        return;
    btnOK->setText(QStringLiteral("立即充值"));
    txtCardName->clear();
    txtCardNumber->clear();
    txtMoney->clear();
    txtEndDate->clear();
    btnSelectCard->hide();

    FBSMoney = ABSMoney;
    FCurrCard.clear();
    FMemberCards.clear();
    FTopUpItems.clear();
    // With the list just emptied this only removes the old tiles, so none can be tapped while the
    // next member loads.
    ShowTopUpItems();
    FCurrTopUp = -1;
    FState = psNone;
    FTopUpCode = -1;
    FTopUpSW = 0;
    FTopUpCard.clear();
    tmrPayWait->stop();
    // The handlers of a deleted context never run, and they are what would clear FQuerying. It is
    // therefore cleared by hand here, or QueryStatus would ask nothing in the next round.
    delete FQueryCtx.data();
    FQuerying = false;
    UpdateOK();

    LoadReferrers();
    if (!AMemberCode.isEmpty()) {
        LoadMember(AMemberCode);
        return;
    }
    auto *capture = new TFamMemberGetNumber(this);
    // The guarded pointer lets a number that arrives after this dialog has gone, or has been
    // closed, fall away. An empty number means none was given, and there is nothing to show
    // without a member, so the whole dialog closes.
    QPointer<TFamMember> self(this);
    capture->SetOnClose([self](const QString &ANumber) {
        if (!self || self->FClosed)
            return;
        if (ANumber.isEmpty())
            self->CloseMember();
        else
            self->LoadMember(ANumber);
    });
    capture->ShowModal(Form());
}

// Fetches the employees and preselects the one set as the shop's default. The button shows only
// when the list has entries; a failed request hides it without a message, since a top-up can be
// sent without a referrer.
void TFamMember::LoadReferrers()
{
    delete FReferrerCtx.data();
    QObject *ctx = new QObject(this);
    FReferrerCtx = ctx;
    FReferrersLoading = true;
    btnReferrer->hide();
    FReferrerID.clear();
    // Read here on the UI thread and copied into the work, which then touches no settings and no
    // member of the dialog.
    const QString defaultId = Settings::Current().DefaultReferrer;
    // The shop's employees are kept by the catering module after the first
    // answer; the first time they are a request.
    OffUi::run(
        ctx,
        [defaultId] {
            const QList<TReferrer> list = CYGetShopValidEmps();
            TReferrer chosen;
            // Stays empty when the default is not among the employees; SetReferrer then shows the
            // prompt to choose one.
            chosen.Empty();
            for (const TReferrer &r : list)
                if (r.ID == defaultId) {
                    chosen = r;
                    break;
                }
            // Two answers in one: whether there are employees at all, which decides if the button
            // shows, and the default one, which may be empty although the list is not.
            return std::make_pair(!list.isEmpty(), chosen);
        },
        [this, ctx](std::pair<bool, TReferrer> found) {
            FReferrerCtx = nullptr;
            // Freed later rather than in place, because the handler still running belongs to this
            // context.
            ctx->deleteLater();
            FReferrersLoading = false;
            btnReferrer->setVisible(found.first);
            SetReferrer(found.first ? found.second : TReferrer{});
            UpdateOK();
        },
        [this, ctx](const QString &) {
            FReferrerCtx = nullptr;
            ctx->deleteLater();
            FReferrersLoading = false;
            btnReferrer->hide();
            SetReferrer(TReferrer{});
            UpdateOK();
        });
}

// FReferrerID and the text change together here, and SendTopUp sends the id. An empty referrer
// clears the id and brings back the prompt.
void TFamMember::SetReferrer(const TReferrer &AReferrer)
{
    if (AReferrer.IsEmpty()) {
        FReferrerID.clear();
        txtReferrer->setText(QStringLiteral("请选推荐人"));
        return;
    }
    FReferrerID = AReferrer.ID;
    txtReferrer->setText(QStringLiteral("%1  %2").arg(AReferrer.Name, AReferrer.Mobile));
}

// Loads the cards of a member and the offers for the first card in one piece of work, so the panel
// never shows a card while its offers are still to come. A newer load deletes the context of the
// pending one, whose answer then no longer applies.
void TFamMember::LoadMember(const QString &ANumber)
{
    delete FLoadCtx.data();
    QObject *ctx = new QObject(this);
    FLoadCtx = ctx;
    SetWaitText(QStringLiteral("正在读取会员信息..."));
    UpdateOK();
    struct Loaded {
        QList<TCardInfo> cards;
        QList<TTopUpItem> items;
    };
    OffUi::run(
        ctx,
        [ANumber] {
            Loaded l;
            l.cards = CYGetCrmMember(ANumber);
            // A member without cards becomes a failure here. The calls to first() below and to
            // ShowCard(0) in the success handler rely on at least one card.
            if (l.cards.isEmpty())
                throw QmrError(QStringLiteral("没有信息"));
            l.items = CYGetCrmSuitableSaving(l.cards.first().Number);
            return l;
        },
        [this, ctx](Loaded l) {
            FLoadCtx = nullptr;
            ctx->deleteLater();
            SetWaitText(QString());
            FMemberCards = l.cards;
            btnSelectCard->setVisible(FMemberCards.size() > 1);
            ShowCard(0, l.items);
        },
        [this, ctx](const QString &AMessage) {
            FLoadCtx = nullptr;
            ctx->deleteLater();
            SetWaitText(QString());
            // Without the member there is nothing to top up.
            ShowError(AMessage);
            CloseMember();
        });
}

// Loads the offers of another card already in FMemberCards. The card on screen changes only when
// the answer is there; after a failure the previous card and its offers stay usable, unlike in
// LoadMember, which closes the dialog.
void TFamMember::LoadCard(int AIndex)
{
    if (AIndex < 0 || AIndex >= FMemberCards.size())
        return;
    delete FLoadCtx.data();
    QObject *ctx = new QObject(this);
    FLoadCtx = ctx;
    SetWaitText(QStringLiteral("正在读取充值项..."));
    UpdateOK();
    OffUi::run(
        ctx, [number = FMemberCards.at(AIndex).Number] { return CYGetCrmSuitableSaving(number); },
        [this, ctx, AIndex](QList<TTopUpItem> items) {
            FLoadCtx = nullptr;
            ctx->deleteLater();
            SetWaitText(QString());
            ShowCard(AIndex, items);
        },
        [this, ctx](const QString &AMessage) {
            FLoadCtx = nullptr;
            ctx->deleteLater();
            SetWaitText(QString());
            UpdateOK();
            ShowError(AMessage);
        });
}

// Makes a card the current one, together with its offers. AIndex must lie within FMemberCards:
// LoadMember passes 0 for a list that is not empty, and LoadCard checks the range before it asks.
void TFamMember::ShowCard(int AIndex, const QList<TTopUpItem> &AItems)
{
    const TCardInfo &card = FMemberCards.at(AIndex);
    txtCardName->setText(card.TypeName);
    // A member number pays bills: the screen shows only its last four digits.
    txtCardNumber->setText(MaskSecretValue(card.Number));
    txtMoney->setText(moneyText(card.Money));
    txtEndDate->setText(card.EndDate.isEmpty() ? QString() : QStringLiteral("有效期：") + card.EndDate);
    // The full number is kept here for the request, while the label holds only the masked one.
    FCurrCard = card.Number;
    FTopUpItems = AItems;
    // The choice is an index into the previous offers and would point at a different amount in the
    // new list. The cashier has to choose again before btnOK is enabled.
    FCurrTopUp = -1;
    ShowTopUpItems();
    UpdateOK();
}

// Rebuilds the tiles from FTopUpItems. It deletes the old ones in place, so it must not be called
// from a tile's own click handler; that handler only stores the index.
void TFamMember::ShowTopUpItems()
{
    qDeleteAll(FItemButtons);
    FItemButtons.clear();
    auto *group = slbContent->findChild<QButtonGroup *>();
    for (int b = 0; b < FTopUpItems.size(); ++b) {
        const TTopUpItem &item = FTopUpItems.at(b);
        auto *button = new TTopUpItemButton(slbContent);
        button->setObjectName(QStringLiteral("TopUp%1").arg(b));
        button->setProperty("tag", b);
        StylePath::setValue(button, u"Text_TopUp.Text", moneyText(item.IimitMoney) + QStringLiteral("元"));
        StylePath::setValue(button, u"Text_Giving.Text",
                            QStringLiteral("送") + moneyText(item.GivingMoney) + QStringLiteral("元"));
        button->move(TTopUpItemButton::Pos(b));
        if (group)
            group->addButton(button);
        // The tile carries its index, not the offer, so FTopUpItems and the tiles must be replaced
        // together. The range check covers a list that has become shorter.
        connect(button, &QAbstractButton::clicked, this, [this, b] {
            if (b >= FTopUpItems.size())
                return;
            FCurrTopUp = b;
            UpdateOK();
        });
        button->show();
        FItemButtons.append(button);
    }
    // Rounds up to whole rows: with three tiles a row, 7 offers give (7 + 2) / 3 = 3 rows. The
    // last row has no gap below it, and for no offers the height would come out as minus one gap,
    // which the maximum turns into 0.
    const int rows = (int(FTopUpItems.size()) + TTopUpItemButton::PerRow - 1) / TTopUpItemButton::PerRow;
    slbContent->resize(ItemsW, std::max(0, rows * (TTopUpItemButton::Height + TTopUpItemButton::Gap) -
                                               TTopUpItemButton::Gap));
}

void TFamMember::btnSelectCardTap()
{
    // The card shown is the card a top-up goes to: not while one is under way.
    if (FClosed || FState == psWait || Busy() || FCapturing || FMemberCards.size() < 2)
        return;
    auto *cards = new TFamMemberCards(this);
    cards->Init(FMemberCards, FCurrCard);
    QPointer<TFamMember> self(this);
    // Checked again when the choice arrives, because the state may have changed while the card
    // list was open. Loading another card during a top-up would replace the card and offers on
    // screen.
    cards->SetOnSelected([self](int AIndex) {
        if (self && !self->FClosed && self->FState != psWait && !self->FSending)
            self->LoadCard(AIndex);
    });
    cards->ShowModal(Form());
}

void TFamMember::btnReferrerTap()
{
    if (FClosed)
        return;
    auto *referrer = new TFamReferrer(this);
    QPointer<TFamMember> self(this);
    referrer->SetOnClose([self](const TReferrer &AReferrer) {
        if (self && !self->FClosed)
            self->SetReferrer(AReferrer);
    });
    referrer->ShowModal(Form());
    referrer->Init(FReferrerID);
}

// Asks for the pay code of the chosen offer. FCapturing is set until that dialog closes, which
// keeps a second tap from opening another one; the code then goes to SendTopUp.
void TFamMember::btnOKTap()
{
    // One top-up at a time: while one is sent or waited for (the button shows
    // its countdown) a tap does nothing.
    if (FClosed || FState != psNone || FSending || FCapturing || Busy())
        return;
    if (FCurrTopUp < 0 || FCurrTopUp >= FTopUpItems.size()) {
        ShowError(QStringLiteral("先选择储值项"));
        return;
    }
    FCapturing = true;
    UpdateOK();
    auto *capture = new TFamMemberGetPayCode(this);
    QPointer<TFamMember> self(this);
    capture->SetOnClose([self](const QString &APayCode) {
        if (!self)
            return;
        // Cleared before anything else, for an empty code too, so that a cancelled scan leaves
        // btnOK ready for another try.
        self->FCapturing = false;
        self->UpdateOK();
        if (!APayCode.isEmpty())
            self->SendTopUp(APayCode);
    });
    capture->ShowModal(Form());
}

// Sends the top-up and, once the server has named it, starts the wait. The conditions are tested
// again because the capture dialog was open since btnOKTap tested them.
void TFamMember::SendTopUp(const QString &APayCode)
{
    if (FClosed || FState != psNone || FSending || FCurrTopUp < 0 || FCurrTopUp >= FTopUpItems.size())
        return;
    FSending = true;
    UpdateOK();
    SetWaitText(QStringLiteral("正在提交充值..."));
    // Card and offer are copied, so the request, the log line and the later follow-up speak of the
    // same top-up whatever the panel shows by then.
    const QString card = FCurrCard;
    const TTopUpItem item = FTopUpItems.at(FCurrTopUp);
    Log(TFileLog::LevelNormal, QStringLiteral("会员充值: 卡号 %1, 储值规则 %2, 金额 %3")
                                   .arg(MaskSecretValue(card))
                                   .arg(item.ID)
                                   .arg(moneyText(item.IimitMoney)));
    // The context is the dialog itself and not a separate object: this request is not to be
    // cancelled by a newer one. CloseMember refuses to close while FSending is set, so the answer
    // finds the dialog open.
    OffUi::run(
        this,
        [card, item, APayCode, empId = FReferrerID] { return CYRechargeSettle(card, item, APayCode, empId); },
        [this, card](int64_t ACode) {
            FSending = false;
            SetWaitText(QString());
            if (ACode < 0) {
                // Nothing to ask about: the server named no top-up.
                ShowError(QStringLiteral("充值失败: 没有充值单号"));
                UpdateOK();
                return;
            }
            // Kept apart from FCurrCard, together with the code, because FollowInBackground needs
            // the pair that was really sent.
            FTopUpCode = ACode;
            FTopUpCard = card;
            FState = psWait;
            // The wait is measured from the server's answer, not from the tap, so a slow request
            // takes nothing off the countdown.
            FTopUpSW = UiClock::nowMs();
            FQueryErrorShown = false;
            FLastQueryError.clear();
            Log(TFileLog::LevelNormal, QStringLiteral("充值单 %1: 等待支付结果").arg(ACode));
            btnOK->setText(QString::number(WaitMs / 1000));
            UpdateOK();
            tmrPayWait->start();
        },
        [this](const QString &AMessage) {
            FSending = false;
            SetWaitText(QString());
            UpdateOK();
            ShowError(AMessage);
        });
}

// One tick of the wait: within WaitMs it refreshes the countdown and asks for the status, after
// that it gives up and starts a new round. A tick that comes after the wait has ended only stops
// the timer.
void TFamMember::tmrPayWaitTimer()
{
    if (FState != psWait || FClosed) {
        tmrPayWait->stop();
        return;
    }
    const qint64 elapsed = UiClock::nowMs() - FTopUpSW;
    if (elapsed <= WaitMs) {
        // Rounded to the nearest second: 1500 ms left show 2, 1400 ms show 1 and the last 499 ms
        // show 0.
        btnOK->setText(QString::number(std::lround(double(WaitMs - elapsed) / 1000.0)));
        QueryStatus();
        return;
    }
    FState = psTimeout;
    tmrPayWait->stop();
    delete FQueryCtx.data(); // a late answer of this dialog's question counts no more
    FQuerying = false;
    Log(TFileLog::LevelError, QStringLiteral("充值单 %1: 支付查询超时").arg(FTopUpCode));
    // Must come before Init, which resets FTopUpCode to -1 and clears FTopUpCard, the two values
    // the follower is given.
    FollowInBackground();
    ShowError(QStringLiteral("支付查询超时"));
    // A copy, since Init clears both FMemberCards and FCurrCard before it uses the number. The
    // member is loaded afresh, starting with the first card even if another one was charged.
    const QString first = FMemberCards.isEmpty() ? FCurrCard : FMemberCards.first().Number;
    Init(first, FBSMoney);
}

// Asks once whether the top-up has been paid. An answer of not yet paid changes nothing but
// FQuerying, so the next tick asks again.
void TFamMember::QueryStatus()
{
    // One question at a time: a slow answer is not overtaken by the next tick's.
    if (FQuerying)
        return;
    FQuerying = true;
    QObject *ctx = new QObject(this);
    FQueryCtx = ctx;
    OffUi::run(
        ctx, [code = FTopUpCode] { return CYGetCrmBillStatus(code); },
        [this, ctx](bool APaid) {
            // Cleared before CloseMember below, which deletes whatever FQueryCtx points to and
            // would otherwise destroy the context of this running handler.
            FQueryCtx = nullptr;
            ctx->deleteLater();
            FQuerying = false;
            if (FState != psWait || !APaid)
                return;
            // Set before closing: CloseMember reports success from this state, and starts a
            // follower only if it still finds psWait.
            FState = psSuccess;
            tmrPayWait->stop();
            Log(TFileLog::LevelNormal, QStringLiteral("充值单 %1: 充值成功").arg(FTopUpCode));
            CloseMember();
        },
        [this, ctx](const QString &AMessage) {
            FQueryCtx = nullptr;
            ctx->deleteLater();
            FQuerying = false;
            // A failed question says nothing about the payment: the wait goes
            // on until its 60 seconds end. The cashier sees the first failure.
            if (AMessage != FLastQueryError)
                Log(TFileLog::LevelNormal, QStringLiteral("查询充值结果失败: %1").arg(AMessage));
            // Remembered so that the same failure on every tick fills no log: the messages A, A,
            // B, A give three log lines, and only the first opens an error box.
            FLastQueryError = AMessage;
            if (!FQueryErrorShown && FState == psWait) {
                FQueryErrorShown = true;
                ShowError(AMessage);
            }
        });
}

// Hands the top-up to an object that goes on without this dialog. Its parent is therefore the
// owner, or the application when there is none, and not the dialog, whose end would take the
// follower with it.
void TFamMember::FollowInBackground()
{
    QObject *parent = Owner();
    if (!parent)
        parent = QCoreApplication::instance();
    new TTopUpFollower(FTopUpCode, FTopUpCard, FLog, FOnNotice, parent);
}

// The one way out of the dialog, for the close button, a missing member and a confirmed payment.
// It acts once; later calls find FClosed set.
void TFamMember::CloseMember()
{
    // The top-up request is under way: its answer decides what there is to
    // follow, so the dialog stays until it has come.
    if (FClosed || FSending)
        return;
    FClosed = true;
    tmrPayWait->stop();
    if (FState == psWait) {
        Log(TFileLog::LevelNormal, QStringLiteral("充值单 %1: 未确认时关闭").arg(FTopUpCode));
        FollowInBackground();
    }
    delete FQueryCtx.data();
    const bool ok = FState == psSuccess;
    // Moved out and then reset, because a moved-from function may hold anything. The closure below
    // keeps its own copies of the callback and the result, so it reads no member of the dialog
    // when it runs.
    TMemberCloseProc onClose = std::move(FOnClose);
    FOnClose = nullptr;
    ReleaseThen([onClose, ok] {
        if (onClose)
            onClose(ok);
    });
}

void TFamMember::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    rtgBG->setGeometry(rect());
    // Centres the panel. When the window is lower than the panel the top stays at 0, so the title
    // and close button remain in view: a height of 700 gives (700 - 780) / 2 = -40, raised to 0.
    layForm->move((width() - layForm->width()) / 2, std::max(0, (height() - layForm->height()) / 2));
}
