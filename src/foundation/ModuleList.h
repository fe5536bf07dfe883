#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The process's module start-up steps, run once in order before the main
// window exists, and their shutdown in reverse order.
class ModuleList {
public:
    using Fn = std::function<void()>;

    void add(const QString &name, Fn start, Fn stop = {});
    // Runs each start step in order. When one raises, the steps already
    // started are stopped in reverse order and the error is raised again.
    void startAll();
    // Runs the stop steps of the started modules in reverse order; a failing
    // stop step is ignored so the rest still end.
    void stopAll();

    QStringList names() const;
    QStringList startedNames() const;

private:
    struct Step {
        QString name;
        Fn start, stop;
    };
    std::vector<Step> m_steps;
    size_t m_started = 0;
};
