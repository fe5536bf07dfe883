#include "Command.h"

#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <set>

namespace qmrctl {

namespace {
struct Entry {
    QString usage;
    CommandFn fn;
};
std::map<QString, Entry> &registry()
{
    static std::map<QString, Entry> r;
    return r;
}
std::set<QString> &flags()
{
    static std::set<QString> f{QStringLiteral("--help")};
    return f;
}

void printUsage(FILE *to)
{
    std::fprintf(to, "usage: qmrctl [--home DIR] <command> [options]\n\ncommands:\n");
    for (const auto &[words, e] : registry())
        std::fprintf(to, "  %s %s\n", qPrintable(words), qPrintable(e.usage));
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

void registerFlag(const QString &flag)
{
    flags().insert(flag);
}

CommandRegistrar::CommandRegistrar(const QString &words, const QString &usage, CommandFn fn)
{
    registry()[words] = Entry{usage, std::move(fn)};
}

void printJson(const Json &value)
{
    const QByteArray line = qjson::dumpCompact(value);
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

TSetting readSettings()
{
    TSetting s;
    s.ReadFile(QmrPaths::settingsFile());
    return s;
}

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
    QStringList words, positional;
    QList<QPair<QString, QString>> options;
    const QStringList argsIn = app.arguments().mid(1);
    for (int i = 0; i < argsIn.size(); ++i) {
        const QString &a = argsIn[i];
        if (a.startsWith(QLatin1String("--"))) {
            if (flags().count(a)) {
                options.append({a, QString()});
            } else if (i + 1 < argsIn.size()) {
                options.append({a, argsIn[++i]});
            } else {
                std::fprintf(stderr, "option %s needs a value\n", qPrintable(a));
                return 1;
            }
        } else {
            positional << a;
        }
    }
    for (const auto &o : options)
        if (o.first == QLatin1String("--home"))
            QmrPaths::setDataRoot(o.second);

    // The longest run of leading words that names a command wins.
    const Entry *entry = nullptr;
    int used = 0;
    for (int n = std::min<int>(3, int(positional.size())); n >= 1 && !entry; --n) {
        auto it = registry().find(positional.mid(0, n).join(QLatin1Char(' ')));
        if (it != registry().end()) {
            entry = &it->second;
            used = n;
        }
    }
    if (!entry || std::any_of(options.begin(), options.end(), [](auto &o) { return o.first == "--help"; })) {
        printUsage(entry ? stdout : stderr);
        return entry ? 0 : 1;
    }
    try {
        return entry->fn(Args(positional.mid(used), options));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        printUsage(stderr);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
        return 1;
    }
}
