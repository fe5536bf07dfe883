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

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
