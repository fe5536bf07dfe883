/*
 * Takes the cash received from an on-screen keypad and works out the change against the amount
 * due. Each key edits the text of edtCash, and its textChanged signal runs edtCashChange, which
 * refreshes the change shown. OK reads the text again and, when both amounts are valid, releases
 * the dialog and passes them to the submit handler; the close key releases it without calling that
 * handler. Init sets the amount due and has to come before typing.
 */
#include "dialogs/famCash.h"

#include "dialogs/NumKeypad.h"
#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"
#include "ui/ToolButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int BoxWidth = 564;
constexpr int BoxHeight = 500;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Both the live display and OK read the text through here, so they agree on what counts as a
// number. An unreadable text gives nullopt.
std::optional<Currency> readCash(const QString &text)
{
    return Currency::parse(text);
}
} // namespace

TfamCash::TfamCash(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(643, 614);
    rtgCashBG = new TStyleRectangle(QStringLiteral("rtgCashBG"), this);
    // The backdrop covers the whole dialog, so it lets mouse events pass through instead of taking
    // them.
    rtgCashBG->setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgCashForm = new TStyleRectangle(QStringLiteral("rtgCashForm"), this);

    auto *col = new QVBoxLayout(rtgCashForm);
    col->setContentsMargins(0, 0, 0, 24);
    col->setSpacing(0);

    auto *rtgTop = new TStyleRectangle(QStringLiteral("rtgTop"), rtgCashForm);
    rtgTop->setFixedHeight(57);
    auto *top = new QHBoxLayout(rtgTop);
    top->setContentsMargins(24, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("人民币"), rtgTop);
    title->setObjectName(QStringLiteral("txtCashTitle"));
    top->addWidget(title, 1);
    auto *layClose = new TTapButton(QStringLiteral("layClose"), QString(), rtgTop);
    SetStyleLookup(layClose, QStringLiteral("Style_Close"));
    layClose->setFixedSize(60, 57);
    top->addWidget(layClose);
    connect(layClose, &TTapButton::tapped, this, [this] { layCloseClick(); });
    col->addWidget(rtgTop);

    auto *body = new QHBoxLayout();
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);

    auto *amounts = new QGridLayout();
    amounts->setVerticalSpacing(14);
    amounts->setHorizontalSpacing(4);
    amounts->addWidget(caption(QStringLiteral("待付金额："), rtgCashForm), 0, 0);
    txtAM = new QLabel(rtgCashForm);
    txtAM->setObjectName(QStringLiteral("txtAM"));
    amounts->addWidget(txtAM, 1, 0);
    amounts->addWidget(caption(QStringLiteral("实收现金："), rtgCashForm), 2, 0);
    edtCash = new QLineEdit(rtgCashForm);
    edtCash->setObjectName(QStringLiteral("edtCash"));
    // The keypad is the only way in: no focus, so the scanner's keys stay with the window.
    edtCash->setReadOnly(true);
    edtCash->setFocusPolicy(Qt::NoFocus);
    edtCash->setFixedHeight(56);
    amounts->addWidget(edtCash, 3, 0);
    amounts->addWidget(caption(QStringLiteral("找零金额："), rtgCashForm), 4, 0);
    txtChange = new QLabel(QStringLiteral("0"), rtgCashForm);
    txtChange->setObjectName(QStringLiteral("txtChange"));
    amounts->addWidget(txtChange, 5, 0);
    amounts->setRowStretch(6, 1);
    body->addLayout(amounts, 1);

    auto *keys = new TNumKeypad({QStringLiteral("btnDot"), QSize(73, 60), QSize(34, 26), 8, 8}, rtgCashForm);
    connect(keys, &TNumKeypad::digitTapped, this, [this](QChar d) { btnNumClick(d); });
    connect(keys, &TNumKeypad::pointTapped, this, [this] { btnDotClick(); });
    connect(keys, &TNumKeypad::backspaceTapped, this, [this] { btnBackspaceClick(); });
    auto *keyCol = new QVBoxLayout();
    keyCol->addWidget(keys);
    keyCol->addStretch(1);
    body->addLayout(keyCol);
    col->addLayout(body, 1);

    btnOK = new TToolButton(QStringLiteral("btnOK"), QStringLiteral("确定"), QStringLiteral("Style_Tool_1"),
                            rtgCashForm);
    // 564 - 48 = 516, which leaves 24 on each side of the centred button, in line with the body's
    // margins.
    btnOK->setFixedSize(BoxWidth - 48, 64);
    col->addWidget(btnOK, 0, Qt::AlignHCenter);
    connect(btnOK, &TTapButton::tapped, this, [this] { btnOKClick(); });

    // One connection covers digits, point, backspace and the clear() in Init, so the key handlers
    // need not update the change themselves.
    connect(edtCash, &QLineEdit::textChanged, this, [this] { edtCashChange(); });
}

void TfamCash::Init(Currency AAM)
{
    FAM = AAM;
    txtAM->setText(FAM.toString(2));
    // Clearing a text that was not empty fires textChanged and so runs edtCashChange. The change
    // is therefore reset after this line; done before it, the reset could be overwritten.
    edtCash->clear();
    FAM_Change = Currency();
    txtChange->setText(QStringLiteral("0"));
}

void TfamCash::btnNumClick(QChar ADigit)
{
    // Nothing is checked while typing; edtCashChange and btnOKClick decide whether the text can be
    // read.
    edtCash->setText(edtCash->text() + ADigit);
}

void TfamCash::btnDotClick()
{
    // Also a second point: the text is then unreadable until one is taken back.
    edtCash->setText(edtCash->text() + QLatin1Char('.'));
}

void TfamCash::btnBackspaceClick()
{
    QString t = edtCash->text();
    if (t.isEmpty())
        return;
    t.chop(1);
    edtCash->setText(t);
}

// Change is cash minus the amount due: 50 against 35.5 gives 14.5, and 20 gives -15.5. An
// unreadable text or a difference outside the currency range shows "-", and FAM_Change then keeps
// its last value.
void TfamCash::edtCashChange()
{
    const auto cash = readCash(edtCash->text());
    const auto change = cash ? cash->checkedSub(FAM) : std::nullopt;
    if (!change) {
        txtChange->setText(QStringLiteral("-"));
        return;
    }
    FAM_Change = *change;
    txtChange->setText(FAM_Change.toString(2));
}

void TfamCash::btnOKClick()
{
    // With no handler set or nothing typed, OK does nothing and the dialog stays open.
    if (!FOnSubmit.Assigned() || edtCash->text().isEmpty())
        return;
    // Worked out afresh from the text, because FAM_Change may still belong to an earlier, readable
    // text.
    const auto cash = readCash(edtCash->text());
    const auto change = cash ? cash->checkedSub(FAM) : std::nullopt;
    if (!change)
        return;
    // Once the dialog has been released, a further tap on OK must not submit the same cash again.
    if (Released())
        return;
    FAM_Change = *change;
    // The handler and both amounts are copied into the closure, so it does not read the dialog's
    // members when it runs.
    ReleaseThen([cb = FOnSubmit, cash = *cash, change = *change] { cb(cash, change); });
}

void TfamCash::layCloseClick()
{
    Release();
}

void TfamCash::resizeEvent(QResizeEvent *)
{
    rtgCashBG->setGeometry(rect());
    // The form shrinks with a dialog smaller than 564 x 500 and is centred otherwise: at 643 x 614
    // it starts at x = 39, y = 57.
    const int w = qMin(BoxWidth, width()), h = qMin(BoxHeight, height());
    rtgCashForm->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}
