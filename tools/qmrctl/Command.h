#pragma once

#include "foundation/Json.h"
#include "foundation/Setting.h"

#include <QString>
#include <QStringList>
#include <functional>

// qmrctl commands: "<area> <verb>" words, options "--name value" or "--flag".
// A command prints JSON on stdout and returns the exit code; it raises
// QmrError (or UsageError) on failure, which main() prints on stderr with exit 1.
namespace qmrctl {

class Args {
public:
    Args(QStringList positional, QList<QPair<QString, QString>> options);
    const QStringList &positional() const { return m_positional; }
    QString positional(int i) const; // raises UsageError when missing
    bool has(const QString &option) const;
    QString value(const QString &option, const QString &def = {}) const; // first occurrence
    QStringList values(const QString &option) const;                      // every occurrence

private:
    QStringList m_positional;
    QList<QPair<QString, QString>> m_options;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using CommandFn = std::function<int(const Args &)>;

// Options that take no value; every other "--x" takes the next word.
void registerFlag(const QString &flag);

struct CommandRegistrar {
    // words: "settings show"; usage: the rest of the help line.
    CommandRegistrar(const QString &words, const QString &usage, CommandFn fn);
};

void printJson(const Json &value); // one compact line on stdout
void printText(const QString &text);

// The settings as the program reads them, without the rewrite the program
// does on start: an inspection tool leaves the file as it is.
TSetting readSettings();

// Card numbers, payment codes and keys in qmrctl's own output: all but the last four characters masked.
QString maskSecret(const QString &value);

} // namespace qmrctl
