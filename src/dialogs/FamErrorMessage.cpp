#include "dialogs/FamErrorMessage.h"

#include "foundation/QmrError.h"
#include "ui/MainForm.h"
#include "ui/StyleRectangle.h"
#include "ui/ToolButton.h"
#include "ui/UiClock.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int BoxWidth = 462;
constexpr int BoxHeight = 327;

// The red disc with a white diagonal cross at the top of the box.
class ErrorMark : public QWidget {
public:
    explicit ErrorMark(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("crcErrorMSGIcon"));
        setFixedSize(70, 70);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x62, 0x59));
        p.drawEllipse(rect());
        QPen pen(Qt::white, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c + QPointF(-14, -14), c + QPointF(14, 14));
        p.drawLine(c + QPointF(14, -14), c + QPointF(-14, 14));
    }
};

} // namespace

TFamErrorMessage::TFamErrorMessage(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(624, 507);
    rtgErrorMSGBG = new TStyleRectangle(QStringLiteral("rtgErrorMSGBG"), this);
    rtgErrorMSGBG->setAttribute(Qt::WA_TransparentForMouseEvents);

    layErrorMSGForm = new TStyleRectangle(QStringLiteral("layErrorMSGForm"), this);
    auto *glow = new QGraphicsDropShadowEffect(layErrorMSGForm);
    glow->setColor(QColor(0x58, 0x18, 0x1C, 0x66));
    glow->setBlurRadius(24);
    glow->setOffset(0, 0);
    layErrorMSGForm->setGraphicsEffect(glow);

    auto *col = new QVBoxLayout(layErrorMSGForm);
    col->setContentsMargins(16, 36, 16, 28);
    col->setSpacing(18);
    col->addWidget(new ErrorMark(layErrorMSGForm), 0, Qt::AlignHCenter);

    txtErrorMSG = new QLabel(layErrorMSGForm);
    txtErrorMSG->setObjectName(QStringLiteral("txtErrorMSG"));
    txtErrorMSG->setWordWrap(true);
    txtErrorMSG->setAlignment(Qt::AlignCenter);
    txtErrorMSG->setTextFormat(Qt::PlainText);
    col->addWidget(txtErrorMSG, 1);

    btnErrorMSGClose = new TToolButton(QStringLiteral("btnErrorMSGClose"), QString(),
                                       QStringLiteral("Style_Tool_1"), layErrorMSGForm);
    btnErrorMSGClose->setFixedSize(120, 48);
    col->addWidget(btnErrorMSGClose, 0, Qt::AlignHCenter);
    connect(btnErrorMSGClose, &TTapButton::tapped, this, [this] { btnErrorMSGCloseTap(); });

    tmrErrorAutoClose = new QTimer(this);
    tmrErrorAutoClose->setObjectName(QStringLiteral("tmrErrorAutoClose"));
    tmrErrorAutoClose->setInterval(TickMs);
    connect(tmrErrorAutoClose, &QTimer::timeout, this, [this] { tmrErrorAutoCloseTimer(); });
    layoutBox();
}

void TFamErrorMessage::Init(const QString &AErrorMessage)
{
    txtErrorMSG->setText(AErrorMessage);
    FErrorMSGAutoCloseAt = UiClock::nowMs() + AutoCloseMs;
    btnErrorMSGClose->setText(QString());
    tmrErrorAutoClose->start();
    layoutBox();
}

TFamErrorMessage *TFamErrorMessage::CreateModalShow(QWidget *AParent, const QString &AErrorMessage)
{
    QWidget *form = MainForm::Get();
    if (!form && AParent)
        form = AParent->window();
    if (!form) {
        qWarning() << "error box without a window:" << AErrorMessage;
        return nullptr;
    }
    auto *box = new TFamErrorMessage(form);
    box->ShowModal(form);
    box->Init(AErrorMessage);
    return box;
}

QString TFamErrorMessage::Message() const
{
    return txtErrorMSG->text();
}

void TFamErrorMessage::tmrErrorAutoCloseTimer()
{
    const qint64 now = UiClock::nowMs();
    const qint64 secondsLeft = now < FErrorMSGAutoCloseAt ? (FErrorMSGAutoCloseAt - now) / 1000 + 1 : 0;
    if (secondsLeft > 0) {
        btnErrorMSGClose->setText(QStringLiteral("确定 (%1)").arg(secondsLeft));
        return;
    }
    tmrErrorAutoClose->stop();
    Release();
}

void TFamErrorMessage::btnErrorMSGCloseTap()
{
    FErrorMSGAutoCloseAt = 0;
}

void TFamErrorMessage::resizeEvent(QResizeEvent *)
{
    layoutBox();
}

void TFamErrorMessage::layoutBox()
{
    rtgErrorMSGBG->setGeometry(rect());
    // A long message makes the box taller rather than running out of it.
    const int h = qMax(BoxHeight, layErrorMSGForm->layout()->totalHeightForWidth(BoxWidth));
    const int w = qMin(BoxWidth, width());
    layErrorMSGForm->setGeometry((width() - w) / 2, qMax(0, (height() - h) / 2), w, qMin(h, height()));
}

bool GuardedCall(QWidget *AParent, const std::function<void()> &AStep)
{
    try {
        AStep();
        return true;
    } catch (const std::exception &e) {
        TFamErrorMessage::CreateModalShow(AParent, errorText(e));
    } catch (...) {
        TFamErrorMessage::CreateModalShow(AParent, QStringLiteral("未知错误"));
    }
    return false;
}
