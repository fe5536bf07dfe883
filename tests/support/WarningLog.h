#pragma once

// Collects the Qt warnings written while it lives, from any thread, so a test
// can check that a swallowed error was at least reported. One at a time.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class WarningLog {
public:
    WarningLog()
    {
        std::lock_guard lock(mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&WarningLog::handler);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        return m_lines;
    }
    // The first warning containing every part, or an empty text.
    QString find(const QStringList &parts) const
    {
        for (const QString &line : lines()) {
            bool all = true;
            for (const QString &p : parts)
                all = all && line.contains(p);
            if (all)
                return line;
        }
        return QString();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtWarningMsg)
            return;
        std::lock_guard lock(mutex());
        if (current())
            current()->m_lines << text;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static WarningLog *&current()
    {
        static WarningLog *c = nullptr;
        return c;
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
