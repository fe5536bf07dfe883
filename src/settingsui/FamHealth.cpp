/*
 * Shows a text snapshot of the client's health in a modal box and renews it each second. The
 * constructor builds the box, starts the timer and fills the label once; after that the timer
 * drives Refresh, and releasing the mouse closes the dialog.
 */
#include "settingsui/FamHealth.h"

#include "foundation/Health.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *HealthStyle = R"(
#layHealth { background: #2B2B2B; border-radius: 8px; }
#labHealth { color: #FFFFFF; font-size: 16px; }
#labHealthTitle { color: #FF7140; font-size: 20px; }
)";

} // namespace

TFamHealth::TFamHealth(QWidget *AOwner) : TFamModal(AOwner)
{
    setObjectName(QStringLiteral("FamHealth"));
    setStyleSheet(QString::fromLatin1(HealthStyle));
    auto *outer = new QVBoxLayout(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("layHealth"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setMinimumWidth(560);
    outer->addWidget(box, 0, Qt::AlignCenter);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(QStringLiteral("运行状态"), box);
    title->setObjectName(QStringLiteral("labHealthTitle"));
    col->addWidget(title);
    labHealth = new QLabel(box);
    labHealth->setObjectName(QStringLiteral("labHealth"));
    // Keeps characters such as "<" in the figures from being read as markup.
    labHealth->setTextFormat(Qt::PlainText);
    labHealth->setWordWrap(true);
    col->addWidget(labHealth);
    tmrRefresh = new QTimer(this);
    tmrRefresh->setInterval(1000);
    connect(tmrRefresh, &QTimer::timeout, this, &TFamHealth::Refresh);
    tmrRefresh->start();
    // Without this first call the box would stay blank until the timer fires after a second.
    Refresh();
}

void TFamHealth::Refresh()
{
    // Without restarting the frame count: status.json's figures stay whole.
    labHealth->setText(Health::RenderText(Health::Snapshot(false)));
}

QString TFamHealth::Text() const
{
    return labHealth->text();
}

// The labels leave mouse events unhandled, so a tap on the box reaches this handler too. Closing
// needs no follow-up step, hence the empty function.
void TFamHealth::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    ReleaseThen([] {});
}
