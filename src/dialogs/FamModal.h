#pragma once

#include "foundation/InputMonitor.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// The base of every dialog: a frame laid over a window (a child widget that
// covers it and follows its size), not a window of its own. While it is
// parented to a window it is in that window's list of open dialogs, so the
// window can ask HasModal() before acting on its own. It takes the scanner
// input while it exists (its InputMonitor is registered with the input
// monitor list on creation and removed on destruction), and it frees itself
// (Release, a deferred delete) when it closes; nothing else closes it. When
// its owner goes first the dialog leaves the screen at once and is freed the
// same deferred way, so a handler of the dialog that freed the owner (a close
// callback that ends the window) returns into a dialog that still exists.
class TFamModal : public QWidget {
    Q_OBJECT
public:
    // AOwner releases the dialog if the dialog is still there when the owner
    // goes; the dialog is not a child of its owner until it is shown.
    explicit TFamModal(QWidget *AOwner = nullptr);
    ~TFamModal() override;

    // Scanner and keyboard input while the dialog is open. The base takes
    // every input (AHandle := true) so nothing reaches the window beneath.
    virtual void InputMonitor(const QString &AInput, bool &AHandle);

    // Covers AForm, parents the frame to it (SetParent rules), makes it take
    // presses and brings it to the front.
    virtual void ShowModal(QWidget *AForm);

    // All parenting of a dialog goes through here. Raises "不能改变显示层级"
    // when the dialog already has another parent and "只能用于Form" when the
    // new parent is not a window; in both cases the parent is unchanged. A
    // null parent takes the dialog out of its window's list.
    void SetParent(QWidget *AParent);

    // Deferred free; the first call counts, later ones do nothing.
    void Release();
    // The one way a dialog closes with an answer: released first (it goes at
    // the next turn of the event loop, never inside the handler that closes
    // it), then AAnswer runs once, an error it raises going to the error box.
    // False, and AAnswer does not run, when the dialog was already released.
    bool ReleaseThen(const std::function<void()> &AAnswer);
    bool Released() const { return m_released; }
    QWidget *Owner() const { return m_owner; }
    // Whom a dialog's answer goes to when its opener names nobody: the owner
    // (the answer is dropped once the owner is gone), or the dialog itself
    // when it has none.
    const QObject *AnswerReceiver() const
    {
        return m_owner ? static_cast<const QObject *>(m_owner.data()) : this;
    }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void syncWindowList();
    void ownerGone();

    QPointer<QWidget> m_owner;
    QWidget *m_listedIn = nullptr; // the window whose list holds this dialog (used as a key only)
    QPointer<QWidget> m_followed;  // the window whose size the frame follows
    bool m_released = false;
    TMonitorRegistration m_input; // last: the dialog is complete when it starts taking input
};

// True while at least one dialog is parented to AForm.
bool HasModal(const QWidget *AForm);
// The dialogs open on AForm, oldest first.
QList<TFamModal *> ModalsOf(const QWidget *AForm);
