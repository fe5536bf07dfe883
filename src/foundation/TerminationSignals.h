#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a call of `close` on the UI thread, so a
// service manager's stop or Ctrl-C takes the program's normal close path
// (window closed, modules stopped in reverse order, logs closed). The signal
// handler only writes the signal's number into a pipe; a QSocketNotifier on
// the other end makes the call from the event loop. One instance at a time;
// the previous handlers come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> close, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (then the
    // signals keep their previous behaviour).
    bool installed() const { return m_installed; }

private:
    void readSignals();

    std::function<void(int)> m_close;
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
