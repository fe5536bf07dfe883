#pragma once

#include <QString>

// One running client per machine: an exclusive flock on a lock file. The
// kernel drops the lock when the process dies, so a crash never blocks the
// next start, and the file is opened read-only so any user's instance can
// take it whoever created it.
class SingleInstance {
public:
    // Gives true when this process now holds the lock on `lockFile`.
    bool Acquire(const QString &lockFile);
    void Release();
    ~SingleInstance() { Release(); }

    // The error text when the lock file could not be opened at all.
    const QString &lastError() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
