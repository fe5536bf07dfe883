#include "Command.h"

#include "camera/CaptureSettings.h"
#include "camera/DemoVideo.h"
#include "foundation/QmrError.h"

namespace {

// What a camera on site offers: the capture modes its V4L2 device lists,
// labelled the way the settings dialog shows them.
int cameraModes(const qmrctl::Args &args)
{
    bool ok = false;
    const int index = args.value(QStringLiteral("--device"), QStringLiteral("0")).toInt(&ok);
    if (!ok || index < 0 || index > 255)
        throw qmrctl::UsageError("--device takes a number from 0 to 255");
    const QString path = QStringLiteral("/dev/video%1").arg(index);
    Json modes = Json::array();
    for (const TCameraSetting &s : ListV4l2CaptureSettings(path))
        modes.push_back(Json{{"width", s.Width},
                             {"height", s.Height},
                             {"frameRate", s.FrameRate},
                             {"label", FormatCaptureSetting(s).toStdString()}});
    qmrctl::printJson(Json{{"device", path.toStdString()}, {"modes", modes}});
    return 0;
}

// A moving tray picture to run the client without a camera:
// QMR_CAMERA=file:OUT make run.
int cameraDemoVideo(const qmrctl::Args &args)
{
    const QString out = args.positional(0);
    const QStringList size = args.value(QStringLiteral("--size"), QStringLiteral("1920x1080")).split('x');
    bool okW = false, okH = false, okF = false;
    const int width = size.value(0).toInt(&okW), height = size.value(1).toInt(&okH);
    const int frames = args.value(QStringLiteral("--frames"), QStringLiteral("150")).toInt(&okF);
    if (size.size() != 2 || !okW || !okH || !okF)
        throw qmrctl::UsageError("--size takes WxH and --frames a number");
    WriteDemoVideo(out, width, height, frames, 30);
    qmrctl::printJson(
        Json{{"file", out.toStdString()}, {"width", width}, {"height", height}, {"frames", frames}});
    return 0;
}

qmrctl::CommandRegistrar regModes(QStringLiteral("camera modes"),
                                  QStringLiteral("[--device N]  the capture modes a V4L2 camera lists"),
                                  cameraModes);
qmrctl::CommandRegistrar
    regDemo(QStringLiteral("camera demo-video"),
            QStringLiteral("OUT.avi [--size WxH] [--frames N]  write a moving tray video "
                           "(MJPG, 30 fps) for QMR_CAMERA=file:OUT.avi"),
            cameraDemoVideo);

} // namespace
