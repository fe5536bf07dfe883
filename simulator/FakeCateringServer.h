#pragma once

#include "FakeCateringPay.h"
#include "FakeHttpServer.h"
#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The sample menu of the source tree: simulator/data/catering.
QString FakeCateringDefaultDataDir();

struct FakeCateringOptions {
    // Folder holding menu.json (and the logo file it names).
    QString dataDir = FakeCateringDefaultDataDir();
    uint16_t port = 0; // 0: any free port
    QByteArray bindAddress = "127.0.0.1";
};

// A catering (point-of-sale) server for tests and the simulator, answering
// from a sample menu: shop, brand and logo, plugin flags, system setting
// values, sellable items, the dish archive with and without a price plan, the
// price plans, small classes and a price preview that computes real totals.
//
// It runs on FakeHttpServer, so everything a test needs from that is here too:
// scripted answers per path (they win over the menu), faults, and every
// request recorded byte for byte.
//
// Areas added later (settlement, refund, members) register their paths with
// setRoute(); a route sees the request with its body already parsed.
class FakeCateringServer {
public:
    using Options = FakeCateringOptions;

    // A parsed request and the answer to give. `body` is the request's JSON
    // (byte-order mark skipped), null for an empty body.
    struct Call {
        const RecordedRequest &request;
        const Json &body;
    };
    using Route = std::function<ScriptedAnswer(const Call &)>;

    // Reads the menu; raises QmrError when it cannot. Not listening yet.
    explicit FakeCateringServer(Options options = {});
    ~FakeCateringServer();
    FakeCateringServer(const FakeCateringServer &) = delete;
    FakeCateringServer &operator=(const FakeCateringServer &) = delete;

    void start();
    void stop();
    bool isRunning() const;
    uint16_t port() const;
    QString hostPort() const; // "127.0.0.1:<port>", what CYServer takes

    // The HTTP layer: enqueue(), requests(), requestsFor(), clearRequests().
    // Only valid while running.
    FakeHttpServer &http();

    // One-shot answers for a path, used in order before the menu's answer,
    // each once; then the path answers from the menu again. (FakeHttpServer's
    // own enqueue() repeats its last answer for ever.)
    void answerOnce(const QByteArray &path, const ScriptedAnswer &answer);
    // The same with the envelope {"code":1,"msg":"","data":...}, or a failing one.
    void answerDataOnce(const QByteArray &path, const Json &data);
    void answerFailureOnce(const QByteArray &path, int code, const QString &msg);
    // Bodies of the requests to a path so far, as sent.
    std::vector<QByteArray> bodiesFor(const QByteArray &path) const;

    // Server state a test can change at any time.
    void setPluginFlag(const QString &code, bool enabled);
    void setSettingValue(int64_t key, const QString &value);
    void removeSettingValue(int64_t key);
    // titleMode/logoMode 2 with these values; an empty logo path gives logoMode 0.
    void setBrand(const QString &title, const QString &logoPath, const QByteArray &logoBytes);

    // Adds or replaces the handler of a path.
    void setRoute(const QByteArray &path, Route route);

    // Token, settlement, card reader, settled bills and member services, with
    // their state and test hooks (FakeCateringPay.h).
    FakeCateringPay &pay();

    // The sample menu as loaded (see simulator/README.md).
    Json menu() const;
    // The "data" of a price preview for a request body; raises QmrError with
    // the text the server answers for a bad request.
    Json priceBill(const Json &body) const;

    // One line per request answered ("/path: code 1"), for a console. Called
    // on the server's threads, so the sink must be thread-safe.
    void setEventSink(std::function<void(const QString &)> sink);

    // Envelope helpers for routes.
    static ScriptedAnswer ok(const Json &data);
    static ScriptedAnswer failure(int code, const QString &msg);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
