/*
 * Plays real files through FileCamera and checks what comes out: size, rate, order of frames and
 * error texts. The tests write small videos or pictures into a temporary directory, and Seen
 * collects what the source reports from its own thread. Each video frame carries a grey mark in
 * its corner that survives lossy coding, so a frame can be traced back to its index. Other tests
 * cover how a selection text becomes a source, and one runs a file through the whole
 * CameraPipeline.
 */
#include "camera/FileCamera.h"
#include "camera/CameraPipeline.h"
#include "camera/CameraSelection.h"
#include "foundation/QmrError.h"

#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

using namespace std::chrono_literals;

// The grey level of frame `index` in the top-left block of a marked video.
int DemoFrameMark(int index)
{
    // Ten marks from 20 to 200 in steps of 20, repeating after frame 9; the wide steps leave room
    // for coding errors.
    return 20 + (index % 10) * 20;
}

// A small MJPG AVI whose frames say their number through the lossy codec:
// frame i has DemoFrameMark(i) in its top-left 16 x 16 block.
void writeMarkedVideo(const QString &path, int width, int height, int frames, double frameRate)
{
    cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), frameRate, cv::Size(width, height));
    ASSERT_TRUE(writer.isOpened());
    cv::Mat frame(height, width, CV_8UC3);
    for (int i = 0; i < frames; ++i) {
        // The same matrix is used for every frame, so the background is painted again to remove
        // the last circle.
        frame.setTo(cv::Scalar(200, 205, 210));
        cv::circle(frame, cv::Point(width / 2 + i * 3, height / 2), height / 4, cv::Scalar(40, 90, 220),
                   cv::FILLED);
        // Drawn after the circle so that nothing covers it. An even block of this size fills whole
        // 8 x 8 coding blocks and so keeps its level almost unchanged.
        frame(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(DemoFrameMark(i)));
        writer.write(frame);
    }
}

// What a file source delivered: the corner mark and size of each frame, or its error.
struct Seen {
    // Guards the fields below, which the source's thread writes while the test reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> marks;
    cv::Size size;
    int channels = 0;
    QString error;

    // Call this before Open, so that no early frame or error is lost. The callbacks keep a pointer
    // to this object, so it must live longer than the source.
    void attach(CameraSource &source)
    {
        source.SetOnFrame([this](const cv::Mat &frame) {
            {
                std::lock_guard lock(mutex);
                // Point 8, 8 is in the middle of the marked block, away from its blurred edges.
                // Reading it as Vec3b requires three-channel frames.
                marks.push_back(frame.at<cv::Vec3b>(8, 8)[0]);
                size = frame.size();
                channels = frame.channels();
            }
            changed.notify_all();
        });
        source.SetOnError([this](const QString &message) {
            {
                std::lock_guard lock(mutex);
                error = message;
            }
            changed.notify_all();
        });
    }
    bool waitFrames(size_t n)
    {
        std::unique_lock lock(mutex);
        // The source goes on delivering, so there may be more than n frames by the time the waiter
        // wakes.
        return changed.wait_for(lock, 30s, [&] { return marks.size() >= n; });
    }
    bool waitError()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return !error.isEmpty(); });
    }
};

// The index of the demo frame a mark belongs to (the codec moves it a little).
int frameOfMark(int mark)
{
    // The tolerance of 6 is less than half the step of 20, so a level fits one index at most: 63
    // is frame 2 with mark 60, while 70 fits none and gives -1.
    for (int i = 0; i < 10; ++i)
        if (std::abs(mark - DemoFrameMark(i)) <= 6)
            return i;
    return -1;
}

} // namespace

TEST(FileCamera, PlaysAnMjpgVideoInALoopAtItsSizeAndRate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tray.avi");
    writeMarkedVideo(path, 96, 64, 10, 50);
    Seen seen; // outlives the source whose thread reports into it
    // The rate passed here is 5 but the file says 50; the check below shows that a video's own
    // rate wins.
    FileCamera camera(path, 5);
    seen.attach(camera);
    camera.Open(1920, 1080);
    camera.SetEnabled(true);
    // With 10 frames in the file, 25 deliveries cross the loop point twice.
    ASSERT_TRUE(seen.waitFrames(25));
    EXPECT_DOUBLE_EQ(camera.frameRate(), 50);
    // Declared after the camera and so released before the camera is destroyed. Otherwise its
    // thread could be stuck in a callback on this mutex while the source is being ended.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.size, cv::Size(96, 64));
    EXPECT_EQ(seen.channels, 3);
    // Frames 0..9 in order, then 0 again.
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(frameOfMark(seen.marks[i]), int(i % 10)) << "frame " << i << " mark " << seen.marks[i];
}

TEST(FileCamera, PlaysAnMp4ThroughTheFfmpegBackend)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tray.mp4");
    {
        // The inner block destroys the writer before the file is played, because an MP4 is
        // complete only once its writer has closed it.
        cv::VideoWriter writer(path.toStdString(), cv::CAP_FFMPEG,
                               cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 5; ++i)
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(DemoFrameMark(i))));
    }
    Seen seen; // outlives the source whose thread reports into it
    FileCamera camera(path, 5);
    seen.attach(camera);
    camera.Open(640, 480);
    camera.SetEnabled(true);
    // Eight frames from a file of five also prove that playback starts over with this backend.
    ASSERT_TRUE(seen.waitFrames(8));
    EXPECT_DOUBLE_EQ(camera.frameRate(), 25);
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.size, cv::Size(64, 48));
}

TEST(FileCamera, AStillImageRepeatsAtTheFrameRateSetting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tray.png");
    // PNG is lossless, so the blue value 77 can be compared exactly, without the tolerance the
    // videos need.
    ASSERT_TRUE(cv::imwrite(path.toStdString(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(77, 1, 2))));
    Seen seen;
    FileCamera camera(path, 60);
    seen.attach(camera);
    camera.Open(1920, 1080);
    camera.SetEnabled(true);
    ASSERT_TRUE(seen.waitFrames(3));
    // A picture has no rate of its own, so here the setting of 60 applies.
    EXPECT_DOUBLE_EQ(camera.frameRate(), 60);
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.size, cv::Size(40, 30));
    for (int mark : seen.marks)
        EXPECT_EQ(mark, 77);
}

TEST(FileCamera, AMissingFileOrOneThatIsNoVideoIsReportedAndDeliversNothing)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.avi");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a video, only a few words\n");
    // Closing flushes the text to disk before the camera tries to read it.
    f.close();
    struct Case {
        QString path;
        QString error;
    };
    // A directory counts as a missing file although the path exists. A file that exists but holds
    // no video gets a message of its own.
    const Case cases[] = {
        {dir.filePath("none.avi"), QStringLiteral("视频文件不存在[%1]").arg(dir.filePath("none.avi"))},
        {dir.path(), QStringLiteral("视频文件不存在[%1]").arg(dir.path())},
        {text, QStringLiteral("不是视频文件[%1]").arg(text)},
    };
    for (const Case &c : cases) {
        Seen seen;
        FileCamera camera(c.path, 30);
        seen.attach(camera);
        camera.Open(640, 480);
        camera.SetEnabled(true);
        // The error comes from the source's thread, so neither Open nor SetEnabled reports it
        // directly and the test has to wait.
        ASSERT_TRUE(seen.waitError()) << c.path.toStdString();
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.error, c.error);
        EXPECT_TRUE(seen.marks.empty());
    }
}

TEST(CameraSelection, TheEnvironmentValueNamesTheSource)
{
    // An empty value selects device 0.
    EXPECT_EQ(CreateCameraSource(QString(), 30)->Description(), QStringLiteral("device 0"));
    EXPECT_EQ(CreateCameraSource(QStringLiteral("device:2"), 30)->Description(), QStringLiteral("device 2"));
    EXPECT_EQ(CreateCameraSource(QStringLiteral("file:/tmp/a b.avi"), 30)->Description(),
              QStringLiteral("file /tmp/a b.avi"));
    // In turn: no index, a negative one, no number, an index too high, no path, an unknown kind,
    // and a bare number without its prefix. All of them are refused at creation, before anything
    // is opened.
    for (const char *bad : {"device:", "device:-1", "device:x", "device:999", "file:", "usb:1", "0"})
        EXPECT_THROW(CreateCameraSource(QString::fromLatin1(bad), 30), QmrError) << bad;
}

// No camera on this machine (or not at that index): the open fails on the
// source's thread, is reported, and the source ends quietly.
TEST(OpenCvCamera, ADeviceThatIsNotThereIsReported)
{
    Seen seen;
    // Index 250 is still accepted, unlike 999 above, so creation succeeds and the failure shows up
    // only at the open.
    auto camera = CreateCameraSource(QStringLiteral("device:250"), 30);
    seen.attach(*camera);
    camera->Open(640, 480);
    camera->SetEnabled(true);
    ASSERT_TRUE(seen.waitError());
    EXPECT_TRUE(seen.error.contains(QStringLiteral("/dev/video250")));
    EXPECT_TRUE(camera->CaptureSettings().empty());
}

// A video file through the whole pipeline, the way QMR_CAMERA=file:… runs it.
TEST(FileCamera, AVideoFileReachesTheViewCutToTheClip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tray.avi");
    writeMarkedVideo(path, 320, 240, 5, 30);
    std::mutex mutex;
    std::condition_variable changed;
    int repaints = 0;
    CameraPipeline::Hooks hooks;
    hooks.createSource = [&] { return CreateCameraSource(QStringLiteral("file:") + path, 30); };
    hooks.requestRepaint = [&] {
        {
            std::lock_guard lock(mutex);
            ++repaints;
        }
        changed.notify_all();
    };
    // The clip is the top-left quarter of the 320 x 240 video, so the marked block stays inside
    // it.
    hooks.clipRectSetting = [] { return TRectF{0, 0, 160, 120}; };
    hooks.requestedSize = [] { return QSize(1920, 1080); };
    // Declared after the mutex, the condition variable and the counter that its hooks refer to, so
    // it is destroyed before them.
    CameraPipeline pipeline(hooks);
    pipeline.SetClipperMode(TCameraClipperMode::ccmOn);
    pipeline.InitCamera();
    {
        std::unique_lock lock(mutex);
        // The repaint request tells that a picture has been published, so TakeFrame below must
        // find one.
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return repaints > 0; }));
    }
    auto frame = pipeline.TakeFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->image.size(), QSize(160, 120));
    EXPECT_TRUE(frame->geometryChanged);
    // The frame mark sits in the top-left block, inside the clip.
    EXPECT_GE(frameOfMark(qBlue(frame->image.pixel(8, 8))), 0);
}
