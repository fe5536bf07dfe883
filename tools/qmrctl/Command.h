#pragma once

#include "foundation/Json.h"
#include "foundation/Setting.h"

#include <QString>
#include <QStringList>
#include <functional>

// qmrctl commands: "<area> <verb>" words, options "--name value", "--name=value"
// or "--flag". A command prints JSON on stdout and returns the exit code; it
// raises QmrError on failure, which main() prints on stderr with exit 1, or
// UsageError for a command line it cannot take, exit 2.
//
// The options a command takes are the ones its usage line shows before the
// two blanks that start its description: "--name WORD" takes a value, a
// bracketed "[--name]" takes none. Any other option is refused, so a typed-wrong
// option never silently changes nothing.
namespace qmrctl {

class Args {
public:
    Args(QStringList positional, QList<QPair<QString, QString>> options);
    const QStringList &positional() const { return m_positional; }
    QString positional(int i) const; // raises UsageError when missing
    bool has(const QString &option) const;
    QString value(const QString &option, const QString &def = {}) const; // first occurrence
    QStringList values(const QString &option) const;                     // every occurrence

private:
    QStringList m_positional;
    QList<QPair<QString, QString>> m_options;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using CommandFn = std::function<int(const Args &)>;

struct CommandRegistrar {
    // words: "settings show"; usage: the rest of the help line, "ARGS [--opt N]  what it does".
    CommandRegistrar(const QString &words, const QString &usage, CommandFn fn);
};

void printJson(const Json &value); // one compact line on stdout
void printText(const QString &text);

// The settings as the program reads them, without the rewrite the program
// does on start: an inspection tool leaves the file as it is.
struct LoadedSettings {
    TSetting values;
    bool fileExists = false;
    TSettingReadNotes notes; // what the read left aside
};
LoadedSettings loadSettingsFile();
TSetting readSettings(); // loadSettingsFile().values

// The rules the clients apply to the settings beyond their JSON type (the
// server addresses as every request checks them, the limits of the settings
// dialog). Raises the first broken one.
void checkAsTheClientsDo(const TSetting &s);

// How the owner makes a secrets file the store refuses safe again: chown and chmod 600.
QString unsafeSecretFileFix(const QString &path);

// Card numbers, payment codes and keys in qmrctl's own output: all but the last four characters masked.
QString maskSecret(const QString &value);

} // namespace qmrctl
