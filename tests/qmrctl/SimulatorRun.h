/*
 * Starts qmr-simulator with port 0 for each server, so the system picks free ports and parallel
 * runs do not collide, then learns the chosen addresses from its printed lines. Check ready before
 * using them.
 */
#pragma once

#include "ProgramRun.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// qmr-simulator on free ports with the settings of data root `home` pointed at it.
struct Simulator {
    explicit Simulator(const QString &home, const QStringList &extra = {})
        : program(QStringList{binaryPath(QStringLiteral("qmr-simulator")), "--ai-port", "0", "--cy-port", "0",
                              "--devmgr-port", "0", "--write-settings", home} +
                  extra)
    {
        // An empty result means the line never came and ready stays false. The addresses are read
        // afterwards, from the lines printed up to then.
        ready = !program.waitForLine([](const QString &l) { return l == QStringLiteral("Ctrl+C stops."); })
                     .isEmpty();
        for (const QString &line : program.lines())
            if (line.startsWith(QStringLiteral("Device manager:")))
                devmgrPort = line.section(QLatin1Char(':'), -1).trimmed();
            else if (line.startsWith(QStringLiteral("AI server:")))
                aiServer = line.section(QLatin1Char(' '), -1);
            else if (line.startsWith(QStringLiteral("Catering server:")))
                cyServer = line.section(QLatin1Char(' '), -1);
    }
    RunningProgram program;
    bool ready = false;
    QString devmgrPort;
    QString aiServer;
    QString cyServer;
};

} // namespace testsupport
