/*
 * Carries a termination signal from the handler to the event loop through a pipe, so that an
 * ordinary callback can act on it. The constructor opens the pipe before it installs the handlers,
 * and the destructor restores the old handlers before it closes the pipe. This state is file-wide
 * because a signal handler is given no object to work on.
 */
#include "foundation/TerminationSignals.h"

#include "foundation/QmrError.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Written by the signal handler, which may touch nothing else.
std::atomic<int> g_writeFd{-1}; // lock-free, so safe in a signal handler
int g_readFd = -1;
struct sigaction g_oldInt {
}, g_oldTerm{};

void onSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a pending close; losing this byte is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> close, QObject *parent)
    : QObject(parent), m_close(std::move(close))
{
    if (g_writeFd >= 0)
        return; // one at a time
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the loop in
    // readSignals ends when the empty pipe returns an error instead of waiting.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &g_oldInt) != 0 || ::sigaction(SIGTERM, &action, &g_oldTerm) != 0) {
        ::sigaction(SIGINT, &g_oldInt, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        g_readFd = -1;
        g_writeFd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    // The notifier goes before its descriptor is closed, so it does not watch a closed or reused
    // number.
    delete m_notifier;
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    // Signals waiting together make one call, with the last of them: bytes 2 and 15 give 15.
    while ((n = ::read(g_readFd, bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last && m_close) {
        try {
            m_close(last);
        } catch (...) {
            // Nothing may leave an event handler.
            qWarning("signal %d: closing failed: %s", last, qUtf8Printable(currentErrorText()));
        }
    }
}
