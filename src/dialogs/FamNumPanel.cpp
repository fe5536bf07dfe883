#include "dialogs/FamNumPanel.h"

#include "dialogs/NumKeypad.h"
#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"
#include "ui/ToolButton.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int PanelWidth = 398;
constexpr int PanelHeight = 604;
} // namespace

TFamNumPanel::TFamNumPanel(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(448, 704);

    rtgNumPanel = new TStyleRectangle(QStringLiteral("rtgNumPanel"), this);
    auto *shadow = new QGraphicsDropShadowEffect(rtgNumPanel);
    shadow->setColor(QColor(0, 0, 0, 70));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 2);
    rtgNumPanel->setGraphicsEffect(shadow);

    auto *col = new QVBoxLayout(rtgNumPanel);
    col->setContentsMargins(24, 12, 24, 24);
    col->setSpacing(16);

    auto *layTop = new QWidget(rtgNumPanel);
    layTop->setObjectName(QStringLiteral("layTop"));
    layTop->setFixedHeight(56);
    auto *top = new QHBoxLayout(layTop);
    top->setContentsMargins(0, 0, 0, 0);
    txtTitle = new QLabel(QStringLiteral("修改数量"), layTop);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    top->addWidget(txtTitle, 1);
    btnClose = new TTapButton(QStringLiteral("btnClose"), QString(), layTop);
    SetStyleLookup(btnClose, QStringLiteral("Style_Close"));
    btnClose->setFixedSize(48, 48);
    top->addWidget(btnClose);
    col->addWidget(layTop);

    rtgAmount = new TStyleRectangle(QStringLiteral("rtgAmount"), rtgNumPanel);
    rtgAmount->setFixedSize(350, 80);
    auto *amountLay = new QHBoxLayout(rtgAmount);
    amountLay->setContentsMargins(16, 0, 16, 0);
    txtAmount = new QLabel(rtgAmount);
    txtAmount->setObjectName(QStringLiteral("txtAmount"));
    txtAmount->setTextFormat(Qt::PlainText);
    txtAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amountLay->addWidget(txtAmount);
    col->addWidget(rtgAmount, 0, Qt::AlignHCenter);

    // Rows 10 apart: four rows of keys fit in what the panel's 604 pixels leave.
    auto *keys =
        new TNumKeypad({QStringLiteral("btnDPoint"), QSize(100, 72), QSize(40, 30), 25, 10}, rtgNumPanel);
    btnDPoint = keys->PointKey();
    connect(keys, &TNumKeypad::digitTapped, this, [this](QChar d) { btnNumClick(d); });
    connect(keys, &TNumKeypad::pointTapped, this, [this] { btnDPointClick(); });
    connect(keys, &TNumKeypad::backspaceTapped, this, [this] { btnBackspaceClick(); });
    col->addWidget(keys);
    col->addStretch(1);

    btnOK = new TToolButton(QStringLiteral("btnOK"), QStringLiteral("确定"), QStringLiteral("Style_Tool_1"),
                            rtgNumPanel);
    btnOK->setFixedSize(350, 64);
    col->addWidget(btnOK, 0, Qt::AlignHCenter);
    connect(btnOK, &TTapButton::tapped, this, [this] { btnOKClick(); });
    connect(btnClose, &TTapButton::tapped, this, [this] { btnCloseClick(); });
}

void TFamNumPanel::Init(const QString &ATitle, Currency ANum, const QString &AMask, bool ADPSupport)
{
    FCodeMode = false;
    FReplaceAll = true;
    txtTitle->setText(ATitle);
    FNum = ANum;
    txtAmount->setText(ANum.toShortString());
    FMask = AMask;
    FMaskRe = QRegularExpression(AMask);
    FDPSupport = ADPSupport;
    btnDPoint->setVisible(ADPSupport);
}

void TFamNumPanel::InitCode(const QString &ATitle, int AMaxDigits)
{
    Init(ATitle, Currency(), QStringLiteral("^\\d+$"), false);
    FCodeMode = true;
    FCodeMax = AMaxDigits;
    FCode.clear();
    txtAmount->clear();
}

QString TFamNumPanel::Text() const
{
    return txtAmount->text();
}

void TFamNumPanel::btnNumClick(QChar ADigit)
{
    if (FCodeMode) {
        if (FCode.size() < FCodeMax) {
            FCode += ADigit;
            txtAmount->setText(QString(FCode.size(), QChar(0x25CF)));
        }
        return;
    }
    const QString text = txtAmount->text();
    // An empty or unreadable text counts as zero, so the digit starts afresh.
    const bool readsZero =
        !text.contains(QLatin1Char('.')) && Currency::parse(text).value_or(Currency()) == Currency();
    const QString candidate = readsZero || FReplaceAll ? QString(ADigit) : text + ADigit;
    // An invalid mask matches nothing.
    if (!FMaskRe.isValid() || !FMaskRe.match(candidate).hasMatch())
        return;
    txtAmount->setText(candidate);
    FReplaceAll = false;
}

void TFamNumPanel::btnDPointClick()
{
    if (FCodeMode)
        return;
    const QString text = txtAmount->text();
    if (!text.isEmpty() && !text.contains(QLatin1Char('.')))
        txtAmount->setText(text + QLatin1Char('.'));
}

void TFamNumPanel::btnBackspaceClick()
{
    if (FCodeMode) {
        FCode.chop(1);
        txtAmount->setText(QString(FCode.size(), QChar(0x25CF)));
        return;
    }
    QString text = txtAmount->text();
    if (text.isEmpty())
        return;
    text.chop(1);
    txtAmount->setText(text);
}

void TFamNumPanel::btnOKClick()
{
    if (FCodeMode) {
        if (!FCode.isEmpty())
            DoClose(true, Currency());
        return;
    }
    const auto v = Currency::parse(txtAmount->text());
    if (!v)
        return;
    FNum = *v;
    if (FNum > Currency())
        DoClose(true, FNum);
}

void TFamNumPanel::btnCloseClick()
{
    DoClose(false, Currency());
}

void TFamNumPanel::DoClose(bool AConfirmed, Currency ANum)
{
    if (FOnClose.Assigned())
        ReleaseThen([cb = FOnClose, AConfirmed, ANum] { cb(AConfirmed, ANum); });
}

void TFamNumPanel::SetKey(int Key, QChar KeyChar, Qt::KeyboardModifiers)
{
    // The character is tested before the key code. Backspace and Enter carry characters that are
    // neither a digit nor a point, so they fall through to the tests on Key; other keys do
    // nothing.
    if (KeyChar >= QLatin1Char('0') && KeyChar <= QLatin1Char('9')) {
        btnNumClick(KeyChar);
        return;
    }
    if (KeyChar == QLatin1Char('.')) {
        btnDPointClick();
        return;
    }
    if (Key == 8 || Key == Qt::Key_Backspace)
        btnBackspaceClick();
    else if (Key == 13 || Key == Qt::Key_Return || Key == Qt::Key_Enter)
        btnOKClick();
}

// The panel does not take the focus by itself (the window's key buffer keeps
// the scanner); when a caller gives it the focus, its keys type here.
void TFamNumPanel::keyPressEvent(QKeyEvent *e)
{
    const QString t = e->text();
    // Keys without exactly one character of text, such as the arrows, pass a null QChar and are
    // judged by their code alone.
    SetKey(e->key(), t.size() == 1 ? t.at(0) : QChar(), e->modifiers());
    // Accepted even when the key did nothing, so it does not travel on to the parent window.
    e->accept();
}

void TFamNumPanel::resizeEvent(QResizeEvent *)
{
    // Centred, and cut down when the window is smaller: in a 1000 x 500 frame the panel is 398 x
    // 500 at (301, 0).
    const int w = qMin(PanelWidth, width()), h = qMin(PanelHeight, height());
    rtgNumPanel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}
