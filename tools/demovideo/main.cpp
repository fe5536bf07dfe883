// qmr-demovideo: writes the demo tray video the seeing simulator understands:
// trays of the sample menu's coloured plates slid under the camera, held
// still long enough to be recognised, a hand passing over, taken away again.
// Everything is drawn here, so no media has to be downloaded or committed.

#include "Plates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

namespace {

struct Plate {
    const char *code;
    cv::Point2f at; // inside the tray, 0..1 both ways
    float size;     // plate radius as a share of the picture's height
    float angle;
};

struct Act {
    std::vector<Plate> plates;
    double in = 1.0;    // seconds to slide in from the left
    double hold = 10.0; // seconds the tray stays still
    double handAt = -1; // seconds into the hold when a hand passes over (for 1.5 s); < 0: none
    double out = 1.0;   // seconds to slide out to the right
    double gap = 2.0;   // seconds of empty counter after it
};

std::vector<Act> demoActs()
{
    return {
        {{{"A001", {0.25f, 0.3f}, 0.13f, 0},
          {"A003", {0.7f, 0.3f}, 0.12f, 20},
          {"B001", {0.45f, 0.72f}, 0.11f, 0}},
         1.0,
         11.0,
         5.0,
         1.0,
         2.0},
        {{{"A002", {0.25f, 0.35f}, 0.12f, 0},
          {"A002", {0.72f, 0.35f}, 0.12f, 0},
          {"C001", {0.5f, 0.75f}, 0.1f, 0}},
         1.0,
         10.0,
         -1,
         1.0,
         2.0},
        {{{"D002", {0.2f, 0.3f}, 0.11f, 10},
          {"E002", {0.75f, 0.28f}, 0.09f, 0},
          {"A004", {0.3f, 0.74f}, 0.11f, 40},
          {"B002", {0.72f, 0.72f}, 0.1f, 0}},
         1.0,
         10.0,
         4.0,
         1.0,
         2.0},
        {{{"A005", {0.5f, 0.5f}, 0.15f, 0}}, 1.0, 9.0, -1, 1.0, 2.0},
    };
}

// The short cut for tests: one tray, slid in and held, then the loop starts over.
std::vector<Act> shortActs()
{
    return {
        {{{"A001", {0.3f, 0.45f}, 0.16f, 0}, {"A003", {0.72f, 0.5f}, 0.14f, 15}}, 0.5, 5.0, -1, 0.0, 0.0}};
}

// The cut for the latency benchmark: each tray is put down at once (no
// slide), so one frame is the first to show it; three trays of different
// dishes, so each one is a new tray to the recogniser.
std::vector<Act> latencyActs()
{
    return {{{{"A001", {0.3f, 0.45f}, 0.16f, 0}, {"A003", {0.72f, 0.5f}, 0.14f, 15}}, 0.0, 2.0, -1, 0.0, 1.0},
            {{{"B001", {0.3f, 0.4f}, 0.15f, 0}, {"C001", {0.7f, 0.55f}, 0.14f, 0}}, 0.0, 2.0, -1, 0.0, 1.0},
            {{{"A002", {0.5f, 0.5f}, 0.17f, 10}}, 0.0, 2.0, -1, 0.0, 1.0}};
}

double actLength(const Act &a)
{
    return a.in + a.hold + a.out + a.gap;
}

void drawFrame(cv::Mat &frame, const cv::Mat &counter, const std::vector<Act> &acts, double lead, double t)
{
    counter.copyTo(frame);
    if (t < lead)
        return;
    t -= lead;
    for (const Act &act : acts) {
        const double length = actLength(act);
        if (t >= length) {
            t -= length;
            continue;
        }
        const int w = frame.cols, h = frame.rows;
        const cv::Rect home(int(w * 0.15), int(h * 0.1), int(w * 0.7), int(h * 0.8));
        double dx = 0; // tray offset from its place, in pixels
        if (t < act.in)
            dx = -(1.0 - t / act.in) * (home.x + home.width);
        else if (t >= act.in + act.hold && t < act.in + act.hold + act.out)
            dx = (t - act.in - act.hold) / act.out * (w - home.x);
        else if (t >= act.in + act.hold + act.out)
            return; // the empty counter between trays
        const cv::Rect tray = home + cv::Point(int(dx), 0);
        Plates::drawTray(frame, tray);
        for (const Plate &p : act.plates) {
            const cv::Point2f centre(float(tray.x + p.at.x * tray.width),
                                     float(tray.y + p.at.y * tray.height));
            const float r = p.size * float(h);
            Plates::draw(frame, centre, {r, r * 0.9f}, p.angle,
                         *Plates::colourOf(QString::fromLatin1(p.code)));
        }
        if (act.handAt >= 0) {
            const double s = t - act.in - act.handAt;
            if (s >= 0 && s < 1.5) {
                // Down from the top edge to the tray's middle and back up.
                const double reach = s < 0.75 ? s / 0.75 : (1.5 - s) / 0.75;
                const cv::Point2f tips(float(tray.x + tray.width * 0.5),
                                       float(reach * tray.y + reach * tray.height * 0.5));
                Plates::drawHand(frame, tips, float(h) / 720.f, 90);
            }
        }
        return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Writes the demo tray video (MJPG AVI) for the seeing simulator."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The .avi file to write."));
    p.addOption(
        {QStringLiteral("short"),
         QStringLiteral("The short low-resolution cut for tests (640x360, 10 frames per second, 6 s).")});
    p.addOption({QStringLiteral("latency"),
                 QStringLiteral("The cut for the latency benchmark (640x360, 30 frames per second, three "
                                "trays put down at once, 9.5 s).")});
    p.process(app);
    if (p.positionalArguments().size() != 1) {
        std::fprintf(stderr, "qmr-demovideo: give the file to write (see --help)\n");
        return 2;
    }
    const bool isShort = p.isSet(QStringLiteral("short"));
    const bool isLatency = p.isSet(QStringLiteral("latency"));
    const cv::Size size = isShort || isLatency ? cv::Size(640, 360) : cv::Size(1280, 720);
    const double fps = isShort ? 10 : 30;
    const double lead = isShort || isLatency ? 0.5 : 2.0;
    const std::vector<Act> acts = isShort ? shortActs() : isLatency ? latencyActs() : demoActs();
    double seconds = lead;
    for (const Act &a : acts)
        seconds += actLength(a);

    const QString file = p.positionalArguments().front();
    const QString partial = file + QStringLiteral(".part.avi");
    cv::VideoWriter writer;
    if (!writer.open(partial.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                     fps, size)) {
        std::fprintf(stderr, "qmr-demovideo: cannot write %s\n", qPrintable(partial));
        return 1;
    }
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, 75);
    cv::Mat counter(size, CV_8UC3);
    Plates::drawCounter(counter, 1);
    cv::Mat frame(size, CV_8UC3);
    const int frames = int(seconds * fps);
    for (int i = 0; i < frames; ++i) {
        drawFrame(frame, counter, acts, lead, i / fps);
        writer.write(frame);
    }
    writer.release();
    // Written under another name and renamed, so a build that is stopped
    // half-way never leaves a cut-off video that looks complete.
    QFile::remove(file);
    if (!QFile::rename(partial, file)) {
        std::fprintf(stderr, "qmr-demovideo: cannot rename %s to %s\n", qPrintable(partial),
                     qPrintable(file));
        return 1;
    }
    std::printf("%s: %d frames, %dx%d at %.0f per second\n", qPrintable(QFileInfo(file).fileName()), frames,
                size.width, size.height, fps);
    return 0;
}
