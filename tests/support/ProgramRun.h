#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

// The project's programs (qmrctl, qmr-simulator) run as their own processes,
// the way an installer runs them. Started with posix_spawn rather than fork:
// ThreadSanitizer refuses a forked child of a multi-threaded test.
namespace testsupport {

struct ProgramRun {
    int exitCode = -1; // -1: killed, or did not end within the deadline
    QByteArray out;
    QByteArray err;
    QString outLine(int i = 0) const; // the i-th line of standard output, empty when missing
    QString errLine(int i = 0) const;
};

// A program of the build ("qmrctl"), by its path in the build's bin folder.
QString binaryPath(const QString &program);

// Runs argv[0] with the rest as its arguments to its end, `input` on its
// standard input; `env` ("NAME=value") is added to this process's environment.
// A program still running after `deadlineMs` is killed.
ProgramRun runProgram(const QStringList &argv, const QByteArray &input = {}, const QStringList &env = {},
                      int deadlineMs = 60000);

// qmrctl --home `home` args...
ProgramRun runQmrctl(const QString &home, const QStringList &args, const QByteArray &input = {});

// A program left running (a simulator) while a test talks to it.
class RunningProgram {
public:
    explicit RunningProgram(const QStringList &argv, const QStringList &env = {});
    ~RunningProgram(); // stops it when still running
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    bool started() const { return m_pid > 0; }
    // Reads its standard output until a line satisfies `match` (that line is
    // given) or the deadline passes or the output ends (empty string).
    QString waitForLine(const std::function<bool(const QString &)> &match, int deadlineMs = 30000);
    // Every line read so far.
    QStringList lines() const { return m_lines; }
    // SIGTERM, then the rest of its output and its exit code; a program still
    // running after `graceMs` is killed.
    int stop(int graceMs = 30000);
    // The last stop had to kill the program: it did not end on SIGTERM.
    bool killed() const { return m_killed; }

private:
    void readAvailable(int timeoutMs);
    pid_t m_pid = -1;
    int m_out = -1;
    QByteArray m_pending;
    QStringList m_lines;
    qsizetype m_seen = 0;
    int m_exitCode = -1;
    bool m_killed = false;
};

} // namespace testsupport
