#include "TestSupport.h"

#include "foundation/Paths.h"
#include "foundation/UiThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace testsupport {

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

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

ScopedDataRoot::~ScopedDataRoot() { QmrPaths::setDataRoot(QString()); }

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

} // namespace testsupport
