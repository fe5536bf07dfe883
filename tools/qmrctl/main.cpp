/*
 * Turns a command line into one call of a registered command and its exit code. Each
 * CommandRegistrar stores its words, usage line, function and parsed synopsis in a shared map,
 * which must be filled before main() searches it. main() reads the options in front of the command
 * words, finds the longest registered name, then parses the rest against the options its usage
 * line shows. Help is answered before the data root is touched; the command runs only after --home
 * is applied and the root is checked. The printing, settings and masking functions are there for
 * the commands to call.
 */
#include "Command.h"

#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace qmrctl {

namespace {

struct Option {
    QString name; // "--discount"
    bool takesValue = false;
};

// Taken by every command, before or after its words.
const std::vector<Option> &globalOptions()
{
    static const std::vector<Option> o{{QStringLiteral("--home"), true}, {QStringLiteral("--help"), false}};
    return o;
}

// A usage line is "SYNOPSIS  description"; without the two blanks it is all description.
QString synopsisOf(const QString &usage)
{
    const QString u = usage.trimmed();
    // The first double blank ends the synopsis, so its own words must be one blank apart; a wider
    // gap would turn the options after it into description, and parseArgs would refuse them.
    const qsizetype gap = u.indexOf(QLatin1String("  "));
    return gap < 0 ? QString() : u.left(gap);
}

// What parseArgs and main() check a command line against. maxPositional is an upper limit only: a
// missing argument shows up when the command asks for it through Args::positional.
struct Synopsis {
    std::vector<Option> options;
    int maxPositional = 0; // -1: any number
};

// What a command takes, read from its synopsis. "--x WORD" takes a value;
// "[--x]", or "--x" followed by another option or nothing, takes none. Every
// other word is one positional argument, "WORD..." any number of them.
Synopsis synopsisOfUsage(const QString &usage)
{
    // A quoted placeholder ("yyyy-MM-dd HH:mm:ss") is one word.
    QString synopsis = synopsisOf(usage);
    for (qsizetype open = synopsis.indexOf('"'); open >= 0; open = synopsis.indexOf('"', open + 1)) {
        // Blanks between a pair of quotes become "_", so "yyyy-MM-dd HH:mm:ss" survives the split
        // below as one token. A quote without a partner ends the search and leaves the rest as it
        // is.
        const qsizetype close = synopsis.indexOf('"', open + 1);
        if (close < 0)
            break;
        for (qsizetype i = open; i < close; ++i)
            if (synopsis[i] == QLatin1Char(' '))
                synopsis[i] = QLatin1Char('_');
        // Continue from the closing quote; the loop step searches after it, so it is not mistaken
        // for the opening of the next pair.
        open = close;
    }
    const QStringList tokens = synopsis.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Synopsis out;
    const auto strip = [](QString t) {
        while (t.startsWith(QLatin1Char('[')))
            t.remove(0, 1);
        while (t.endsWith(QLatin1Char(']')))
            t.chop(1);
        return t;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString t = strip(tokens[i]);
        if (!t.startsWith(QLatin1String("--"))) {
            // "[WORD...]" is stripped to "WORD..." and lifts the limit, and -1 then stays whatever
            // follows. "ID[,ID...]" still holds a "[" after stripping, so it counts as a single
            // argument.
            if (t.endsWith(QLatin1String("...")) && !t.contains(QLatin1Char('[')))
                out.maxPositional = -1;
            else if (out.maxPositional >= 0)
                ++out.maxPositional;
            continue;
        }
        // For "ARGS [--opt N]", ARGS counts as one positional. "[--opt" has no closing bracket and
        // "N]" follows, so --opt takes a value and N is skipped below instead of being counted as
        // a second positional. "[--text]" closes its own bracket and is a flag.
        const bool valueFollows = !tokens[i].endsWith(QLatin1Char(']')) && i + 1 < tokens.size() &&
                                  !tokens[i + 1].startsWith(QLatin1Char('-')) &&
                                  !tokens[i + 1].startsWith(QLatin1Char('['));
        if (valueFollows)
            ++i;
        // An option shown twice keeps the form of its first appearance.
        if (std::none_of(out.options.begin(), out.options.end(),
                         [&](const Option &o) { return o.name == t; }))
            out.options.push_back(Option{t, valueFollows});
    }
    return out;
}

struct Entry {
    QString words;
    QString usage;
    CommandFn fn;
    Synopsis synopsis;
};

// The map is a local static because registrars in other source files run during static
// initialisation, in no fixed order between files; the first caller creates it. Its sorted keys
// also give the help list its order.
std::map<QString, Entry> &registry()
{
    static std::map<QString, Entry> r;
    return r;
}

void printUsage(FILE *to)
{
    std::fprintf(to, "usage: qmrctl [--home DIR] <command> [options]\n"
                     "       qmrctl <command> --help   (one command's usage)\n\n"
                     "--home DIR is the data root (default $QMR_HOME, else the executable's folder).\n"
                     "Exit codes: 0 done, 1 failed, 2 a command line qmrctl cannot take.\n\ncommands:\n");
    qsizetype width = 0;
    for (const auto &r : registry())
        width = std::max(width, r.first.size());
    // The command's words stand apart from what follows by at least two blanks.
    for (const auto &[words, e] : registry())
        std::fprintf(to, "  %s  %s\n", qPrintable(words.leftJustified(width)), qPrintable(e.usage.trimmed()));
}

void printCommandUsage(const Entry &e)
{
    const QString synopsis = synopsisOf(e.usage);
    // The synopsis is a prefix of the trimmed usage, so its length is where the description
    // starts. With no synopsis that length is 0 and the whole line is description.
    const QString what = e.usage.trimmed().mid(synopsis.size()).trimmed();
    std::printf("usage: qmrctl [--home DIR] %s%s%s\n  %s\n", qPrintable(e.words),
                synopsis.isEmpty() ? "" : " ", qPrintable(synopsis), qPrintable(what));
}

// A command line qmrctl cannot take: the reason, then one line pointing at the help.
int usageFailure(const QString &reason, const QString &words = {})
{
    std::fprintf(stderr, "qmrctl: %s\n", qPrintable(reason));
    std::fprintf(stderr, "Try 'qmrctl %s%s--help'.\n", qPrintable(words), words.isEmpty() ? "" : " ");
    return 2;
}

// "-" stands for standard input and "-5" is a number; other words starting with "-" are options.
bool isOptionWord(const QString &a)
{
    // The size test keeps a lone "-" positional and guards the read of a[1]. "--" does count as an
    // option word, so parseArgs gets to see it as the end of options.
    return a.startsWith(QLatin1Char('-')) && a.size() > 1 && !a[1].isDigit();
}

struct CommandLine {
    QStringList positional;
    QList<QPair<QString, QString>> options;
};

// Reads options and positional words from args[from...] against the options
// `allowed` (besides the global ones). Raises UsageError naming the option.
CommandLine parseArgs(const QStringList &args, qsizetype from, const std::vector<Option> &allowed)
{
    CommandLine out;
    // Global options are searched first, so a command that lists --home or --help itself cannot
    // change how they are read.
    const auto find = [&](const QString &name) -> const Option * {
        for (const auto *list : {&globalOptions(), &allowed})
            for (const Option &o : *list)
                if (o.name == name)
                    return &o;
        return nullptr;
    };
    bool optionsEnded = false;
    for (qsizetype i = from; i < args.size(); ++i) {
        const QString &a = args[i];
        if (optionsEnded || !isOptionWord(a)) {
            out.positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Stored under the long name, so hasHelp() has one spelling to look for.
        if (a == QLatin1String("-h")) {
            out.options.append({QStringLiteral("--help"), QString()});
            continue;
        }
        // Only the first "=" splits: "--name=a=b" gives the value "a=b", and "--name=" gives an
        // empty value, which still counts as given.
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? a : a.left(eq);
        const Option *option = name.startsWith(QLatin1String("--")) ? find(name) : nullptr;
        if (!option)
            throw UsageError("unknown option " + name.toStdString());
        if (!option->takesValue) {
            if (eq >= 0)
                throw UsageError("option " + name.toStdString() + " takes no value");
            out.options.append({name, QString()});
        } else if (eq >= 0) {
            out.options.append({name, a.mid(eq + 1)});
        } else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
            // The next word is used up as the value unless it starts with "--", so "-5" and "-"
            // work here. A value that does start with two dashes has to be written "--name=--x".
            out.options.append({name, args[++i]});
        } else {
            throw UsageError("option " + name.toStdString() + " needs a value");
        }
    }
    return out;
}

bool hasHelp(const CommandLine &line)
{
    return std::any_of(line.options.begin(), line.options.end(),
                       [](const auto &o) { return o.first == QLatin1String("--help"); });
}

// The longest run (up to three) of words at args[from...] that names a command.
const Entry *findCommand(const QStringList &args, qsizetype from, qsizetype &used)
{
    // Longest first, so a two-word command wins over a one-word command with the same first word.
    // For "status --text" the two-word run holds an option and is passed over, then "status"
    // matches with used = 1. `used` is set only on a match.
    for (qsizetype n = std::min<qsizetype>(3, args.size() - from); n >= 1; --n) {
        const QStringList words = args.mid(from, n);
        if (std::any_of(words.begin(), words.end(), [](const QString &w) { return isOptionWord(w); }))
            continue;
        auto it = registry().find(words.join(QLatin1Char(' ')));
        if (it != registry().end()) {
            used = n;
            return &it->second;
        }
    }
    return nullptr;
}

// The words a user meant as the command: an area and the next word ("cy frobnicate"), or the first word.
QString unknownCommandWords(const QStringList &args, qsizetype from)
{
    const QString first = args.value(from);
    // The added blank makes the match stop at a word's end: "set" is not an area merely because
    // "settings show" exists.
    const bool isArea = std::any_of(registry().begin(), registry().end(), [&](const auto &r) {
        return r.first.startsWith(first + QLatin1Char(' '));
    });
    if (isArea && from + 1 < args.size() && !isOptionWord(args[from + 1]))
        return first + QLatin1Char(' ') + args[from + 1];
    return first;
}

} // namespace

Args::Args(QStringList positional, QList<QPair<QString, QString>> options)
    : m_positional(std::move(positional)), m_options(std::move(options))
{
}

QString Args::positional(int i) const
{
    if (i < 0 || i >= m_positional.size())
        throw UsageError("missing argument");
    return m_positional[i];
}

bool Args::has(const QString &option) const
{
    for (const auto &o : m_options)
        if (o.first == option)
            return true;
    return false;
}

// `def` is returned only when the option is absent. A flag, or "--name=", returns an empty string,
// so has() is the way to test for a flag.
QString Args::value(const QString &option, const QString &def) const
{
    for (const auto &o : m_options)
        if (o.first == option)
            return o.second;
    return def;
}

QStringList Args::values(const QString &option) const
{
    QStringList r;
    for (const auto &o : m_options)
        if (o.first == option)
            r << o.second;
    return r;
}

// The usage line is parsed once, here, so changing its wording also changes which options and how
// many arguments the command accepts. Registering the same words again replaces the earlier entry.
CommandRegistrar::CommandRegistrar(const QString &words, const QString &usage, CommandFn fn)
{
    registry()[words] = Entry{words, usage, std::move(fn), synopsisOfUsage(usage)};
}

void printJson(const Json &value)
{
    const QByteArray line = qjson::dumpCompact(value);
    // Written by length, not as a C string, so a zero byte in the data would not cut the output
    // short.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printText(const QString &text)
{
    const QByteArray line = text.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LoadedSettings loadSettingsFile()
{
    LoadedSettings loaded;
    loaded.fileExists = QFile::exists(QmrPaths::settingsFile());
    loaded.values.ReadFile(QmrPaths::settingsFile(), &loaded.notes);
    return loaded;
}

// Drops fileExists and the read notes; a command that must tell a missing file from a read one
// calls loadSettingsFile().
TSetting readSettings()
{
    return loadSettingsFile().values;
}

// The length stays visible: "123456789" becomes "*****6789". Four characters or fewer are masked
// entirely, since showing the last four would show everything.
QString maskSecret(const QString &value)
{
    if (value.size() <= 4)
        return QString(value.size(), QLatin1Char('*'));
    return QString(value.size() - 4, QLatin1Char('*')) + value.right(4);
}

} // namespace qmrctl

int main(int argc, char **argv)
{
    using namespace qmrctl;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    // Global options before the command words.
    CommandLine leading;
    qsizetype from = 0;
    // --home takes its value along, hence the step of 2; "--home=DIR" is one word. With --home as
    // the last word, `from` passes the end, mid() below clamps it, and parseArgs reports the
    // missing value.
    while (from < args.size() && isOptionWord(args[from]))
        from += args[from] == QLatin1String("--home") ? 2 : 1;
    try {
        leading = parseArgs(args.mid(0, from), 0, {});
    } catch (const UsageError &e) {
        return usageFailure(QString::fromUtf8(e.what()));
    }
    // No command word at all: asked-for help goes to stdout with 0, a bare call gets the same text
    // on stderr with 2.
    if (from >= args.size()) {
        if (hasHelp(leading)) {
            printUsage(stdout);
            return 0;
        }
        printUsage(stderr);
        return 2;
    }
    if (args[from] == QLatin1String("help")) {
        if (from + 1 >= args.size()) {
            printUsage(stdout);
            return 0;
        }
        qsizetype used = 0;
        const Entry *entry = findCommand(args, from + 1, used);
        // The name must use up all remaining words, so "help status extra" is refused rather than
        // answered for "status".
        if (!entry || from + 1 + used != args.size())
            return usageFailure(QStringLiteral("unknown command: ") +
                                args.mid(from + 1).join(QLatin1Char(' ')));
        printCommandUsage(*entry);
        return 0;
    }

    qsizetype used = 0;
    const Entry *entry = findCommand(args, from, used);
    if (!entry)
        return usageFailure(QStringLiteral("unknown command: ") + unknownCommandWords(args, from));
    CommandLine line;
    try {
        line = parseArgs(args, from + used, entry->synopsis.options);
        const int most = entry->synopsis.maxPositional;
        // With --help the argument count does not matter, but an unknown option has already been
        // refused by parseArgs.
        if (!hasHelp(line) && most >= 0 && line.positional.size() > most)
            throw UsageError("unexpected argument " + line.positional[most].toStdString());
    } catch (const UsageError &e) {
        return usageFailure(entry->words + QStringLiteral(": ") + QString::fromUtf8(e.what()), entry->words);
    }
    if (hasHelp(line) || hasHelp(leading)) {
        printCommandUsage(*entry);
        return 0;
    }
    // Leading options come first and setDataRoot is called in that order, so a --home after the
    // command words is applied last.
    line.options = leading.options + line.options;
    for (const auto &o : line.options)
        if (o.first == QLatin1String("--home"))
            QmrPaths::setDataRoot(o.second);

    try {
        // Before anything that writes: a mistyped --home must not grow a tree of folders.
        QmrPaths::checkDataRoot(QmrPaths::dataRoot());
        return entry->fn(Args(line.positional, line.options));
    } catch (const UsageError &e) {
        return usageFailure(entry->words + QStringLiteral(": ") + QString::fromUtf8(e.what()), entry->words);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
        return 1;
    }
}
