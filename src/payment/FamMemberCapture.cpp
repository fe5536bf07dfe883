/*
 * Shows a centred box over a dimmed background, with a title, a drawn scanner picture and a hint,
 * and turns the first input or a tap on the close button into one answer. InputMonitor and the
 * close button both end in Finish, which takes the stored callback out and hands it with the text
 * to ReleaseThen. Released() is the guard that keeps a later call from answering again. The two
 * subclasses at the end supply only their wording.
 */
#include "payment/FamMemberCapture.h"

#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int BoxW = 460;
constexpr int BoxH = 420;

// The scanner window with a code held to it.
class ScanPicture : public QWidget {
public:
    explicit ScanPicture(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("imgScan"));
        setFixedSize(180, 160);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF code(45, 10, 90, 90);
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3));
        p.setBrush(Qt::white);
        p.drawRoundedRect(code, 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x33, 0x33));
        // A fixed pattern that encodes nothing: a cell stays blank when r * 7 + c * 3 divides by
        // 4, so (0,0) and (1,3) are blank and (1,1) is drawn. The last cell ends 12 + 4 * 13.5 +
        // 10 = 76 into the 90 wide card.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                if ((r * 7 + c * 3) % 4 != 0)
                    p.drawRect(QRectF(code.left() + 12 + c * 13.5, code.top() + 12 + r * 13.5, 10, 10));
        p.setBrush(QColor(0xFF, 0x71, 0x40));
        p.drawRoundedRect(QRectF(20, 118, 140, 30), 8, 8);
        // The translucent strip fills y 104 to 118 and so meets the top edge of the scanner body.
        p.setBrush(QColor(0xFF, 0x71, 0x40, 0x50));
        p.drawRect(QRectF(40, 104, 100, 14));
    }
};

} // namespace

TFamMemberCapture::TFamMemberCapture(const QString &ATitle, const QString &AHint, QWidget *AOwner)
    : TFamModal(AOwner)
{
    // rtgBG and layForm are not set yet, and resizeEvent uses both. This order works while the
    // dialog is hidden, because Qt then holds the resize event back until it is shown.
    resize(BoxW + 80, BoxH + 80);
    rtgBG = new TStyleRectangle(QStringLiteral("rtgCaptureBG"), this);
    rtgBG->setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgBG->setDesignFill(QColor(0, 0, 0, 0x80));
    layForm = new TStyleRectangle(QStringLiteral("layCaptureForm"), this);
    layForm->setDesignFill(Qt::white);
    layForm->setRadius(8);
    layForm->resize(BoxW, BoxH);

    auto *col = new QVBoxLayout(layForm);
    // No margin at the top and right, so the close button sits in the corner of the box.
    col->setContentsMargins(24, 0, 0, 32);
    col->setSpacing(16);
    auto *top = new QHBoxLayout();
    txtTitle = new QLabel(ATitle, layForm);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    QFont tf = txtTitle->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    txtTitle->setFont(tf);
    top->addWidget(txtTitle, 1);
    auto *btnClose = new TTapButton(QStringLiteral("btnClose"), QString(), layForm);
    SetStyleLookup(btnClose, QStringLiteral("Style_Close"));
    btnClose->setFixedSize(60, 57);
    // To the opener this looks the same as an empty scan.
    connect(btnClose, &TTapButton::tapped, this, [this] { Finish(QString()); });
    top->addWidget(btnClose);
    col->addLayout(top);

    col->addStretch(1);
    col->addWidget(new ScanPicture(layForm), 0, Qt::AlignHCenter);
    txtHint = new QLabel(AHint, layForm);
    txtHint->setObjectName(QStringLiteral("txtHint"));
    txtHint->setAlignment(Qt::AlignCenter);
    txtHint->setWordWrap(true);
    QFont hf = txtHint->font();
    hf.setPixelSize(18);
    txtHint->setFont(hf);
    txtHint->setStyleSheet(QStringLiteral("color: #666666;"));
    col->addWidget(txtHint);
    col->addStretch(1);
}

void TFamMemberCapture::InputMonitor(const QString &AInput, bool &AHandle)
{
    // Set whatever Finish does next, so input that comes after the answer is claimed as well.
    AHandle = true;
    Finish(AInput);
}

void TFamMemberCapture::Finish(const QString &AText)
{
    // Released first: a second input arriving before the deferred delete finds
    // the dialog already answered and is swallowed without a second answer.
    if (Released())
        return;
    // The lambda holds its own copies of the callback and the text and does not capture this, so
    // it needs nothing from the dialog when it runs.
    TCaptureClose onClose = std::move(FOnClose);
    FOnClose = nullptr;
    ReleaseThen([onClose, AText] {
        if (onClose)
            onClose(AText);
    });
}

QString TFamMemberCapture::Title() const
{
    return txtTitle->text();
}

QString TFamMemberCapture::Hint() const
{
    return txtHint->text();
}

void TFamMemberCapture::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    rtgBG->setGeometry(rect());
    // At the starting width of 540 the box sits at (540 - 460) / 2 = 40.
    layForm->move((width() - layForm->width()) / 2, (height() - layForm->height()) / 2);
}

TFamMemberGetNumber::TFamMemberGetNumber(QWidget *AOwner)
    : TFamMemberCapture(QStringLiteral("请刷会员卡"), QStringLiteral("请将会员卡、会员卡二维码放到扫描区"),
                        AOwner)
{
}

TFamMemberGetPayCode::TFamMemberGetPayCode(QWidget *AOwner)
    : TFamMemberCapture(QStringLiteral("请出示付款码"), QStringLiteral("打开微信/支付宝将付款码对准扫描区"),
                        AOwner)
{
}
