#include "foundation/ModuleList.h"

#include "foundation/QmrError.h"

void ModuleList::add(const QString &name, Fn start, Fn stop)
{
    m_steps.push_back(Step{name, std::move(start), std::move(stop)});
}

void ModuleList::startAll()
{
    for (; m_started < m_steps.size(); ++m_started) {
        try {
            if (m_steps[m_started].start)
                m_steps[m_started].start();
        } catch (...) {
            // m_started does not yet count the step that threw: if step 2 fails, steps 1 and 0 are
            // stopped, in that order.
            stopAll();
            throw;
        }
    }
}

void ModuleList::stopAll()
{
    while (m_started > 0) {
        --m_started;
        try {
            if (m_steps[m_started].stop)
                m_steps[m_started].stop();
        } catch (...) {
            // The other modules still stop; the failure is only reported.
            qWarning("module %s: stop failed: %s", qUtf8Printable(m_steps[m_started].name),
                     qUtf8Printable(currentErrorText()));
        }
    }
}

QStringList ModuleList::names() const
{
    QStringList r;
    for (const auto &s : m_steps)
        r << s.name;
    return r;
}

QStringList ModuleList::startedNames() const
{
    QStringList r;
    for (size_t i = 0; i < m_started; ++i)
        r << m_steps[i].name;
    return r;
}
