/*
 * Helpers for waiting, temporary data, files and memory use. pumpUntil and pumpFor run the calling
 * thread's Qt events while they wait, whereas spinUntil only sleeps; drainPostedEvents is built on
 * pumpUntil. A data root or file that cannot be set up throws, but an unreadable file reads as
 * empty.
 */
#include "TestSupport.h"

#include "foundation/Paths.h"
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <memory>
#include <stdexcept>

namespace testsupport {

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The condition gets a last look, as it may have come true since the loop tested it.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// For conditions that another thread fulfils: events queued for the calling thread are not
// delivered here, so waiting for one of them runs into the timeout.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QThread::msleep(1);
    }
    return true;
}

void drainPostedEvents()
{
    // A thread's posted events of one priority are delivered in the order
    // they were posted, whatever their receiver.
    auto marker = std::make_shared<std::atomic<bool>>(false);
    // Once the marker has run, whatever was posted before it has run too. The flag is shared
    // because the marker may still be queued when the wait gives up and this function has thrown.
    UiThread::post([marker] { marker->store(true); });
    if (!pumpUntil([&] { return marker->load(); }))
        throw std::runtime_error("the UI thread's posted events were not delivered");
}

void pumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

ScopedDataRoot::ScopedDataRoot()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary data root");
    QmrPaths::setDataRoot(m_dir.path());
}

// Does not bring back the root set before, so two of these must not be nested.
ScopedDataRoot::~ScopedDataRoot()
{
    QmrPaths::setDataRoot(QString());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

namespace {
// A "Name:   123 kB" line of /proc/self/status, -1 when missing.
long statusKb(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    // For "VmHWM:   1234 kB" the part after the key is trimmed to "1234 kB", and its first word
    // gives 1234.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
} // namespace

PeakMemory::PeakMemory()
{
    // Freed memory handed back first: reused, it would hide what the code takes.
    ::malloc_trim(0);
    // Writing 5 sets the kernel's peak value, VmHWM, back to the present use. Without that, an
    // earlier peak would count as growth.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly) && reset.write("5") == 1)
        m_startKb = statusKb("VmRSS");
}

// A start of 50000 and a peak of 62000 give 12000. The result is -1 when either value is unknown,
// so callers must tell that from no growth.
long PeakMemory::growthKb() const
{
    const long peak = statusKb("VmHWM");
    return m_startKb < 0 || peak < 0 ? -1 : std::max(0L, peak - m_startKb);
}

} // namespace testsupport
