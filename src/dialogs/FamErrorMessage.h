#pragma once

#include "dialogs/FamModal.h"

#include <functional>

class QLabel;
class QTimer;
class TStyleRectangle;
class TToolButton;

// The error box: how every screen shows an error of the user's own action.
// It closes itself 10 seconds after Init (its button counts the seconds down)
// or within 200 ms of a press on its button.
class TFamErrorMessage : public TFamModal {
    Q_OBJECT
public:
    static constexpr int AutoCloseMs = 10000;
    static constexpr int TickMs = 200;

    explicit TFamErrorMessage(QWidget *AOwner = nullptr);

    // Shows the message and arms the automatic close.
    void Init(const QString &AErrorMessage);

    // Opens a box on the application's main form (MainForm), whatever AParent
    // is: the box belongs to that window, so a dialog that shows an error and
    // then closes does not take the message with it. Without a registered main
    // form, AParent's window is used. Gives the box, or null when there is no
    // window to show it on.
    static TFamErrorMessage *CreateModalShow(QWidget *AParent, const QString &AErrorMessage);

    QString Message() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void tmrErrorAutoCloseTimer();
    void btnErrorMSGCloseTap();
    void layoutBox();

    qint64 FErrorMSGAutoCloseAt = 0; // UiClock milliseconds
    TStyleRectangle *rtgErrorMSGBG;
    TStyleRectangle *layErrorMSGForm;
    QLabel *txtErrorMSG;
    TToolButton *btnErrorMSGClose;
    QTimer *tmrErrorAutoClose;
};

// Runs a step inside an event handler: an exception it raises is shown in the
// error box (CreateModalShow with AParent) instead of leaving the handler.
// Gives false when it raised.
bool GuardedCall(QWidget *AParent, const std::function<void()> &AStep);
