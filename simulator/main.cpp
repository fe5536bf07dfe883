// qmr-simulator: the AI server, the catering server and the device manager
// the client talks to, with sample data, for demos and manual runs on one machine.

#include "FakeAiServer.h"
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

// Turns an option's text into a port, or ends the process with exit code 2. Callers therefore need
// no error path, but it has to run before any server is started, because std::exit does not unwind
// main's locals. 0 and 65535 pass; an empty, negative or non-numeric text does not.
uint16_t portOption(const QCommandLineParser &p, const QString &name)
{
    bool ok = false;
    const uint port = p.value(name).toUInt(&ok);
    // toUInt gives 0 for text it cannot read, so ok is what tells a typed 0 from "abc". The range
    // test comes before the cast, which would turn 65536 into port 0.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "--%s: not a port: %s\n", qPrintable(name), qPrintable(p.value(name)));
        std::exit(2);
    }
    return uint16_t(port);
}

// The lock keeps a line and its newline together when event sinks are called from several threads.
// The flush makes each line appear at once even when stdout is a pipe or a file, where it would
// otherwise wait in the buffer.
void print(const QString &line)
{
    static std::mutex m;
    std::lock_guard lock(m);
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Used both for the settings file and for the printed qmrctl hint, so the two ways of setting up a
// client agree.
const QString kDeviceId = QStringLiteral("SIM01");

// The data root's settings pointed at the fakes, the rest of an existing file
// kept; a file that cannot be read is left alone rather than replaced.
QString writeSettings(const QString &root, const QString &ai, const QString &cy)
{
    QmrPaths::makeDataRoot(root);
    const QString file = QDir(root).absoluteFilePath(QStringLiteral("QMR.Setting"));
    TSetting s;
    // Reading comes before the three assignments: the other way round, the values in the file
    // would replace the new addresses. An exception here also leaves the function before
    // SaveToFile, which writes the whole record.
    s.ReadFile(file);
    s.AIServer = ai;
    s.CYServer = cy;
    s.DeviceID = kDeviceId;
    s.SaveToFile(file);
    return file;
}

} // namespace

// Checks the options first (a bad one gives exit code 2), then starts the servers, then writes or
// prints the client's settings, and finally runs the event loop until a signal. A failure after
// the option checks gives exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qmr-simulator"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Fake AI server, catering server and device manager on this machine (see simulator/README.md)."));
    p.addHelpOption();
    p.addOption({QStringLiteral("ai-port"), QStringLiteral("AI server port (default 18080)."),
                 QStringLiteral("port"), QStringLiteral("18080")});
    p.addOption({QStringLiteral("cy-port"), QStringLiteral("Catering server port (default 18081)."),
                 QStringLiteral("port"), QStringLiteral("18081")});
    p.addOption({QStringLiteral("devmgr-port"), QStringLiteral("Device manager port (default 5414)."),
                 QStringLiteral("port"), QStringLiteral("5414")});
    p.addOption(
        {QStringLiteral("card-every"),
         QStringLiteral(
             "Read a sample member card every SECONDS while the client reads cards (default: never)."),
         QStringLiteral("seconds")});
    p.addOption({QStringLiteral("card"),
                 QStringLiteral("A card number --card-every reads; given more than once, read in turn "
                                "(default: the sample members' cards 8800000001, 8800000002, 8800000003, "
                                "8800000010)."),
                 QStringLiteral("number")});
    p.addOption({QStringLiteral("predict"), QStringLiteral("JSON file of predict answers to cycle through."),
                 QStringLiteral("file")});
    p.addOption({QStringLiteral("menu"), QStringLiteral("Folder holding the catering menu.json."),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("build-ms"), QStringLiteral("How long a model build takes (default 5000)."),
                 QStringLiteral("ms"), QStringLiteral("5000")});
    p.addOption({QStringLiteral("see"),
                 QStringLiteral("Answer predict requests by looking for the sample menu's coloured plates in "
                                "the picture (instead of the predict script).")});
    p.addOption({QStringLiteral("ai-delay-ms"), QStringLiteral("Predict answers wait this long (default 0)."),
                 QStringLiteral("ms"), QStringLiteral("0")});
    p.addOption({QStringLiteral("ai-jitter-ms"),
                 QStringLiteral("Predict answers wait up to this much longer (default 0)."),
                 QStringLiteral("ms"), QStringLiteral("0")});
    p.addOption({QStringLiteral("write-settings"),
                 QStringLiteral("Point the client's settings in DIR (a data root) at these fakes: writes "
                                "DIR/QMR.Setting whole, keeping the other values of one already there."),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("quiet"), QStringLiteral("Do not print a line per request.")});
    // Ends the process itself for --help and for unknown options, so every option has to be added
    // above this call.
    p.process(app);

    FakeAiServerOptions aiOptions = FakeAiServerOptions::sampleData();
    aiOptions.Port = portOption(p, QStringLiteral("ai-port"));
    if (p.isSet(QStringLiteral("predict")))
        aiOptions.PredictScriptFile = p.value(QStringLiteral("predict"));
    aiOptions.BuildDurationMs = p.value(QStringLiteral("build-ms")).toInt();
    aiOptions.SeePlates = p.isSet(QStringLiteral("see"));
    // Both delays share one parse and range check. Each pair carries a pointer into aiOptions, so
    // although the loop variable is a copy, the assignment reaches the real field.
    for (auto [name, field] : {std::pair{QStringLiteral("ai-delay-ms"), &aiOptions.AnswerDelayMs},
                               std::pair{QStringLiteral("ai-jitter-ms"), &aiOptions.AnswerJitterMs}}) {
        bool ok = false;
        *field = p.value(name).toInt(&ok);
        // ok is needed because unreadable text gives 0, which is a valid delay. "0" and "60000"
        // pass; "-1", "60001" and "2s" end the program.
        if (!ok || *field < 0 || *field > 60000) {
            std::fprintf(stderr, "--%s: not a number of milliseconds from 0 to 60000: %s\n", qPrintable(name),
                         qPrintable(p.value(name)));
            return 2;
        }
    }
    FakeCateringOptions cyOptions;
    cyOptions.port = portOption(p, QStringLiteral("cy-port"));
    if (p.isSet(QStringLiteral("menu")))
        cyOptions.dataDir = p.value(QStringLiteral("menu"));

    // The card timer's lambda holds this list by reference, so it must live until the event loop
    // has ended and must not shrink after the timer starts.
    QStringList cards = p.values(QStringLiteral("card"));
    for (const QString &card : cards) {
        // Card numbers stay text: 32 digits fit no built-in integer, and leading zeros would be
        // lost. Anchoring both ends makes the whole value count, not just a run of digits in it.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,32}$"));
        if (!digits.match(card).hasMatch()) {
            std::fprintf(stderr, "--card: not a card number of 1 to 32 digits: %s\n", qPrintable(card));
            return 2;
        }
    }
    // The samples stand in only when no --card was given. This also guarantees a non-empty list,
    // which the modulo in the timer's lambda relies on.
    if (cards.isEmpty())
        cards = QStringList{QStringLiteral("8800000001"), QStringLiteral("8800000002"), QStringLiteral("8800000003"),
                            QStringLiteral("8800000010")};
    // 0 means no cards are read; the option itself starts at 1, so the two cannot be confused.
    int cardEverySeconds = 0;
    if (p.isSet(QStringLiteral("card-every"))) {
        bool ok = false;
        cardEverySeconds = p.value(QStringLiteral("card-every")).toInt(&ok);
        // The upper limit keeps the later conversion to milliseconds inside an int: 86400 * 1000
        // is 86400000.
        if (!ok || cardEverySeconds < 1 || cardEverySeconds > 86400) {
            std::fprintf(stderr, "--card-every: not a number of seconds from 1 to 86400: %s\n",
                         qPrintable(p.value(QStringLiteral("card-every"))));
            return 2;
        }
    }
    FakeDeviceMgrOptions dmOptions;
    dmOptions.port = portOption(p, QStringLiteral("devmgr-port"));

    // Declared outside the try block so the servers outlive it. If a later one fails to start, the
    // earlier ones are destroyed when main returns.
    std::unique_ptr<FakeAiServer> ai;
    std::unique_ptr<FakeCateringServer> cy;
    std::unique_ptr<FakeDeviceMgr> dm;
    try {
        ai = std::make_unique<FakeAiServer>(aiOptions);
        // The sink is set before start() so that the first requests are reported too. --quiet
        // silences only these sinks, not the start-up lines below.
        if (!p.isSet(QStringLiteral("quiet")))
            ai->setEventSink([](const QString &line) { print(QStringLiteral("[AI] ") + line); });
        ai->start();
        cy = std::make_unique<FakeCateringServer>(cyOptions);
        if (!p.isSet(QStringLiteral("quiet")))
            cy->setEventSink([](const QString &line) { print(QStringLiteral("[CY] ") + line); });
        cy->start();
        dm = std::make_unique<FakeDeviceMgr>(dmOptions);
        if (!p.isSet(QStringLiteral("quiet")))
            dm->setEventSink([](const QString &line) { print(QStringLiteral("[DM] ") + line); });
        dm->start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qmr-simulator: %s\n", e.what());
        return 1;
    }

    print(QStringLiteral("AI server:       %1").arg(ai->hostPort()));
    print(QStringLiteral("Catering server: %1").arg(cy->hostPort()));
    print(QStringLiteral("Device manager:  %1").arg(dm->hostPort()));
    // Done only after all three servers have started, so a failed start leaves the settings file
    // alone and the addresses written are those the running servers report.
    if (p.isSet(QStringLiteral("write-settings"))) {
        try {
            const QString file =
                writeSettings(p.value(QStringLiteral("write-settings")), ai->hostPort(), cy->hostPort());
            print(QStringLiteral("Settings written: %1 (AIServer, CYServer, DeviceID %2)")
                      .arg(file, kDeviceId));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "qmr-simulator: %s\n", errorText(e).toUtf8().constData());
            dm->stop();
            cy->stop();
            ai->stop();
            return 1;
        }
    } else {
        print(QStringLiteral("Point the client at them (or start with --write-settings DIR):"));
        print(QStringLiteral("  qmrctl --home DIR settings set AIServer %1 CYServer %2 DeviceID %3")
                  .arg(ai->hostPort(), cy->hostPort(), kDeviceId));
    }
    print(QStringLiteral("Ctrl+C stops."));

    // The cards, read in turn.
    QTimer cardTimer;
    if (cardEverySeconds > 0) {
        // next lives inside the lambda, and mutable lets it change from tick to tick. With the
        // four sample cards it runs 0, 1, 2, 3 and then (3 + 1) % 4 = 0. A tick while nobody reads
        // cards returns early without advancing next, so no card is skipped.
        QObject::connect(&cardTimer, &QTimer::timeout, &app, [&dm, &cards, next = 0]() mutable {
            if (dm->readingCount() == 0)
                return;
            dm->emitCard(cards[next]);
            next = (next + 1) % int(cards.size());
        });
        cardTimer.start(cardEverySeconds * 1000);
    }

    // Stop cleanly on Ctrl+C or a terminate, so the ports are freed at once.
    // The handler only writes to a pipe; the event loop does the rest.
    static int signalPipe[2] = {-1, -1};
    // The pipe has to exist before the handlers are installed, since they write to it. It is
    // static because a lambda used as a signal handler cannot capture. O_CLOEXEC keeps both ends
    // out of any program started from here.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // The byte is never read back; its arrival is the whole message.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // write() is allowed inside a signal handler, whereas calling into Qt from there is not, so
    // quitting is left to the notifier.
    for (int sig : {SIGINT, SIGTERM})
        std::signal(sig, [](int) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
        });
    const int rc = app.exec();
    // The timer goes first because its lambda uses dm; the servers then stop in the reverse of
    // their starting order.
    cardTimer.stop();
    dm->stop();
    cy->stop();
    ai->stop();
    return rc;
}
