/*
 * Runs the AI client functions against a FakeAiServer over real HTTP, so that other tests can rely
 * on the fake behaving like a service. A test sets up options or library items, starts the server,
 * builds an endpoint from its address and then calls the client. Results are checked from both
 * sides: what the client returns or raises, and what the server recorded in library(), modifies()
 * and requests(). The last test covers FakeZip, which makes and counts the archives used as dish
 * photos.
 */
#include "FakeAiServer.h"
#include "AiTestUtil.h"
#include "TestSupport.h"
#include "ai/AiLibrary.h"
#include "net/HttpClient.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using aitest::errorOf;

namespace {

// The callers here start the server first, so the address holds the port it really listens on. The
// endpoint is a copy of that address and does not follow a later change.
AiEndpoint endpointOf(const FakeAiServer &s)
{
    AiEndpoint e;
    e.Server = s.hostPort();
    e.ImageFormat = QStringLiteral("jpg");
    return e;
}

} // namespace

// The three entries are served in turn and the fourth request starts again at the first. An entry
// that is a JSON string is sent as its bare text, without quotes, which lets a script produce
// answers that are not JSON.
TEST(FakeAiServer, PredictCyclesThroughTheScriptFile)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("predict.json");
    testsupport::writeFile(
        script,
        R"([{"code":0,"success":true,"data":[]}, "plain <text>", {"code":1,"msg":"x","success":false}])");
    FakeAiServerOptions o;
    o.PredictScriptFile = script;
    FakeAiServer server(o);
    server.start();
    const AiEndpoint e = endpointOf(server);
    EXPECT_EQ(AIPredict("img", e), R"({"code":0,"success":true,"data":[]})");
    EXPECT_EQ(AIPredict("img", e), "plain <text>");
    EXPECT_EQ(AIPredict("img", e), R"({"code":1,"msg":"x","success":false})");
    EXPECT_EQ(AIPredict("img", e), R"({"code":0,"success":true,"data":[]})");

    // No image: the server's refusal, still with status 200.
    const TAiPredict refused = MapFromJson<TAiPredict>(AIPredict(QByteArray(), e));
    EXPECT_EQ(refused.Code, 1);
    EXPECT_FALSE(refused.Success);
}

TEST(FakeAiServer, SampleDataStartsAndMaps)
{
    FakeAiServer server(FakeAiServerOptions::sampleData());
    server.start();
    const AiEndpoint e = endpointOf(server);
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(MapFromJson<TAiPredict>(AIPredict("img", e))) << i;
    // The list and the archives must agree: a dish that claims pictures delivers a zip with
    // exactly that many entries, and one with none raises an error instead of returning an empty
    // archive.
    TIMPTool_Info info;
    AIGetStartMsg(info, e);
    ASSERT_FALSE(info.Items.isEmpty());
    for (const TIMPTool_Item &item : info.Items) {
        if (item.ImgCount > 0)
            EXPECT_EQ(FakeZip::entryCount(AIGetSingleImgMsg(item.Code, e)), item.ImgCount)
                << item.Code.toStdString();
        else
            EXPECT_NE(errorOf([&] { AIGetSingleImgMsg(item.Code, e); }), "<no error>");
    }
}

TEST(FakeAiServer, BadScriptFilesAreRefusedAtStart)
{
    QTemporaryDir dir;
    // Each row spoils one of the two files and leaves the other option unset through nullptr, so a
    // refusal can only come from the file named. An empty list counts as bad, not as "nothing to
    // serve".
    const struct {
        const char *predict;
        const char *library;
    } cases[] = {
        {"[]", nullptr}, {"{}", nullptr}, {"[1,", nullptr}, {nullptr, "[]"}, {nullptr, R"({"items":[]})"}};
    for (const auto &c : cases) {
        FakeAiServerOptions o;
        if (c.predict) {
            o.PredictScriptFile = dir.filePath("p.json");
            testsupport::writeFile(o.PredictScriptFile, c.predict);
        }
        if (c.library) {
            o.LibraryFile = dir.filePath("l.json");
            testsupport::writeFile(o.LibraryFile, c.library);
        }
        FakeAiServer server(o);
        EXPECT_NE(errorOf([&] { server.start(); }), "<no error>") << (c.predict ? c.predict : c.library);
        EXPECT_FALSE(server.isRunning());
    }
    FakeAiServerOptions missing;
    missing.PredictScriptFile = dir.filePath("absent.json");
    FakeAiServer server(missing);
    EXPECT_NE(errorOf([&] { server.start(); }), "<no error>");
}

// The steps build on each other: upload, switch off, a refused switch, removal of the photos, a
// refused upload. Items[0] and Items[1] rely on the library keeping the order of the uploads.
TEST(FakeAiServer, LibraryFollowsUploadsAndSwitches)
{
    FakeAiServer server;
    server.start();
    const AiEndpoint e = endpointOf(server);
    EXPECT_TRUE(AIHasImageLibrary(e));

    const QByteArray zip = FakeZip::makeStored({{"1.jpg", "a"}, {"2.jpg", "b"}, {"3.jpg", "c"}});
    AIPhotoGetFrame("D1", zip, e);
    AIPhotoGetFrame("D2", FakeZip::makeStored({{"1.jpg", "x"}}), e);
    TIMPTool_Info info;
    AIGetStartMsg(info, e);
    ASSERT_EQ(info.Items.size(), 2);
    EXPECT_EQ(info.Items[0].Code, "D1");
    EXPECT_EQ(info.Items[0].ImgCount, 3);
    EXPECT_TRUE(info.Items[0].Active);
    EXPECT_FALSE(info.Items[0].Builded);
    EXPECT_EQ(AIGetSingleImgMsg("D1", e), zip);

    AISetStateMsg({"D1", "D2"}, 0, e);
    AIGetStartMsg(info, e);
    EXPECT_FALSE(info.Items[0].Active);
    EXPECT_FALSE(info.Items[1].Active);
    // Unknown codes are refused as a whole: nothing changes.
    EXPECT_EQ(errorOf([&] { AISetStateMsg({"D1", "X"}, 1, e); }), QStringLiteral("菜品[X]不在图库中"));
    // Read from the server itself, not through the client. D1 was off before the refused call and
    // is known to the library, so a partial update would have switched it on.
    EXPECT_FALSE(server.library()[0].Active);

    // An upload without an archive removes the photos but keeps the dish: its entry is still
    // first, now with a count of 0, and asking for its pictures fails.
    AIPhotoGetFrame("D1", std::nullopt, e);
    EXPECT_EQ(server.library()[0].ImgCount, 0);
    EXPECT_NE(errorOf([&] { AIGetSingleImgMsg("D1", e); }), "<no error>");
    EXPECT_EQ(errorOf([&] { AIPhotoGetFrame("D1", QByteArray("not a zip"), e); }),
              QStringLiteral("zip文件无效"));

    server.setImageLibraryOffered(false);
    EXPECT_FALSE(AIHasImageLibrary(e));
}

// The three dishes separate the conditions for being built. ON is active with pictures and becomes
// built. OFF is inactive and loses the built mark it started with. EMPTY is active but has no
// pictures and stays unbuilt.
TEST(FakeAiServer, ModelBuildProgressesAndMarksActiveDishesBuilt)
{
    FakeAiServer server;
    server.setBuildDurationMs(300);
    server.setLibraryItem({"ON", 2, true, false, 0, FakeZip::makeStored({{"1.jpg", "a"}, {"2.jpg", "b"}})});
    server.setLibraryItem({"OFF", 1, false, true, 0, FakeZip::makeStored({{"1.jpg", "a"}})});
    server.setLibraryItem({"EMPTY", 0, true, false, 0, {}});
    server.start();
    const AiEndpoint e = endpointOf(server);

    AIPreBuild(e);
    // This second request has to arrive within the 300 ms the build lasts, or there would be
    // nothing to refuse. A much shorter duration would make the test unreliable.
    EXPECT_EQ(errorOf([&] { AIPreBuild(e); }), QStringLiteral("模型正在构建中"));
    TIMPTool_BuildState s;
    // Polls until the build reports success or 10 s pass. The progress bounds are checked on every
    // poll, and s keeps the last answer for the comparison after the loop.
    const bool finished = testsupport::pumpUntil(
        [&] {
            AIBuildState(s, e);
            EXPECT_GE(s.Data_Curr, 0);
            EXPECT_LE(s.Data_Curr, s.Data_All);
            return s.Succ;
        },
        10000);
    ASSERT_TRUE(finished);
    EXPECT_EQ(s.Data_Curr, s.Data_All);

    TIMPTool_Info info;
    AIGetStartMsg(info, e);
    ASSERT_EQ(info.Items.size(), 3);
    EXPECT_TRUE(info.Items[0].Builded);
    EXPECT_FALSE(info.Items[1].Builded);
    EXPECT_FALSE(info.Items[2].Builded);
    EXPECT_GT(info.LastBuildTime.toSecsSinceEpoch(), 0);
}

TEST(FakeAiServer, UnknownPathsAndMethods)
{
    FakeAiServer server;
    server.start();
    HttpClient http;
    EXPECT_EQ(http.post("http://" + server.hostPort() + "/dmp/ai/nothing", "", "").status, 404);
    EXPECT_EQ(http.post("http://" + server.hostPort() + "/other", "", "").status, 404);
    EXPECT_EQ(http.get("http://" + server.hostPort() + "/dmp/ai/predict").status, 405);

    // A correction whose "info" is no JSON is refused with code 1.
    MultipartPart image{"files", "img", "{X}.jpg", "image/jpeg"};
    MultipartPart info{"info", "not json", {}, {}};
    const HttpResponse r =
        http.postMultipart("http://" + server.hostPort() + "/dmp/ai/modify", {image, info});
    // The refusal travels in the body, as for a predict without an image: the HTTP status stays
    // 200, so a client has to read "code". A refused correction is not recorded either.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(qjson::getInt(qjson::parse(r.body), "code"), 1);
    EXPECT_TRUE(server.modifies().empty());
}

// The restart keeps the port, which is why the endpoint built before the stop can be used again
// unchanged. Starting clears the request record, so the final count of 1 is the single predict
// made just before it.
TEST(FakeAiServer, StoppedAndStartedAgainItListensWhereItDid)
{
    FakeAiServer server;
    server.start();
    const AiEndpoint e = endpointOf(server);
    const uint16_t port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_NO_THROW(AIPredict("img", e));

    server.stop();
    // Gone as a stopped server is: the connection is refused.
    EXPECT_NE(errorOf([&] { AIPredict("img", e); }), "<no error>");

    server.start();
    EXPECT_EQ(server.port(), port);
    EXPECT_TRUE(server.requestsFor("/dmp/ai/predict").empty()) << "the record starts over";
    EXPECT_FALSE(MapFromJson<TAiPredict>(AIPredict("img", e)).Data.isEmpty());
    EXPECT_EQ(server.requestsFor("/dmp/ai/predict").size(), 1u);
}

TEST(FakeAiServer, ConcurrentClients)
{
    FakeAiServer server;
    server.start();
    const AiEndpoint e = endpointOf(server);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each of the 4 threads makes 10 rounds of one predict and one modify, giving 40 good
            // answers, 40 corrections and 80 requests. An exception leaving a thread function
            // would end the whole program, so it is swallowed here and shows up as a count that
            // falls short.
            for (int i = 0; i < 10; ++i) {
                try {
                    if (!MapFromJson<TAiPredict>(AIPredict("img", e)).Data.isEmpty())
                        ++good;
                    AIModify("img", {TAIModify{"a", "b", "c", "d", {}}}, e);
                } catch (const std::exception &) {
                }
            }
        });
    // The joins come before the counts are read, otherwise requests could still be under way.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(good.load(), 40);
    EXPECT_EQ(server.modifies().size(), 40u);
    EXPECT_EQ(server.requests().size(), 80u);
}

// 0 means a valid archive without entries and -1 means no valid archive, so callers must not treat
// the two alike. The broken inputs are an end-record signature with too few bytes after it, an
// archive whose last 10 bytes are cut off, which damages its end record, and no data at all.
TEST(FakeZip, StoredArchivesCountTheirEntries)
{
    EXPECT_EQ(FakeZip::entryCount(FakeZip::makeStored({})), 0);
    const QByteArray zip = FakeZip::makeStored({{"a.png", "1"}, {"b.png", QByteArray(1000, 'x')}});
    EXPECT_EQ(FakeZip::entryCount(zip), 2);
    EXPECT_EQ(FakeZip::entryCount("PK\x05\x06 short"), -1);
    EXPECT_EQ(FakeZip::entryCount(zip.left(zip.size() - 10)), -1);
    EXPECT_EQ(FakeZip::entryCount(QByteArray()), -1);
}
