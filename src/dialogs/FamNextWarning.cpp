/*
 * Puts a click-through countdown over a parent widget and takes it away again without any input.
 * View creates the single instance, records it in a static QPointer and makes it filter the
 * parent's events, so it follows every resize. From then on the repeating timer drives it: each
 * tick compares UiClock with the creation time and rewrites the seconds, until the time is up and
 * the notice schedules its own deletion.
 */
#include "dialogs/FamNextWarning.h"

#include "ui/AppStyle.h"
#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"
#include "ui/UiClock.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int BoxWidth = 647;
constexpr int BoxHeight = 553;

// Reads null once the notice is destroyed, also when its parent deletes it as a child.
QPointer<TFamNextWarning> &showing()
{
    static QPointer<TFamNextWarning> s;
    return s;
}
} // namespace

TFamNextWarning::TFamNextWarning() : QWidget(nullptr), FSWStart(UiClock::nowMs())
{
    resize(833, 723);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgNextBG = new TStyleRectangle(QStringLiteral("rtgNextBG"), this);
    rtgNextForm = new TStyleRectangle(QStringLiteral("rtgNextForm"), this);

    auto *col = new QVBoxLayout(rtgNextForm);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(24);
    col->addStretch(1);
    auto *picture = new QLabel(rtgNextForm);
    picture->setObjectName(QStringLiteral("imgNextTray"));
    picture->setPixmap(AppStyle::Picture(QStringLiteral("tray")));
    picture->setAlignment(Qt::AlignCenter);
    col->addWidget(picture);
    auto *caption = new TStyleText(QStringLiteral("txtNextCaption"), rtgNextForm);
    caption->setText(QStringLiteral("请放餐盘"));
    caption->setAlignment(Qt::AlignCenter);
    col->addWidget(caption);
    txtTime = new TStyleText(QStringLiteral("txtTime"), rtgNextForm);
    txtTime->setAlignment(Qt::AlignCenter);
    col->addWidget(txtTime);
    col->addStretch(1);

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(TickMs);
    connect(tmrClose, &QTimer::timeout, this, [this] { tmrCloseTimer(); });
    tmrClose->start();
}

TFamNextWarning::~TFamNextWarning()
{
    // The QPointer would clear itself only in the base class destructor; this makes Showing()
    // false as soon as destruction starts.
    if (showing() == this)
        showing() = nullptr;
}

TFamNextWarning *TFamNextWarning::View(QWidget *AParent)
{
    // While a notice is up, AParent is ignored: the notice stays where it is and its countdown is
    // not restarted.
    if (showing() || !AParent)
        return showing();
    auto *w = new TFamNextWarning();
    showing() = w;
    w->setParent(AParent);
    AParent->installEventFilter(w);
    w->setGeometry(AParent->rect());
    w->raise();
    w->show();
    return w;
}

bool TFamNextWarning::Showing()
{
    return !showing().isNull();
}

TFamNextWarning *TFamNextWarning::Current()
{
    return showing();
}

QString TFamNextWarning::TimeText() const
{
    return txtTime->text();
}

void TFamNextWarning::tmrCloseTimer()
{
    // Whole seconds, rounded down: 900 ms after creation 2100 ms remain and the label reads "2 S";
    // in the last second it reads "0 S".
    const qint64 remaining = ShowMs - (UiClock::nowMs() - FSWStart);
    if (remaining > 0) {
        txtTime->setText(QStringLiteral("%1 S").arg(remaining / 1000));
        return;
    }
    if (m_closing)
        return;
    // The delete waits for the event loop, and the flag keeps a further tick from asking for it
    // twice.
    m_closing = true;
    tmrClose->stop();
    deleteLater();
}

bool TFamNextWarning::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, e);
}

void TFamNextWarning::resizeEvent(QResizeEvent *)
{
    rtgNextBG->setGeometry(rect());
    const int w = qMin(BoxWidth, width()), h = qMin(BoxHeight, height());
    rtgNextForm->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}
