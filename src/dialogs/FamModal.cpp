#include "dialogs/FamModal.h"

#include "dialogs/FamErrorMessage.h"
#include "foundation/InputMonitor.h"
#include "foundation/QmrError.h"

#include <QEvent>
#include <QHash>
#include <QMouseEvent>

namespace {

// Per window, the dialogs parented to it. UI thread only. A window without
// open dialogs has no entry, so a window's address reused later starts empty.
QHash<const QWidget *, QList<TFamModal *>> &windowLists()
{
    static QHash<const QWidget *, QList<TFamModal *>> lists;
    return lists;
}

void removeFromList(const QWidget *form, TFamModal *modal)
{
    auto &lists = windowLists();
    auto it = lists.find(form);
    if (it == lists.end())
        return;
    it->removeAll(modal);
    if (it->isEmpty())
        lists.erase(it);
}

} // namespace

TFamModal::TFamModal(QWidget *AOwner)
    : QWidget(nullptr), m_owner(AOwner),
      // Registered last, so an open dialog is asked before the window beneath
      // it (and before any dialog opened earlier).
      m_input(TMonitorEvent(this, &TFamModal::InputMonitor))
{
    // No name of its own: any number of dialogs of one class may be open at once.
    setObjectName(QString());
    setAttribute(Qt::WA_NoMousePropagation);
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, &TFamModal::ownerGone);
}

TFamModal::~TFamModal()
{
    if (m_listedIn)
        removeFromList(m_listedIn, this);
    m_listedIn = nullptr;
}

void TFamModal::ownerGone()
{
    // The owner may be going from inside one of this dialog's handlers, so the
    // dialog is never freed here. It leaves its window now (a child of the
    // owner would otherwise be freed with it) and goes once the stack unwinds.
    hide();
    if (parentWidget())
        SetParent(nullptr);
    Release();
}

void TFamModal::InputMonitor(const QString &, bool &AHandle)
{
    AHandle = true;
}

void TFamModal::ShowModal(QWidget *AForm)
{
    SetParent(AForm);
    if (!AForm)
        return;
    if (m_followed != AForm) {
        if (m_followed)
            m_followed->removeEventFilter(this);
        m_followed = AForm;
        AForm->installEventFilter(this);
    }
    setGeometry(AForm->rect());
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    raise();
    show();
}

void TFamModal::SetParent(QWidget *AParent)
{
    QWidget *current = parentWidget();
    if (AParent) {
        if (current && current != AParent)
            throw QmrError(QStringLiteral("不能改变显示层级"));
        if (!AParent->isWindow())
            throw QmrError(QStringLiteral("只能用于Form"));
    }
    if (AParent == current) {
        syncWindowList();
        return;
    }
    // QWidget::setParent hides the widget; ShowModal shows it again.
    QWidget::setParent(AParent);
    syncWindowList();
}

void TFamModal::Release()
{
    if (m_released)
        return;
    m_released = true;
    deleteLater();
}

bool TFamModal::ReleaseThen(const std::function<void()> &AAnswer)
{
    if (m_released)
        return false;
    Release();
    if (AAnswer)
        GuardedCall(this, AAnswer);
    return true;
}

void TFamModal::syncWindowList()
{
    QWidget *p = parentWidget();
    QWidget *target = p && p->isWindow() ? p : nullptr;
    if (target == m_listedIn)
        return;
    if (m_listedIn)
        removeFromList(m_listedIn, this);
    m_listedIn = target;
    if (target) {
        QList<TFamModal *> &list = windowLists()[target];
        if (!list.contains(this))
            list.append(this);
    }
    if (m_followed && m_followed != p) {
        m_followed->removeEventFilter(this);
        m_followed = nullptr;
    }
}

bool TFamModal::event(QEvent *e)
{
    // Parenting done behind SetParent's back (QWidget::setParent) still keeps the list right.
    if (e->type() == QEvent::ParentChange)
        syncWindowList();
    return QWidget::event(e);
}

bool TFamModal::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_followed && e->type() == QEvent::Resize)
        setGeometry(m_followed->rect());
    return QWidget::eventFilter(watched, e);
}

// The frame covers the window: presses that no control of the dialog takes
// stop here instead of reaching the window beneath.
void TFamModal::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void TFamModal::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void TFamModal::mouseDoubleClickEvent(QMouseEvent *e)
{
    e->accept();
}

bool HasModal(const QWidget *AForm)
{
    const auto &lists = windowLists();
    auto it = lists.constFind(AForm);
    return it != lists.constEnd() && !it->isEmpty();
}

QList<TFamModal *> ModalsOf(const QWidget *AForm)
{
    return windowLists().value(AForm);
}
