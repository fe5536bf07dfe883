/*
 * Checks an installation step by step, prints a line for each check and returns 1 when at least
 * one failed. doctor() first reads the settings into one TSetting, and the later checks take their
 * addresses, sizes and switches from it, even when reading it failed. Checklist::run turns an
 * exception thrown by a check into a failed line, so a check may throw or return its Finding. Two
 * flags link checks: dish images are asked for only after the AI server answered, the card reader
 * only after the catering server did. AI calls lie between AIInitialize and AIFinalize, catering
 * calls inside a CateringSession.
 */
#include "CateringSession.h"
#include "Command.h"

#include "ai/AiClient.h"
#include "ai/AiLibrary.h"
#include "audio/Sound.h"
#include "camera/CameraSelection.h"
#include "camera/ClipRect.h"
#include "catering/CYSettle.h"
#include "catering/Catering.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"
#include "foundation/Setting.h"
#include "net/ServerAddress.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// qmrctl doctor: what an installer runs on site. One line per check, each
// with its own time-out, so that one dead server does not hold up the rest
// of the list and every finding is on screen at the end.
namespace {

using qmrctl::Args;

// The time-outs are in milliseconds and apply to each wait, not to the whole run.
constexpr int kConnectMs = 3000;
constexpr int kAnswerMs = 5000;
constexpr int kCameraMs = 8000;
constexpr int kProcessMs = 3000;
constexpr qint64 kDiskFailBytes = 512LL * 1024 * 1024;
// The LL suffix is needed: 2048 * 1024 * 1024 is 2147483648, one more than a 32-bit int can hold.
constexpr qint64 kDiskWarnBytes = 2048LL * 1024 * 1024;

// The values index the marks array in Checklist::run, so a change of order or a new value must be
// made there too.
enum class Mark { Ok, Warn, Fail };

struct Finding {
    Mark mark = Mark::Ok;
    QString text;
    QString fix; // for a warning or a failure
};

Finding ok(const QString &text)
{
    return {Mark::Ok, text, {}};
}
Finding warn(const QString &text, const QString &fix)
{
    return {Mark::Warn, text, fix};
}
Finding fail(const QString &text, const QString &fix)
{
    return {Mark::Fail, text, fix};
}

// Prints each finding as it comes and keeps only whether one of them failed; no list of findings
// is stored.
class Checklist {
public:
    // Runs one check and prints its line at once, so a slow check shows where the list is.
    void run(const QString &name, const std::function<Finding()> &check)
    {
        Finding f;
        try {
            // What a check throws ends here, so the next check still runs. A check that can
            // suggest a better repair than the general one catches its own error first.
            f = check();
        } catch (const std::exception &e) {
            f = fail(errorText(e), QStringLiteral("see the message"));
        }
        // Each mark is six characters wide, so the names of the checks line up.
        static const char *const marks[] = {"[ok]  ", "[warn]", "[FAIL]"};
        // All three texts go into one arg() call. With chained calls, a "%2" inside a finding
        // would be taken for a placeholder by the next one.
        QString line = QStringLiteral("%1 %2: %3").arg(QLatin1String(marks[int(f.mark)]), name, f.text);
        if (f.mark != Mark::Ok && !f.fix.isEmpty())
            line += QStringLiteral(" -- fix: ") + f.fix;
        // Messages from libraries and servers may hold line breaks; they become spaces to keep one
        // line per check.
        qmrctl::printText(line.replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // Once set, the flag stays set. A warning does not touch it.
        m_failed = m_failed || f.mark == Mark::Fail;
    }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// A plain TCP connect first: a closed port answers at once, and a host that
// drops packets costs this time-out instead of the client's longer ones.
std::optional<QString> unreachable(const QString &hostPort, const QString &settingName)
{
    // An address without a port is tried on port 80.
    const QUrl url(ServerAddress::httpUrl(hostPort, QStringLiteral("/"), settingName));
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    // The result reads the other way round from a success flag: nothing means the connect worked,
    // a text says why it did not.
    if (socket.waitForConnected(kConnectMs))
        return std::nullopt;
    return socket.errorString();
}

// Builds the command shown as a repair: setFix("DeviceID", "ID") gives "qmrctl settings set
// DeviceID ID".
QString setFix(const char *key, const QString &what)
{
    return QStringLiteral("qmrctl settings set %1 %2").arg(QLatin1String(key), what);
}

// A small test picture in the format the client uploads: a plate on a tray.
QByteArray testPicture(const QString &imgFormat)
{
    // cv::Mat takes rows first, so this is 160 wide and 120 high. The circle around 80,60 with
    // radius 40 covers 40 to 120 across and 20 to 100 down, well inside the picture.
    cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(90, 120, 140));
    cv::circle(picture, {80, 60}, 40, cv::Scalar(235, 235, 235), cv::FILLED);
    std::vector<uchar> bytes;
    // imencode picks the encoder by the extension and expects the leading dot.
    if (!cv::imencode("." + AIImageExtension(imgFormat).toStdString(), picture, bytes))
        throw QmrError(QStringLiteral("测试图片编码失败"));
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The time starts when the caller builds the QDeadlineTimer, so each request needs a new one.
AiEndpoint endpointWithDeadline(const TSetting &s, const QDeadlineTimer &deadline)
{
    AiEndpoint e;
    e.Server = s.AIServer;
    e.ImageFormat = s.IMGFormat;
    // The deadline is captured by value because the endpoint, and this function with it, outlives
    // the parameter.
    e.AbortCheck = [deadline] { return deadline.hasExpired(); };
    return e;
}

// The first frame, or the source's error, or nothing by the deadline.
struct FirstFrame {
    // Guards size and error, which the source's callbacks write while checkCamera waits for them.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<cv::Size> size;
    std::optional<QString> error;
};

// Opens the source, waits for its first frame or error, closes it and only then judges the result.
// The order of the judgements matters: an error, no picture and a clip outside the frame are
// failures and come before the size difference, which is only a warning.
Finding checkCamera(const TSetting &s)
{
    const QString selection = qEnvironmentVariable("QMR_CAMERA");
    CameraSourcePtr source = CreateCameraSource(selection, s.CameraFrameRate);
    // Shared with both callbacks, so the state stays alive for as long as the source may still
    // call them, also after the wait has timed out.
    auto first = std::make_shared<FirstFrame>();
    source->SetOnFrame([first](const cv::Mat &frame) {
        std::lock_guard g(first->lock);
        // Later frames do not replace the first size.
        if (!first->size)
            first->size = frame.size();
        first->changed.notify_all();
    });
    source->SetOnError([first](const QString &message) {
        std::lock_guard g(first->lock);
        first->error = message;
        first->changed.notify_all();
    });
    // Both callbacks are set before this point, so the first frame or an early error cannot be
    // missed.
    source->SetEnabled(true);
    source->Open(s.CameraWidth, s.CameraHeight);
    std::unique_lock g(first->lock);
    // The condition is tested before the first wait, so a frame that arrived before this line
    // counts at once. It also keeps a wake-up without news from ending the wait.
    first->changed.wait_for(g, std::chrono::milliseconds(kCameraMs),
                            [&] { return first->size || first->error; });
    const QString what = source->Description();
    // Copied under the lock, so the tests below work on values that no longer change.
    const std::optional<cv::Size> size = first->size;
    const std::optional<QString> error = first->error;
    // Must come before the reset below: a callback may be waiting for this lock, and a source that
    // waits for its thread to end would then never finish.
    g.unlock();
    source.reset(); // its thread ends here, before the findings are read
    const QString cameraFix = QStringLiteral("connect the camera, or choose one with QMR_CAMERA=device:N "
                                             "or QMR_CAMERA=file:PATH");
    if (error)
        return fail(QStringLiteral("%1 does not open: %2").arg(what, *error), cameraFix);
    if (!size)
        return fail(QStringLiteral("%1 gave no picture within %2 s").arg(what).arg(kCameraMs / 1000),
                    cameraFix);
    const QString got = QStringLiteral("%1 gives %2x%3").arg(what).arg(size->width).arg(size->height);
    const TRectI clip = RoundClipRect(s.CameraClipRect);
    // Right and Bottom may equal the frame size: on a 640 wide frame a Right of 640 passes and 641
    // fails. An empty rectangle means that the whole frame is used.
    if (!clip.IsEmpty() && (clip.Right > size->width || clip.Bottom > size->height))
        return fail(QStringLiteral("%1, the clip rectangle %2,%3-%4,%5 reaches outside it")
                        .arg(got)
                        .arg(clip.Left)
                        .arg(clip.Top)
                        .arg(clip.Right)
                        .arg(clip.Bottom),
                    QStringLiteral("set Camera.ClipRight at most %1 and Camera.ClipBottom at most %2 "
                                   "(qmrctl settings set Camera.ClipRight N Camera.ClipBottom N)")
                        .arg(size->width)
                        .arg(size->height));
    if (size->width != s.CameraWidth || size->height != s.CameraHeight)
        return warn(
            QStringLiteral("%1, not the %2x%3 asked for").arg(got).arg(s.CameraWidth).arg(s.CameraHeight),
            QStringLiteral("set the size the camera gives: qmrctl settings set Camera.Width %1 "
                           "Camera.Height %2")
                .arg(size->width)
                .arg(size->height));
    return ok(got +
              (clip.IsEmpty() ? QStringLiteral(", whole frame used") : QStringLiteral(", clip inside")));
}

Finding checkFont()
{
    QProcess fcList;
    fcList.start(QStringLiteral("fc-list"), {QStringLiteral(":lang=zh"), QStringLiteral("family")});
    const QString fix =
        QStringLiteral("install a Chinese font (Debian/Ubuntu: apt-get install fonts-noto-cjk)");
    // False both when the time ran out and when fc-list could not be started, so the advice begins
    // with installing fontconfig.
    if (!fcList.waitForFinished(kProcessMs)) {
        fcList.kill();
        // Waits for the killed process to end, so it is not still running when the QProcess is
        // destroyed.
        fcList.waitForFinished(kProcessMs);
        return warn(QStringLiteral("fc-list did not answer: %1").arg(fcList.errorString()),
                    QStringLiteral("install fontconfig, then ") + fix);
    }
    const QStringList families =
        QString::fromUtf8(fcList.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (families.isEmpty())
        return warn(QStringLiteral("no font for Chinese text; dish names would show as boxes"), fix);
    // A line can hold several names of one family, separated by commas; the first is shown. The
    // count is the number of lines fc-list printed.
    return ok(QStringLiteral("%1 (%2 in all)")
                  .arg(families.first().section(QLatin1Char(','), 0, 0))
                  .arg(families.size()));
}

Finding checkDisk()
{
    const QStorageInfo disk(QmrPaths::dataRoot());
    if (!disk.isValid())
        return fail(QStringLiteral("no file system at %1").arg(QmrPaths::dataRoot()),
                    QStringLiteral("give --home an existing folder"));
    // bytesAvailable counts what this user may fill, which can be less than all the free space.
    const qint64 free = disk.bytesAvailable();
    const QString text =
        QStringLiteral("%1 MB free in %2").arg(free / (1024 * 1024)).arg(QmrPaths::dataRoot());
    const QString fix =
        QStringLiteral("free space on %1 (old logs in %2)").arg(disk.rootPath(), QmrPaths::logRoot());
    // The lower limit is tested first, as a value under it is under both. With 600 MB free,
    // 629145600 bytes are above the 536870912 for a failure and below the 2147483648 for a
    // warning, so the line warns.
    if (free < kDiskFailBytes)
        return fail(text, fix);
    if (free < kDiskWarnBytes)
        return warn(text, fix);
    return ok(text);
}

Finding checkLogFolder()
{
    // A trailing slash is removed, since the path is used in the commands shown as repairs:
    // '%1.old' must name a neighbour of the file, not something inside it.
    const QString folder = QDir::cleanPath(QmrPaths::logRoot());
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("%1 is a file, not a folder").arg(folder),
                    QStringLiteral("move the file away: mv '%1' '%1.old'").arg(folder));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make %1").arg(folder),
                    QStringLiteral("let this user write in %1").arg(QmrPaths::dataRoot()));
    // The X characters are replaced to make a new name, so no log is overwritten, and the file is
    // removed when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/doctor-XXXXXX"));
    // A real write shows what permission bits alone do not, such as a full or read-only disk.
    // flush() is part of the test, because write() may only fill Qt's buffer.
    if (!probe.open() || probe.write("x") != 1 || !probe.flush())
        return fail(QStringLiteral("cannot write in %1: %2").arg(folder, probe.errorString()),
                    QStringLiteral("chown -R $(id -un) '%1' && chmod u+rwx '%1'").arg(folder));
    return ok(QStringLiteral("%1 writable").arg(folder));
}

int doctor(const Args &a)
{
    bool portOk = false;
    // Tested before the list begins, so a bad option is a usage error and not a failed line.
    const int devmgrPort = a.value(QStringLiteral("--devmgr-port"), QStringLiteral("5414")).toInt(&portOk);
    if (!portOk || devmgrPort < 1 || devmgrPort > 65535)
        throw qmrctl::UsageError("--devmgr-port must be a port number 1 to 65535");

    Checklist list;
    // Lives outside the checks because the first one fills it and the others read it. Until then
    // it holds the defaults.
    TSetting s;
    list.run(QStringLiteral("settings"), [&] {
        const QString file = QmrPaths::settingsFile();
        const QString writeFix =
            setFix("AIServer", QStringLiteral("HOST:PORT CYServer HOST:PORT DeviceID ID"));
        if (!QFileInfo::exists(file))
            return fail(QStringLiteral("no settings file %1").arg(file), writeFix);
        TSettingReadNotes notes;
        // Reading and checking are caught apart because the repairs differ: a file that cannot be
        // read has to be corrected or rewritten, a bad value can be set by its key.
        try {
            s.ReadFile(file, &notes);
        } catch (const QmrError &e) {
            return fail(e.message(), QStringLiteral("correct the file where the message points, or remove it "
                                                    "and write it again: ") +
                                         writeFix);
        }
        try {
            s.Check();
            qmrctl::checkAsTheClientsDo(s);
        } catch (const QmrError &e) {
            return fail(e.message(),
                        QStringLiteral("qmrctl settings set KEY VALUE (qmrctl settings set --help)"));
        }
        // Entries of the wrong type do not stop the reading, so they are a warning that names
        // them.
        if (!notes.WrongType.isEmpty())
            return warn(QStringLiteral("%1 read; ignored for their type: %2")
                            .arg(file, notes.WrongType.join(QStringLiteral(", "))),
                        QStringLiteral("qmrctl settings set KEY VALUE for each"));
        return ok(file);
    });

    // The servers, each behind a connect that fails fast.
    const auto serverDown = [](const QString &hostPort, const char *key, const QString &what) {
        // The tests go from cheap to slow: not set, badly written, not reachable. An empty result
        // means that the server took a connection and the check can go on to ask it something.
        if (hostPort.isEmpty())
            return std::optional<Finding>(fail(QStringLiteral("%1 not set").arg(QLatin1String(key)),
                                               setFix(key, QStringLiteral("HOST:PORT"))));
        if (!ServerAddress::isValid(hostPort))
            return std::optional<Finding>(
                fail(QStringLiteral("%1 is not HOST or HOST:PORT: %2").arg(QLatin1String(key), hostPort),
                     setFix(key, QStringLiteral("HOST:PORT"))));
        if (const auto why = unreachable(hostPort, QString::fromLatin1(key)))
            return std::optional<Finding>(
                fail(QStringLiteral("%1 at %2 does not answer: %3").arg(what, hostPort, *why),
                     QStringLiteral("start the %1, or correct the address: %2")
                         .arg(what, setFix(key, QStringLiteral("HOST:PORT")))));
        return std::optional<Finding>();
    };

    AIInitialize();
    bool aiUp = false;
    list.run(QStringLiteral("AI server"), [&] {
        if (auto down = serverDown(s.AIServer, "AIServer", QStringLiteral("AI server")))
            return *down;
        const QByteArray picture = testPicture(s.IMGFormat);
        const TAiPredict p =
            MapFromJson<TAiPredict>(AIPredict(picture, endpointWithDeadline(s, QDeadlineTimer(kAnswerMs))));
        // Set only once an answer has arrived and been mapped; an exception above leaves it false.
        // A server that refuses the picture still counts as up, so the dish image check asks it.
        aiUp = true;
        if (!p.Success)
            return fail(QStringLiteral("%1 refuses a test picture: %2").arg(s.AIServer, p.Msg),
                        QStringLiteral("see the AI server's log"));
        return ok(QStringLiteral("%1 recognised a %2-byte test picture (%3 dishes)")
                      .arg(s.AIServer)
                      .arg(picture.size())
                      .arg(p.Data.size()));
    });
    list.run(QStringLiteral("dish images"), [&] {
        // Without an answer before, this would only cost another time-out. It still counts as a
        // failure, with a pointer to the line to mend first.
        if (!aiUp)
            return fail(QStringLiteral("not asked: the AI server is not answering"),
                        QStringLiteral("mend the AI server line first"));
        if (!AIHasImageLibrary(endpointWithDeadline(s, QDeadlineTimer(kAnswerMs))))
            return fail(QStringLiteral("%1 has no dish-image library").arg(s.AIServer),
                        QStringLiteral("switch the library on in the AI server"));
        return ok(QStringLiteral("%1 has the dish-image library").arg(s.AIServer));
    });
    AIFinalize();

    {
        // The catering client with the settings read above: a file that did
        // not parse leaves the defaults to it, as it leaves them to the lines here.
        qmrctl::CateringSession session(s);
        // Set after the shop information has arrived, so an open port alone does not let the card
        // reader check go ahead.
        bool cyUp = false;
        list.run(QStringLiteral("catering server"), [&] {
            if (auto down = serverDown(s.CYServer, "CYServer", QStringLiteral("catering server")))
                return *down;
            const TShopInfo shop = CYGetShopInformation();
            cyUp = true;
            return ok(QStringLiteral("%1 answers: shop %2 %3").arg(s.CYServer, shop.Code, shop.Name));
        });
        list.run(QStringLiteral("card reader"), [&] {
            // Comes before the test of the server, since a missing DeviceID can be put right
            // whether or not the server answers.
            if (s.DeviceID.isEmpty())
                return fail(QStringLiteral("DeviceID not set"), setFix("DeviceID", QStringLiteral("ID")));
            if (!cyUp)
                return fail(QStringLiteral("not asked: the catering server is not answering"),
                            QStringLiteral("mend the catering server line first"));
            TDeviceMgrReadCardParamsRec rec;
            CYGetCardReaderInfo(rec);
            return ok(QStringLiteral("device %1 known; reader mode %2, port %3, rate %4")
                          .arg(s.DeviceID)
                          .arg(rec.rDeviceId)
                          .arg(rec.rComPort)
                          .arg(rec.rComRate));
        });
    }

    list.run(QStringLiteral("device manager"), [&] {
        const QString at = QStringLiteral("127.0.0.1:%1").arg(devmgrPort);
        // With card reading switched off no connection is tried, and the line is a warning, so
        // such an installation can still end with 0.
        if (!s.DeviceMgrReadCard)
            return warn(QStringLiteral("card reading is off (DeviceMgrReadCard false)"),
                        QStringLiteral("where cards are read: ") +
                            setFix("DeviceMgrReadCard", QStringLiteral("true")));
        if (const auto why = unreachable(at, QStringLiteral("device manager")))
            return fail(
                QStringLiteral("no device manager at %1: %2").arg(at, *why),
                QStringLiteral("start the device manager service (or give its port: --devmgr-port N)"));
        // Only the connection was tried; no command has been sent to the device manager.
        return ok(QStringLiteral("%1 takes connections; card reading on").arg(at));
    });

    list.run(QStringLiteral("card key"), [&] {
        const SecretStore store;
        QString key;
        // Only EUnsafeSecretFile is caught here, because it has its own repair for the store's
        // path. Other exceptions go to Checklist::run.
        try {
            key = store.cardKey();
        } catch (const EUnsafeSecretFile &e) {
            return fail(e.message(), qmrctl::unsafeSecretFileFix(store.path()));
        }
        const QString setKey = QStringLiteral("qmrctl secret set-card-key HEX12");
        // How bad a missing key is depends on the setting: a failure where cards are read, a
        // warning where reading is off.
        if (key.isEmpty())
            return s.DeviceMgrReadCard ? fail(QStringLiteral("no card key in %1").arg(store.path()), setKey)
                                       : warn(QStringLiteral("no card key (card reading is off)"), setKey);
        const auto mode = QFileInfo(store.path()).permissions();
        // Puts the owner's permissions together as octal digits: read and write give 0400 + 0200,
        // which the line below prints in base 8 with three places as 600.
        const int bits = (mode & QFileDevice::ReadOwner ? 0400 : 0) |
                         (mode & QFileDevice::WriteOwner ? 0200 : 0) |
                         (mode & QFileDevice::ExeOwner ? 0100 : 0);
        return ok(QStringLiteral("%1 in %2, mode %3 (owner only)")
                      .arg(qmrctl::maskSecret(key), store.path())
                      .arg(bits, 3, 8, QLatin1Char('0')));
    });

    list.run(QStringLiteral("camera"), [&] { return checkCamera(s); });

    list.run(QStringLiteral("sound"), [&] {
        // Stops the sound module on each way out of this check, the early returns and exceptions
        // included. The player is used only while the scope exists.
        struct ModuleScope {
            ModuleScope() { SoundModule::Start(); }
            ~ModuleScope() { SoundModule::Stop(); }
        } scope;
        const QString fix = QStringLiteral("connect speakers and check the user may use the audio device");
        TSoundPlayer *player = nullptr;
        try {
            player = GetMedia(QStringLiteral("Button"));
        } catch (const QmrError &e) {
            return warn(e.message(), fix);
        }
        // Only a warning, as the cashier runs without sound; a till without speakers does not make
        // the exit code 1.
        if (!player || !player->IsAudible())
            return warn(QStringLiteral("no sound device: %1").arg(SoundModule::AudioError()),
                        fix + QStringLiteral("; the cashier works without sound cues"));
        return ok(QStringLiteral("audio device open; cues in %1").arg(SoundModule::SoundFolder()));
    });

    list.run(QStringLiteral("Chinese font"), checkFont);
    list.run(QStringLiteral("disk space"), checkDisk);
    list.run(QStringLiteral("log folder"), checkLogFolder);
    // Warnings leave the exit code at 0, so a script that calls this sees failures only.
    return list.failed() ? 1 : 0;
}

const qmrctl::CommandRegistrar
    doctorCommand("doctor",
                  "[--devmgr-port N]  check this installation: one line per check with [ok], [warn] or "
                  "[FAIL], the finding and the fix; exit 1 when any line fails",
                  doctor);

} // namespace
