/*
 * Lists a V4L2 device's capture modes and formats one as a label. Three nested enumerations, over
 * pixel formats, sizes and frame intervals, append to one shared vector, which is then sorted and
 * stripped of duplicates.
 */
#include "camera/CaptureSettings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <numeric>
#include <sys/ioctl.h>
#include <unistd.h>

QString FormatCaptureSetting(const TCameraSetting &setting)
{
    // For 1920 x 1080 the divisor is 120, giving 16:9. It is zero when both sides are zero, hence
    // the check before dividing.
    const int divisor = std::gcd(setting.Width, setting.Height);
    const int aw = divisor ? setting.Width / divisor : 0, ah = divisor ? setting.Height / divisor : 0;
    return QStringLiteral("(%1:%2)  %3 x %4 x %5")
        .arg(aw)
        .arg(ah)
        .arg(setting.Width)
        .arg(setting.Height)
        .arg(setting.FrameRate, 0, 'f', 2);
}

namespace {
// Repeats a call that a signal interrupted; otherwise the loops below would take the interruption
// for the end of a list.
int xioctl(int fd, unsigned long request, void *arg)
{
    int rc;
    do
        rc = ::ioctl(fd, request, arg);
    while (rc == -1 && errno == EINTR);
    return rc;
}

// Frame rates of one size; stepwise ranges give their two ends.
void addIntervals(int fd, uint32_t format, uint32_t width, uint32_t height, TCameraSettings &out)
{
    // The driver gives seconds per frame, so the fraction is inverted: 1/30 becomes 30. A zero in
    // either part is skipped, which also avoids dividing by zero.
    auto add = [&](const v4l2_fract &f) {
        if (f.numerator > 0 && f.denominator > 0)
            out.push_back({int32_t(width), int32_t(height), double(f.denominator) / f.numerator});
    };
    v4l2_frmivalenum ival{};
    ival.pixel_format = format;
    ival.width = width;
    ival.height = height;
    // A failing call is the normal end of the list; the limit of 64 stops the loop if a driver
    // keeps answering.
    for (ival.index = 0; ival.index < 64 && xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0;
         ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            add(ival.discrete);
        } else {
            // The shortest interval is the highest rate. One entry describes the whole range, so
            // the loop ends after it.
            add(ival.stepwise.min);
            add(ival.stepwise.max);
            break;
        }
    }
}

void addSizes(int fd, uint32_t format, TCameraSettings &out)
{
    v4l2_frmsizeenum size{};
    size.pixel_format = format;
    for (size.index = 0; size.index < 256 && xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            addIntervals(fd, format, size.discrete.width, size.discrete.height, out);
        } else {
            addIntervals(fd, format, size.stepwise.max_width, size.stepwise.max_height, out);
            addIntervals(fd, format, size.stepwise.min_width, size.stepwise.min_height, out);
            break;
        }
    }
}
} // namespace

TCameraSettings ListV4l2CaptureSettings(const QString &devicePath)
{
    TCameraSettings out;
    const int fd = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return out;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; desc.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
        addSizes(fd, desc.pixelformat, out);
    ::close(fd);
    // Orders by all three fields that equality compares, because std::unique removes just
    // neighbouring duplicates. A mode offered in two pixel formats thus appears once.
    std::sort(out.begin(), out.end(), [](const TCameraSetting &a, const TCameraSetting &b) {
        if (a.Width != b.Width)
            return a.Width > b.Width;
        if (a.Height != b.Height)
            return a.Height > b.Height;
        return a.FrameRate > b.FrameRate;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
