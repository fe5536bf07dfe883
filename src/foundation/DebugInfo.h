#pragma once

#include <QStringList>

// The on-screen debug text of the cashier window (toggled with Ctrl+Shift+D).
// Lines are kept only while debug mode is on; the list keeps the newest
// DebugInfoKeep lines once it has grown to twice that. Callable from any thread.
namespace DebugInfo {

constexpr int DebugInfoKeep = 20;

bool DebugMode();
void SetDebugMode(bool AOn);

// Does nothing unless debug mode is on.
void DebugInfoAdd(const QString &AText);
// A copy of the lines; empty unless debug mode is on.
QStringList DebugInfoGet();
// Forgets every line (module stop, tests).
void DebugInfoClear();

} // namespace DebugInfo
