#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class TStyleRectangle;
class TStyleText;

// The "place the next tray" notice of a multi-tray bill: shown over a part of
// the window for about 3 seconds, counting down, and never in the way of
// input (neither it nor its backdrop takes presses). Not a dialog: it is in
// no window's list and takes no scanner input. At most one shows at a time.
class TFamNextWarning : public QWidget {
    Q_OBJECT
public:
    static constexpr int ShowMs = 3000;
    static constexpr int TickMs = 300;

    // Shows a notice over AParent unless one is showing; gives the one showing.
    static TFamNextWarning *View(QWidget *AParent);
    static bool Showing();
    static TFamNextWarning *Current();

    ~TFamNextWarning() override;
    QString TimeText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    TFamNextWarning();
    void tmrCloseTimer();

    qint64 FSWStart; // UiClock milliseconds when created
    bool m_closing = false;
    TStyleRectangle *rtgNextBG;
    TStyleRectangle *rtgNextForm;
    TStyleText *txtTime;
    QTimer *tmrClose;
};
