#pragma once

#include "foundation/GuardedEvent.h"

#include <QWidget>
#include <functional>

class QLabel;
class QTimer;
class TStyleRectangle;
class TTapButton;

// The refund screen's search keyboard: an input line with a clear button and
// a key to show or hide the digit keys. Typing searches once 500 ms have
// passed since the last key (the timer looks every 300 ms, so 500 to 800 ms
// after it); clearing the input searches at once.
class TFamScrapOrderKeyboard : public QWidget {
    Q_OBJECT
public:
    using TKeyboardSearchProc = TGuardedEvent<void(const QString &)>;
    using TKeyboardVisibleProc = TGuardedEvent<void(bool)>;

    static constexpr int QuietMs = 500;
    static constexpr int TickMs = 300;

    explicit TFamScrapOrderKeyboard(QWidget *AOwner = nullptr);

    void Init();
    float MinHeight() const;
    float MaxHeight() const;

    void SetOnKeyboardSearch(const QObject *AReceiver, TKeyboardSearchProc::Handler p)
    {
        FOnKeyboardSearch = {AReceiver, std::move(p)};
    }
    void SetOnKeyboardVisible(const QObject *AReceiver, TKeyboardVisibleProc::Handler p)
    {
        FOnKeyboardVisible = {AReceiver, std::move(p)};
    }

    QString Input() const;
    bool KeysShowing() const;
    bool FilterPending() const;
    // The timer's tick (public so that a test drives it on its own clock).
    void tmrDoFilterTimer();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void SetInput(const QString &AText);
    void InputChanged();
    void Search();
    void Collapse();
    void Expand();
    void btnKB_VisibleClick();
    void KeyClick(const QString &AKey);

    TKeyboardSearchProc FOnKeyboardSearch;
    TKeyboardVisibleProc FOnKeyboardVisible;
    quint64 FLaestInput = 0;
    float FCtrlSpace = 8;

    TStyleRectangle *Rectangle_Work;
    TStyleRectangle *Rectangle_Input;
    QLabel *txtKB_Input, *txtKB_Bg;
    QWidget *Layout_Text_Clear;
    TTapButton *btn_Text_Clear, *btnKB_Visible;
    QWidget *Layout_Num;
    QTimer *tmrDoFilter;
};
