#include "Command.h"

#include "camera/CaptureSettings.h"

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

qmrctl::CommandRegistrar regModes(QStringLiteral("camera modes"),
                                  QStringLiteral("[--device N]  the capture modes a V4L2 camera lists"),
                                  cameraModes);

} // namespace
