#pragma once

#include "FakeHttpServer.h"
#include "foundation/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A stand-in for the AI recognition server: serves every "/dmp/ai/..." path
// over FakeHttpServer. Tests script answers per path and read what the client
// sent; qmr-simulator runs it with a predict script and a sample library.
//
// Built-in behaviour (when no answer is scripted for the path):
//   predict                answers from the predict script, in turn, starting over at the end
//   modify, uploadlog      check the form, keep what came in, answer code 0
//   get_start_msg          the in-memory dish-image library (404 when the library is switched off)
//   set_state_msg          switches dishes on/off
//   photo_get_frame        stores a dish's zip of photos (none: the dish has no photos)
//   get_single_img_msg     a dish's zip, or JSON code 1 when it has none
//   taking_pictures_frame  the configured boxes
//   pre_build/build_state  a model build that runs for BuildDurationMs
// A malformed request gets HTTP 200 with "code" 1 and a "msg", as the real
// server answers; an unknown path gets 404, a method other than POST 405.

struct FakeAiServerOptions {
    uint16_t Port = 0; // 0: any free port
    QByteArray BindAddress = "127.0.0.1";
    // A JSON array of predict answers. An object or array element is sent as
    // its compact JSON; a string element is sent as its text as it stands
    // (for answers that are not JSON). Empty: one built-in answer.
    QString PredictScriptFile;
    // The library to start with (see simulator/README.md). Empty: no dishes.
    QString LibraryFile;
    bool ImageLibrary = true;   // false: the server has no image library
    int BuildDurationMs = 5000; // how long a model build takes
    // Answer predict by looking at the posted picture for the sample menu's
    // coloured plates (see Plates.h) instead of from the script.
    bool SeePlates = false;
    int AnswerDelayMs = 0;  // predict answers wait this long
    int AnswerJitterMs = 0; // plus up to this much more, the same sequence each run

    // The sample files shipped in simulator/data/ai.
    static FakeAiServerOptions sampleData();
};

class FakeAiServer {
public:
    struct Box {
        int64_t x = 0, y = 0, w = 0, h = 0;
    };
    struct LibraryItem {
        QString Code;
        int ImgCount = 0;
        bool Active = true;
        bool Builded = false;
        int64_t CreateTime = 0; // seconds since 1970-01-01 UTC
        QByteArray Zip;         // the dish's photos; empty when it has none
    };
    struct ModifyUpload {
        QByteArray Image;
        QByteArray FileName;
        QByteArray ContentType;
        QByteArray Info; // the "info" text as sent
    };
    struct LogUpload {
        QByteArray Image;
        QByteArray FileName;
        QByteArray Info;
        QByteArray Id;
    };

    explicit FakeAiServer(FakeAiServerOptions options = {});
    ~FakeAiServer();
    FakeAiServer(const FakeAiServer &) = delete;
    FakeAiServer &operator=(const FakeAiServer &) = delete;

    // Reads the script files and starts listening. Raises QmrError when a
    // file cannot be read or holds no valid script. Started again after
    // stop(), it listens on the port it had, its record of requests empty.
    void start();
    // Stops listening; what was recorded stays readable.
    void stop();
    bool isRunning() const;
    uint16_t port() const;
    QString hostPort() const; // "127.0.0.1:<port>", the form AIServer takes

    // ---- scripting ----
    // One-shot answers for one path: each request takes the next one, and
    // once they are used up the built-in behaviour answers again. Delays,
    // dropped connections and the other faults of ScriptedAnswer apply.
    void enqueue(const QByteArray &path, const ScriptedAnswer &answer);
    // Replaces the predict script; answers are used in turn.
    void setPredictAnswers(const QList<QByteArray> &answers);
    void setFrameBoxes(const QList<Box> &boxes);
    void setImageLibraryOffered(bool offered);
    void setBuildDurationMs(int ms);
    void setLibraryItem(const LibraryItem &item); // adds or replaces by code, keeping the order
    void clearLibrary();
    void setBuildTime(int64_t secondsSinceEpoch);

    // ---- what happened ----
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(const QByteArray &path) const;
    void clearRequests();
    std::vector<LibraryItem> library() const;
    int64_t buildTime() const;
    bool building() const;
    std::vector<ModifyUpload> modifies() const;
    std::vector<LogUpload> uploadLogs() const;

    // One line per request handled, for a console. Called on the server's
    // threads, so the sink must be thread-safe.
    void setEventSink(std::function<void(const QString &)> sink);

private:
    struct State;
    ScriptedAnswer handle(const RecordedRequest &request);
    std::unique_ptr<State> d;
    std::unique_ptr<FakeHttpServer> m_http;
};

namespace FakeZip {
// A zip archive with the entries stored uncompressed.
QByteArray makeStored(const QList<QPair<QByteArray, QByteArray>> &entries);
// The entry count of a zip archive's central directory; -1 when it is none.
int entryCount(const QByteArray &zip);
} // namespace FakeZip
