#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

// Shared test helpers. Every test binary's main() creates a QApplication on
// the offscreen platform, so the test thread is the UI thread.
namespace testsupport {

// Runs the event loop until `done` holds or `timeoutMs` passes; gives `done()`.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000);
// Runs the event loop for about `ms` milliseconds.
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
