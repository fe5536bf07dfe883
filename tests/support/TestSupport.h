#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

// Shared test helpers. Every test binary's main() creates a QApplication on
// the offscreen platform, so the test thread is the UI thread.
namespace testsupport {

// Runs the event loop until `done` holds or `timeoutMs` passes; gives `done()`.
// The deadline is generous on purpose: it only matters when the test fails,
// and sanitizer builds on a loaded machine are many times slower.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 30000);
// Waits, without running the event loop, until `done` holds or `timeoutMs`
// passes; gives `done()`. For waiting while the UI thread must stay busy.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 30000);
// Runs the event loop until everything posted to the application before the
// call has been delivered (a marker posted last has run).
void drainPostedEvents();
// Runs the event loop for about `ms` milliseconds. Only for showing that
// something does NOT happen; never to wait for something that should.
void pumpFor(int ms);

// A fresh data root for one test: QmrPaths points at it while the object lives.
class ScopedDataRoot {
public:
    ScopedDataRoot();
    ~ScopedDataRoot();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// How much more memory this process held at its peak since the object was
// made than it held then, in kibibytes: the kernel's high-water mark is reset
// when the object is made and read by growthKb(), -1 when it cannot be.
// Memory freed before and reused counts for nothing, so the figure is never
// more than what the code under test took. The sanitizers keep memory of
// their own (AddressSanitizer its quarantine of freed blocks): tests skip their
// limits under them.
class PeakMemory {
public:
    PeakMemory();
    long growthKb() const;

private:
    long m_startKb = -1;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
