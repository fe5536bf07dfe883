#include "Command.h"

#include "ai/AiClient.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "foundation/UiThread.h"
#include "recognition/WorkingThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <mutex>

// `qmrctl recognize IMAGE...`: runs the real recognition loop against the
// configured AI server, with the given picture files standing in for the
// camera, and prints what the loop sees. An installer can watch what the
// server says about real tray pictures and when the cashier screen would
// take a tray as final.
namespace {

using qmrctl::Args;
using qmrctl::UsageError;

TSetting loadSettings()
{
    return qmrctl::readSettings();
}

Json foodJson(const TAiPredictDataFood &food)
{
    return Json{{"id", qjson::toStd(food.ID)}, {"confidence", qjson::toStd(food.Confidence)}};
}

// The boxes in the shape the server sent them.
Json boxesJson(const TAiPredictDataArray &data)
{
    Json boxes = Json::array();
    for (const TAiPredictData &box : data) {
        Json ext = Json::array();
        for (const TAiPredictDataFood &f : box.ExtFoods)
            ext.push_back(foodJson(f));
        boxes.push_back(
            Json{{"rect",
                  {{"x", box.Rect.CenterX}, {"y", box.Rect.CenterY}, {"w", box.Rect.W}, {"h", box.Rect.H}}},
                 {"food", foodJson(box.Food)},
                 {"ext", std::move(ext)}});
    }
    return boxes;
}

QList<QByteArray> readImages(const QStringList &paths)
{
    QList<QByteArray> images;
    for (const QString &path : paths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw QmrError(QStringLiteral("读取图像失败[%1]: %2").arg(path, f.errorString()));
        QByteArray bytes = f.readAll();
        if (bytes.isEmpty())
            throw QmrError(QStringLiteral("读取图像失败[%1]: 文件为空").arg(path));
        images << bytes;
    }
    return images;
}

int recognize(const Args &args)
{
    if (args.positional().isEmpty())
        throw UsageError("recognize needs at least one image file");
    const bool loop = args.has(QStringLiteral("--loop"));
    int64_t count = -1;
    if (args.has(QStringLiteral("--count"))) {
        bool ok = false;
        count = args.value(QStringLiteral("--count")).toLongLong(&ok);
        if (!ok || count <= 0)
            throw UsageError("--count takes a positive number");
    }
    const QList<QByteArray> images = readImages(args.positional());

    const TSetting settings = loadSettings();
    // The loop would only say so once and then wait for a server for ever.
    if (settings.AIServer.isEmpty())
        throw QmrError(QStringLiteral("未设置识别服务器"));
    Settings::Update([&](TSetting &s) { s = settings; }, false);

    AIInitialize();
    std::atomic<int64_t> handed{0};
    std::atomic<bool> finished{false};
    // The view hears only of answers that were read as a tray.
    std::atomic<bool> recognised{false};
    {
        TWorkingThread thread;
        StopSignal *stop = &thread.stopSignal();
        // Output is written on this (the UI) thread only, so lines never mix.
        const auto print = [stop](Json event) { UiThread::runSync([&] { qmrctl::printJson(event); }, stop); };

        thread.SetOnGetImage([&](const QString &, QByteArray &stream) {
            const int64_t n = handed.load();
            // A count goes on through the pictures in turn until it is reached.
            const bool exhausted = !loop && count < 0 && n >= images.size();
            if (exhausted || (count > 0 && n >= count)) {
                // Called again only after the previous cycle has finished,
                // so every event of the last request has been printed.
                if (!finished.exchange(true))
                    UiThread::post([] { QCoreApplication::quit(); });
                return false;
            }
            stream = images[int(n % images.size())];
            handed.store(n + 1);
            return true;
        });
        thread.SetOnUpdateView([print, &recognised](const TAiPredictDataArray &data, uint32_t) {
            recognised = true;
            print(Json{{"event", "answer"}, {"data", boxesJson(data)}});
        });
        thread.SetOnAddOrder([print](const TAiPredictDataArray &data) {
            print(Json{{"event", "report"}, {"data", boxesJson(data)}});
        });
        thread.SetOnSyncError([](const QString &text) {
            qmrctl::printJson(Json{{"event", "error"}, {"text", qjson::toStd(text)}});
        });
        thread.Start();
        QCoreApplication::exec();
    }
    AIFinalize();
    // Every picture failing is a failed run, whatever was printed on the way.
    return recognised ? 0 : 1;
}

const qmrctl::CommandRegistrar
    cmd("recognize",
        "IMAGE... [--loop] [--count N]  run the recognition loop on picture files, one JSON line per event "
        "(each picture once; --count N sends N pictures in turn, --loop goes on until stopped)",
        recognize);

} // namespace
