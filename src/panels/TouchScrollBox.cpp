/*
 * Builds a frameless scroll area around a content widget and enables touch scrolling on its
 * viewport.
 */
#include "panels/TouchScrollBox.h"

#include <QScrollArea>
#include <QScroller>

QScrollArea *NewTouchScrollBox(QWidget *owner, QWidget *content, bool widgetResizable)
{
    auto *slb = new QScrollArea(owner);
    slb->setObjectName(QStringLiteral("slb"));
    slb->setFrameShape(QFrame::NoFrame);
    slb->setWidgetResizable(widgetResizable);
    slb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slb->viewport()->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("slbContent"));
    content->setAutoFillBackground(false);
    // The scroll area takes ownership of `content` here and deletes it together with itself.
    slb->setWidget(content);
    QScroller::grabGesture(slb->viewport(), QScroller::TouchGesture);
    return slb;
}
