// The controls of the cashier window, built in code with the names, sizes,
// colours and texts of the form design.

#include "mainwindow/CameraView.h"
#include "mainwindow/MainFormParts.h"
#include "mainwindow/frmMain.h"
#include "panels/TouchScrollBox.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"
#include "ui/ToolButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int ToolWidth = 96;
constexpr int ToolHeight = 68;
constexpr int ToolSpacing = 8;

QLabel *newText(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// White three-bar glyph of the main menu.
QPixmap menuGlyph()
{
    QPixmap pm(28, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(0, i * 9, 28, 4), 2, 2);
    return pm;
}

QVBoxLayout *vbox(QWidget *w, int l = 0, int t = 0, int r = 0, int b = 0)
{
    auto *lay = new QVBoxLayout(w);
    lay->setContentsMargins(l, t, r, b);
    lay->setSpacing(0);
    return lay;
}

QHBoxLayout *hbox(QWidget *w, int l = 0, int t = 0, int r = 0, int b = 0)
{
    auto *lay = new QHBoxLayout(w);
    lay->setContentsMargins(l, t, r, b);
    lay->setSpacing(0);
    return lay;
}

} // namespace

void TfrmMain::BuildForm()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Menuvo服务端"));
    setAttribute(Qt::WA_StyledBackground);
    resize(1061, 759);

    auto *root = vbox(this);
    layTitle = new QWidget(this);
    layTitle->setObjectName(QStringLiteral("layTitle"));
    layTitle->setFixedHeight(48);
    root->addWidget(layTitle);
    layClient = new QWidget(this);
    layClient->setObjectName(QStringLiteral("layClient"));
    root->addWidget(layClient, 1);
    layBottom = new QWidget(this);
    layBottom->setObjectName(QStringLiteral("layBottom"));
    layBottom->setFixedHeight(37);
    root->addWidget(layBottom);

    BuildTitle(layTitle);
    BuildClient(layClient);
    BuildBottom(layBottom);

    m_debugOverlay = new TDebugOverlay(this);
    m_debugOverlay->setGeometry(rect());
    m_debugOverlay->raise();
}

void TfrmMain::BuildTitle(QWidget *parent)
{
    auto *lay = hbox(parent);
    auto *menu = new TClickLabel(parent);
    menu->setObjectName(QStringLiteral("layMainMenu"));
    menu->setFixedWidth(56);
    menu->setAlignment(Qt::AlignCenter);
    menu->setPixmap(menuGlyph());
    connect(menu, &TClickLabel::clicked, this, [this] { layMainMenuClick(); });
    layMainMenu = menu;
    lay->addWidget(layMainMenu);

    txtShopName = newText(QStringLiteral("txtShopName"), QString(), parent);
    lay->addSpacing(16);
    lay->addWidget(txtShopName);

    txtASyncErrorMessage = newText(QStringLiteral("txtASyncErrorMessage"), QString(), parent);
    txtASyncErrorMessage->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    lay->addSpacing(16);
    lay->addWidget(txtASyncErrorMessage, 1);
}

void TfrmMain::BuildBottom(QWidget *parent)
{
    // Behind the others, across the whole bar; placed by PlaceBottomOverlays.
    txtNotice = newText(QStringLiteral("txtNotice"), QStringLiteral("Menuvo 智能识别 · 技术支持"), parent);
    txtNotice->setAlignment(Qt::AlignCenter);

    auto *lay = hbox(parent);
    imgBOLogo = newText(QStringLiteral("imgBOLogo"), QString(), parent);
    imgBOLogo->setFixedSize(45, 37);
    imgBOLogo->setAlignment(Qt::AlignCenter);
    eftBOLogo = new TContrastEffect(0.2, 1.5, imgBOLogo);
    eftBOLogo->setObjectName(QStringLiteral("eftBOLogo"));
    eftBOLogo->setEnabled(false);
    imgBOLogo->setGraphicsEffect(eftBOLogo);
    lay->addWidget(imgBOLogo);

    auto *name = new TClickLabel(parent);
    name->setObjectName(QStringLiteral("labBOName"));
    name->setWordWrap(false);
    connect(name, &TClickLabel::clicked, this, [this] { labBONameClick(); });
    labBOName = name;
    lay->addSpacing(8);
    lay->addWidget(labBOName);

    txtVersion = newText(QStringLiteral("txtVersion"), QString(), parent);
    txtVersion->setFixedWidth(104);
    lay->addSpacing(14);
    lay->addWidget(txtVersion);
    lay->addStretch(1);

    txtDT = newText(QStringLiteral("txtDT"), QString(), parent);
    txtDT->setFixedWidth(196);
    txtDT->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(txtDT);
    lay->addSpacing(4);

    // Over the logo and reaching 20 px above the bar: a bigger target for a
    // finger. A child of the window so it can stand above the bar.
    btnBOLogo = new TTapButton(QStringLiteral("btnBOLogo"), QString(), this);
    btnBOLogo->setFlat(true);
    btnBOLogo->setFixedSize(45, 57);
    connect(btnBOLogo, &TTapButton::tapped, this, [this] { btnBOLogoClick(); });
    parent->installEventFilter(this);
}

void TfrmMain::PlaceBottomOverlays()
{
    txtNotice->setGeometry(layBottom->rect());
    txtNotice->lower();
    const QPoint logo = imgBOLogo->mapTo(this, QPoint(0, 0));
    btnBOLogo->move(logo.x(), logo.y() + imgBOLogo->height() - btnBOLogo->height());
    btnBOLogo->raise();
    m_debugOverlay->setGeometry(rect());
    m_debugOverlay->raise();
}

void TfrmMain::BuildClient(QWidget *parent)
{
    auto *lay = hbox(parent);

    layItems = new QWidget(parent);
    layItems->setObjectName(QStringLiteral("layItems"));
    auto *items = vbox(layItems, 4, 0, 8, 0);
    lay->addWidget(layItems, 1);

    layCA = new QWidget(layItems);
    layCA->setObjectName(QStringLiteral("layCA"));
    items->addWidget(layCA, 1);
    auto *ca = vbox(layCA);
    rtgCABG = new TStyleRectangle(QStringLiteral("rtgCABG"), layCA);
    rtgCABG->setDesignFill(Qt::black);
    ca->addWidget(rtgCABG, 1);
    auto *bg = vbox(rtgCABG, 0, 2, 0, 0);
    IMG = new TCameraView(rtgCABG);
    bg->addWidget(IMG);
    psbMathingInt = new QProgressBar(layCA);
    psbMathingInt->setObjectName(QStringLiteral("psbMathingInt"));
    SetStyleLookup(psbMathingInt, QStringLiteral("Style_MathingInt"));
    psbMathingInt->setFixedHeight(3);
    psbMathingInt->setTextVisible(false);
    psbMathingInt->setAttribute(Qt::WA_TransparentForMouseEvents);
    ca->addWidget(psbMathingInt);

    layManual = new QWidget(layItems);
    layManual->setObjectName(QStringLiteral("layManual"));
    items->addWidget(layManual, 1);
    auto *manual = vbox(layManual);
    manual->setSpacing(8);
    layManual->hide();

    layClientRight = new QWidget(parent);
    layClientRight->setObjectName(QStringLiteral("layClientRight"));
    layClientRight->setFixedWidth(480);
    lay->addWidget(layClientRight);
    auto *right = vbox(layClientRight);
    layInfo = new QWidget(layClientRight);
    layInfo->setObjectName(QStringLiteral("layInfo"));
    right->addWidget(layInfo);
    BuildInfo(layInfo);

    BuildTools(parent);
    lay->addSpacing(8);
    lay->addWidget(slbTools);
}

void TfrmMain::BuildInfo(QWidget *parent)
{
    auto *lay = vbox(parent);
    rtgInfoBGClient = new TStyleRectangle(QStringLiteral("rtgInfoBGClient"), parent);
    rtgInfoBGClient->setDesignFill(Qt::white);
    rtgInfoBGClient->setRadius(8);
    lay->addWidget(rtgInfoBGClient, 1);
    auto *client = vbox(rtgInfoBGClient, 8, 8, 8, 4);
    // The bill panel goes in front of the item count (FormCreate).
    txtItemsCount = newText(QStringLiteral("txtItemsCount"), QStringLiteral("共 0.00 份"), rtgInfoBGClient);
    txtItemsCount->setAlignment(Qt::AlignCenter);
    txtItemsCount->setFixedHeight(32);
    client->addWidget(txtItemsCount);

    rtgInfoBGBottom = new TStyleRectangle(QStringLiteral("rtgInfoBGBottom"), parent);
    rtgInfoBGBottom->setDesignFill(QColor(0x30, 0x30, 0x30));
    rtgInfoBGBottom->setRadius(8);
    rtgInfoBGBottom->setFixedHeight(159);
    lay->addSpacing(8);
    lay->addWidget(rtgInfoBGBottom);

    auto *bottom = hbox(rtgInfoBGBottom, 16, 10, 10, 10);
    auto *totals = new QWidget(rtgInfoBGBottom);
    totals->setObjectName(QStringLiteral("layTotals"));
    auto *rows = vbox(totals);
    const auto row = [&](const QString &caption, QLabel *value, QWidget *extra) {
        auto *w = new QWidget(totals);
        auto *h = hbox(w);
        auto *c = newText(QString(), caption, w);
        c->setProperty("role", QStringLiteral("caption"));
        h->addWidget(c);
        h->addSpacing(6);
        value->setParent(w);
        h->addWidget(value);
        if (extra) {
            extra->setParent(w);
            h->addSpacing(6);
            h->addWidget(extra);
        }
        h->addStretch(1);
        rows->addWidget(w);
        return w;
    };
    txtAR1 = newText(QStringLiteral("txtAR1"), QStringLiteral("￥0"), nullptr);
    row(QStringLiteral("应收金额:"), txtAR1, nullptr);
    txtDisc = newText(QStringLiteral("txtDisc"), QStringLiteral("￥0"), nullptr);
    rtgDiscountTag = new TStyleRectangle(QStringLiteral("rtgDiscountTag"), nullptr);
    rtgDiscountTag->setDesignFill(QColor(0x04, 0xE4, 0xA6));
    rtgDiscountTag->setRadius(4);
    rtgDiscountTag->setFixedSize(28, 28);
    auto *tag = vbox(rtgDiscountTag);
    auto *tagText = newText(QStringLiteral("txtDiscountTag"), QStringLiteral("折"), rtgDiscountTag);
    tagText->setAlignment(Qt::AlignCenter);
    tag->addWidget(tagText);
    rtgDiscountTag->hide();
    row(QStringLiteral("优惠金额:"), txtDisc, rtgDiscountTag);
    auto *yuan = newText(QStringLiteral("txtMAYuan"), QStringLiteral("￥"), nullptr);
    txtMA = newText(QStringLiteral("txtMA"), QStringLiteral("0"), nullptr);
    {
        auto *w = new QWidget(totals);
        auto *h = hbox(w);
        auto *c = newText(QString(), QStringLiteral("应付金额:"), w);
        c->setProperty("role", QStringLiteral("caption"));
        h->addWidget(c, 0, Qt::AlignBottom);
        h->addSpacing(6);
        yuan->setParent(w);
        h->addWidget(yuan, 0, Qt::AlignBottom);
        txtMA->setParent(w);
        h->addWidget(txtMA, 0, Qt::AlignBottom);
        h->addStretch(1);
        rows->addWidget(w, 1);
    }
    bottom->addWidget(totals, 1);

    auto *member = new TClickLabel(rtgInfoBGBottom);
    member->setObjectName(QStringLiteral("layMemberPrice"));
    member->setFixedWidth(176);
    member->setFixedHeight(53);
    layMemberPrice = member;
    auto *m = vbox(layMemberPrice, 10, 4, 10, 6);
    const auto priceRow = [&](const QString &caption, const char *name) {
        auto *w = new QWidget(layMemberPrice);
        auto *h = hbox(w);
        h->addWidget(newText(QString(), caption, w));
        auto *value = newText(QString::fromLatin1(name), QStringLiteral("优惠0元"), w);
        h->addWidget(value, 1);
        m->addWidget(w);
        return value;
    };
    txtPriceMember = priceRow(QStringLiteral("会员价可"), "txtPriceMember");
    txtPricePromote = priceRow(QStringLiteral("促销价可"), "txtPricePromote");
    labMemberTopup = newText(QStringLiteral("labMemberTopup"), QStringLiteral("会员充值"), layMemberPrice);
    labMemberTopup->setAlignment(Qt::AlignCenter);
    SetStyleLookup(labMemberTopup, QStringLiteral("Style_MemberTopUp"));
    labMemberTopup->hide();
    m->addSpacing(4);
    m->addWidget(labMemberTopup);
    bottom->addWidget(layMemberPrice, 0, Qt::AlignTop);
}

void TfrmMain::BuildTools(QWidget *parent)
{
    slbToolsContent = new QWidget;

    slbTools = NewTouchScrollBox(parent, slbToolsContent, false);
    slbTools->setObjectName(QStringLiteral("slbTools"));
    // Setting the content fills its background again; the column shows the
    // window behind its buttons.
    slbToolsContent->setAutoFillBackground(false);
    slbTools->setFixedWidth(ToolWidth);
    slbTools->viewport()->installEventFilter(this);

    const auto tool = [&](const char *name, const QString &text) {
        auto *b = new TToolButton(QString::fromLatin1(name), text, QStringLiteral("Style_ToolButton"),
                                  slbToolsContent);
        b->setFixedSize(ToolWidth, ToolHeight);
        return b;
    };
    btnBatchBillClear = tool("btnBatchBillClear", QStringLiteral("清空"));
    btnBatchBillNext = tool("btnBatchBillNext", QStringLiteral("下一盘"));
    btnCash = tool("btnCash", QStringLiteral("现金"));
    btnDiscount = tool("btnDiscount", QStringLiteral("全单优惠"));
    btnMemberTopUp = tool("btnMemberTopUp", QStringLiteral("会员充值"));
    btnEC = tool("btnEC", QStringLiteral("纠错"));
    btnItemsEdit = tool("btnItemsEdit", QStringLiteral("修改"));
    m_toolOrder = {btnBatchBillClear, btnBatchBillNext, btnCash, btnDiscount, btnMemberTopUp, btnEC,
                   btnItemsEdit};
}

// The tool box is turned upside down on the form (so the column fills from
// the bottom and scrolls from there) while each button is turned back, so
// the texts stand upright. Here that is one placement: the visible buttons
// stand from the bottom up in the given order, the hidden ones take no room.
void TfrmMain::ArrangeTools(const QList<QWidget *> &AOrder)
{
    m_toolOrder = AOrder;
    QList<QWidget *> shown;
    for (QWidget *w : AOrder)
        if (!w->isHidden())
            shown << w;
    const int step = ToolHeight + ToolSpacing;
    const int content = int(shown.size()) * step;
    const int height = std::max(content, slbTools->viewport()->height());
    slbToolsContent->resize(ToolWidth, height);
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown[i]->move(0, height - int(i) * step - ToolHeight - ToolSpacing);
    for (QWidget *w : AOrder)
        if (w->isHidden())
            w->move(0, 65535);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *e)
{
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched == windowHandle())
        return ScannerKey(static_cast<QKeyEvent *>(e));
    if (e->type() == QEvent::Resize || e->type() == QEvent::Move) {
        if (watched == slbTools->viewport())
            ArrangeTools(m_toolOrder);
        else if (watched == layBottom)
            PlaceBottomOverlays();
    }
    return QWidget::eventFilter(watched, e);
}
