/*
 * Runs programs as child processes and collects what they print through pipes. runProgram takes
 * one to its end: it hands over the input, reads both outputs until they close or the deadline
 * passes, then reaps the child. RunningProgram keeps one alive and cuts its output into lines
 * whenever waitForLine or stop reads. Both start the child through spawn and take the closing of
 * its output as the sign that it is ending.
 */
#include "ProgramRun.h"

#include <QDeadlineTimer>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {

namespace {

// The null-terminated pointer array that posix_spawn takes for arguments and environment. The
// pointers lead into `words`, so the object must live until the call returns.
struct CStrings {
    std::vector<std::string> words;
    std::vector<char *> pointers;
    explicit CStrings(const QStringList &list)
    {
        for (const QString &w : list)
            words.push_back(w.toStdString());
        // A second loop, because a growing vector moves its strings, and the text of short ones
        // moves with them. Pointers taken in the first loop could dangle.
        for (std::string &w : words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    char **get() { return pointers.data(); }
};

QStringList environmentWith(const QStringList &extra)
{
    QStringList env;
    for (char **e = environ; *e; ++e)
        env << QString::fromLocal8Bit(*e);
    for (const QString &add : extra) {
        // The name keeps its '=', so replacing "PATH=" leaves a variable like "PATHS=" alone. Each
        // entry therefore needs an '='. The old value is removed first, or the child would get the
        // name twice.
        const QString name = add.left(add.indexOf(QLatin1Char('=')) + 1);
        env.removeIf([&](const QString &e) { return e.startsWith(name); });
        env << add;
    }
    return env;
}

QString lineOf(const QByteArray &bytes, int i)
{
    const QList<QByteArray> lines = bytes.split('\n');
    return i < lines.size() ? QString::fromUtf8(lines[i]) : QString();
}

// Spawns argv with stdin, stdout and stderr on the given descriptors (-1 leaves it).
pid_t spawn(const QStringList &argv, const QStringList &env, int in, int out, int err)
{
    CStrings args(argv);
    CStrings envp(environmentWith(env));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open in the new program, while the pipe ends opened with
    // O_CLOEXEC close on exec. The child is left with no spare ends.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    // No search through PATH: argv[0] has to be a path. Errors come back as the return value, not
    // in errno.
    const int rc = posix_spawn(&pid, args.get()[0], &actions, nullptr, args.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

QString ProgramRun::outLine(int i) const
{
    return lineOf(out, i);
}
QString ProgramRun::errLine(int i) const
{
    return lineOf(err, i);
}

QString binaryPath(const QString &program)
{
    return QStringLiteral(QMR_BIN_DIR "/") + program;
}

ProgramRun runProgram(const QStringList &argv, const QByteArray &input, const QStringList &env,
                      int deadlineMs)
{
    ProgramRun r;
    int in[2], out[2], err[2];
    // Without O_CLOEXEC the child would inherit the writing end of its own input and never see
    // that input end.
    if (pipe2(in, O_CLOEXEC) != 0)
        return r;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return r;
    }
    const pid_t pid = spawn(argv, env, in[0], out[1], err[1]);
    // The child's ends must be closed here too. A writing end still open in this process would
    // keep the reads below from ever reaching the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small inputs fit the pipe; the program reads them when it wants to.
    if (pid > 0 && !input.isEmpty()) [[maybe_unused]]
        auto n = write(in[1], input.constData(), size_t(input.size()));
    close(in[1]);
    if (pid > 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        QByteArray *sinks[2] = {&r.out, &r.err};
        // Counts the streams that have not ended. Both are read in turn, since a program blocked
        // on a full error pipe would never finish its output.
        int open = 2;
        QDeadlineTimer deadline(deadlineMs);
        while (open > 0 && !deadline.hasExpired() && poll(fds, 2, int(deadline.remainingTime())) > 0) {
            for (int i = 0; i < 2; ++i) {
                // A closed pipe may report POLLHUP alone; the read then returns 0 and ends the
                // stream.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, n);
                } else {
                    // poll skips negative descriptors. The pipe itself is closed at the end
                    // through `out` and `err`.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        // The deadline passed or poll failed. The kill keeps waitpid from waiting for a program
        // that goes on running, and the exit code stays -1.
        if (open > 0)
            kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (open == 0)
            r.exitCode = exitCodeOf(status);
    }
    close(out[0]);
    close(err[0]);
    return r;
}

ProgramRun runQmrctl(const QString &home, const QStringList &args, const QByteArray &input)
{
    return runProgram(
        QStringList{binaryPath(QStringLiteral("qmrctl")), QStringLiteral("--home"), home} + args, input);
}

RunningProgram::RunningProgram(const QStringList &argv, const QStringList &env)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    // Only standard output is piped; input and errors stay those of the test.
    m_pid = spawn(argv, env, -1, out[1], -1);
    close(out[1]);
    m_out = out[0];
}

RunningProgram::~RunningProgram()
{
    stop();
}

// Does at most one read per call, so callers loop. Bytes after the last newline wait in m_pending:
// "ab\ncd" yields the line "ab" and keeps "cd" for the next read.
void RunningProgram::readAvailable(int timeoutMs)
{
    if (m_out < 0)
        return;
    pollfd fd{m_out, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return;
    char buf[4096];
    const ssize_t n = read(m_out, buf, sizeof buf);
    if (n <= 0) {
        close(m_out);
        m_out = -1;
        return;
    }
    m_pending.append(buf, n);
    for (qsizetype nl = m_pending.indexOf('\n'); nl >= 0; nl = m_pending.indexOf('\n')) {
        m_lines << QString::fromUtf8(m_pending.left(nl));
        m_pending.remove(0, nl + 1);
    }
}

QString RunningProgram::waitForLine(const std::function<bool(const QString &)> &match, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    for (;;) {
        // m_seen lives on between calls, so a line is offered once, whether it matched or not.
        // Lines already read are tried before the deadline is looked at.
        for (; m_seen < m_lines.size(); ++m_seen)
            if (match(m_lines[m_seen]))
                return m_lines[m_seen++];
        if (m_out < 0 || deadline.hasExpired())
            return {};
        // At least 1 ms, as poll takes a negative time as no limit.
        readAvailable(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

int RunningProgram::stop(int graceMs)
{
    if (m_pid <= 0)
        return m_exitCode;
    kill(m_pid, SIGTERM);
    QDeadlineTimer deadline(graceMs);
    // Reading on lets a program that is blocked on a full pipe write its last lines and exit.
    while (m_out >= 0 && !deadline.hasExpired())
        readAvailable(int(std::max<qint64>(1, deadline.remainingTime())));
    m_killed = false;
    if (m_out >= 0) {
        m_killed = true;
        kill(m_pid, SIGKILL);
        close(m_out);
        m_out = -1;
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Once reaped, the process number may go to another process. Clearing it makes a second stop,
    // such as the destructor's, return the stored code without sending a signal.
    m_pid = -1;
    m_exitCode = exitCodeOf(status);
    return m_exitCode;
}

} // namespace testsupport
