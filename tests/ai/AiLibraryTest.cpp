/*
 * Checks the image library operations: what each sends, how its answer is turned into records, and
 * which message a bad answer raises. Each test works through a fake server that either plays a
 * queued answer or replies from library items and boxes set beforehand, and then reads the
 * recorded requests. Tables pair a malformed answer with its exact message. Where an operation
 * fills a record of the caller, the tests also check that a failure leaves that record untouched.
 */
#include "ai/AiLibrary.h"
#include "AiTestUtil.h"
#include "FakeAiServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using aitest::errorOf;

namespace {

// Lighter than the client fixture: no data root, log or module shutdown is set up, so tests that
// need the API log do not fit here.
class AiLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        ep.Server = server.hostPort();
        // The photo upload test relies on this format when it expects a .png name and image/png.
        ep.ImageFormat = QStringLiteral("png");
    }

    // Gives the decoded form pairs in the order sent. With too few requests it returns an empty
    // list, so a comparison fails cleanly instead of indexing past the end.
    QList<QPair<QString, QString>> formOf(const char *path, size_t index = 0)
    {
        const auto sent = server.requestsFor(path);
        if (sent.size() <= index)
            return {};
        return HttpBody::parseForm(sent[index].body);
    }

    FakeAiServer server;
    AiEndpoint ep;
};

// The answers carry seconds since the epoch in UTC, while the records hold local time. Building
// the expected values this way keeps the tests independent of the machine's time zone.
QDateTime local(int64_t secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toLocalTime();
}

// Its ids and times appear in none of the scripted answers, so leftovers are easy to spot. Every
// call builds the same value, which lets a test compare against a second call instead of keeping a
// copy.
TIMPTool_Info staleInfo()
{
    TIMPTool_Info info;
    info.LastBuildTime = local(1000);
    info.Items = {TIMPTool_Item{"OLD1", 1, true, true, local(5)},
                  TIMPTool_Item{"OLD2", 2, false, false, local(6)}};
    return info;
}

// Compares the build time and the items including their order, so a partly applied answer counts
// as a change.
bool sameInfo(const TIMPTool_Info &a, const TIMPTool_Info &b)
{
    return a.LastBuildTime == b.LastBuildTime && a.Items == b.Items;
}

} // namespace

TEST_F(AiLibraryTest, HasImageLibraryIsFalseOnlyFor404)
{
    // Only 404 means that the server has no library. Another error such as 500 still counts as
    // offered, and the status alone decides, as the body is "{}" each time.
    const struct {
        int status;
        bool offered;
    } cases[] = {{200, true}, {500, true}, {201, true}, {404, false}};
    for (const auto &c : cases) {
        server.enqueue("/dmp/ai/get_start_msg", ScriptedAnswer::json("{}", c.status, "Whatever"));
        EXPECT_EQ(AIHasImageLibrary(ep), c.offered) << c.status;
    }
    const auto sent = server.requestsFor("/dmp/ai/get_start_msg");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_TRUE(sent[0].body.isEmpty());

    // Without any answer the question stays open, so the call must raise and not report false.
    server.stop();
    EXPECT_NE(errorOf([&] { AIHasImageLibrary(ep); }), "<no error>");
}

TEST_F(AiLibraryTest, StartMessageReplacesTheItemsInTheServersOrder)
{
    // Z9 stands before A1 on purpose: a parser that sorts object keys would swap them. The values
    // mix types too. Flags arrive as 1 and 0, as true and false, or as "true" and "0", and the
    // number 2 arrives as text.
    server.enqueue("/dmp/ai/get_start_msg",
                   ScriptedAnswer::json(R"({"code":0,"msg":"","DATA":{"Build_Time":1767225600,"ID":{)"
                                        R"("Z9":[3,1,0,1764547200],"A1":[0,false,true,1764547201],)"
                                        R"("菜+&,":["2","true","0",0]}}})"));
    TIMPTool_Info info = staleInfo();
    AIGetStartMsg(info, ep);
    EXPECT_EQ(info.LastBuildTime, local(1767225600));
    // Three items and not five: the two stale ones are replaced, not added to.
    ASSERT_EQ(info.Items.size(), 3);
    EXPECT_EQ(info.Items[0], (TIMPTool_Item{"Z9", 3, true, false, local(1764547200)}));
    EXPECT_EQ(info.Items[1], (TIMPTool_Item{"A1", 0, false, true, local(1764547201)}));
    EXPECT_EQ(info.Items[2], (TIMPTool_Item{QStringLiteral("菜+&,"), 2, true, false, local(0)}));
    // Comparing two QDateTime values compares the moment and ignores the time spec, so the checks
    // above would also accept a UTC value. This one pins local time.
    EXPECT_EQ(info.Items[0].CreateTime.timeSpec(), Qt::LocalTime);
}

TEST_F(AiLibraryTest, StartMessageFailuresLeaveTheInfoAsItWas)
{
    // The number in a message is the item's position in "id", not its key: when A is good and B is
    // bad, the message says id[1]. A value that is no array at all is reported as a wrong length.
    // Empty "data", as object or array, is not an error and changes nothing.
    const struct {
        const char *answer;
        const char *message; // nullptr: no error, info unchanged
    } cases[] = {
        {R"({"code":0,"data":{}})", nullptr},
        {R"({"code":0,"data":[]})", nullptr},
        {R"({"code":0,"data":{"build_time":0}})", "缺少id节点"},
        {R"({"code":0,"data":{"build_time":0,"id":{"A":[1,1,1]}}})", "get_start_msg.id[0]数据长度不正确"},
        {R"({"code":0,"data":{"id":{"A":[1,1,1,0],"B":[1,1,1,0,5]}}})", "get_start_msg.id[1]数据长度不正确"},
        {R"({"code":0,"data":{"id":{"A":[1,1,1,0],"B":"1,1,1,0"}}})", "get_start_msg.id[1]数据长度不正确"},
        {R"({"code":0,"data":{"id":{"A":[1,1,1,0],"B":[1.5,1,1,0]}}})", "get_start_msg.id[1]数据格式不正确"},
        {R"({"code":0,"data":{"id":{"A":["x",1,1,0]}}})", "get_start_msg.id[0]数据格式不正确"},
        {R"({"code":0,"data":{"id":{"A":[1,"maybe",1,0]}}})", "get_start_msg.id[0]数据格式不正确"},
        {R"({"code":0,"data":{"id":{"A":[1,1,1,"later"]}}})", "get_start_msg.id[0]数据格式不正确"},
        {R"({"code":0,"data":{"id":[[1,1,1,0]]}})", "get_start_msg.id数据格式不正确"},
        {R"({"code":0,"data":{"build_time":"yesterday","id":{}}})", "get_start_msg.build_time数据格式不正确"},
        {R"({"code":0})", "缺少Data节点"},
        {R"({"code":7,"msg":"图库忙"})", "图库忙"},
    };
    for (const auto &c : cases) {
        server.enqueue("/dmp/ai/get_start_msg", ScriptedAnswer::json(c.answer));
        TIMPTool_Info info = staleInfo();
        EXPECT_EQ(errorOf([&] { AIGetStartMsg(info, ep); }),
                  c.message ? QString::fromUtf8(c.message) : QStringLiteral("<no error>"))
            << c.answer;
        // Matters most for the cases where A is valid and B is not: A must not have been stored by
        // the time B fails.
        EXPECT_TRUE(sameInfo(info, staleInfo())) << c.answer;
    }
    // An answer that is not JSON fails in the parser. Only the start of the message is compared,
    // as the rest is the parser's detail.
    server.enqueue("/dmp/ai/get_start_msg", ScriptedAnswer::json("<html>oops</html>"));
    TIMPTool_Info info = staleInfo();
    EXPECT_TRUE(errorOf([&] { AIGetStartMsg(info, ep); }).startsWith("解析JSON失败["));
    EXPECT_TRUE(sameInfo(info, staleInfo()));
}

TEST_F(AiLibraryTest, SetStateSendsCodesJoinedAndStateAsAForm)
{
    // Both items start inactive, so the Active checks below prove that the fake server could read
    // the joined codes back.
    server.setLibraryItem({"A01", 1, false, false, 0, {}});
    server.setLibraryItem({"A02", 1, false, false, 0, {}});
    AISetStateMsg({"A01", "A02"}, 1, ep);
    const auto sent = server.requestsFor("/dmp/ai/set_state_msg");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_TRUE(sent[0].header("Content-Type").toLower().contains("charset=utf-8"));
    EXPECT_EQ(HttpBody::parseForm(sent[0].body),
              (QList<QPair<QString, QString>>{{"food_id", "A01,A02"}, {"state", "1"}}));
    EXPECT_TRUE(server.library()[0].Active);
    EXPECT_TRUE(server.library()[1].Active);

    // Codes that a pasted form would break arrive intact.
    const QString odd = QStringLiteral("A+1&state=0;红烧肉 %2C");
    server.setLibraryItem({odd, 1, true, false, 0, {}});
    AISetStateMsg({odd}, 0, ep);
    // Index 1 picks the second request to this path; the first one carried A01 and A02.
    EXPECT_EQ(formOf("/dmp/ai/set_state_msg", 1),
              (QList<QPair<QString, QString>>{{"food_id", odd}, {"state", "0"}}));

    // The server's refusal comes back as its message.
    EXPECT_EQ(errorOf([&] { AISetStateMsg({"NOPE"}, 1, ep); }), QStringLiteral("菜品[NOPE]不在图库中"));
}

TEST_F(AiLibraryTest, PhotoUploadSendsCodeAndOptionalZip)
{
    const QByteArray zip = FakeZip::makeStored({{"1.jpg", "one"}, {"2.jpg", "two"}});
    // In a multipart body the code travels as it is, so these characters need no escaping, unlike
    // in the form of set_state_msg.
    const QString code = QStringLiteral("鱼+&=1,2");
    AIPhotoGetFrame(code, zip, ep);
    AIPhotoGetFrame(code, std::nullopt, ep);

    const auto sent = server.requestsFor("/dmp/ai/photo_get_frame");
    ASSERT_EQ(sent.size(), 2u);
    auto parts = HttpBody::parseMultipart(sent[0].body, sent[0].header("Content-Type"));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "food_id");
    EXPECT_EQ(QString::fromUtf8(parts[0].data), code);
    EXPECT_TRUE(parts[0].contentType.isEmpty());
    EXPECT_EQ(parts[1].name, "zipfile");
    EXPECT_EQ(parts[1].fileName, "Images.zip");
    EXPECT_EQ(parts[1].contentType, "application/zip");
    EXPECT_EQ(parts[1].data, zip);

    // Without a zip the "zipfile" part is left out altogether, not sent empty.
    parts = HttpBody::parseMultipart(sent[1].body, sent[1].header("Content-Type"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "food_id");

    server.enqueue("/dmp/ai/photo_get_frame", ScriptedAnswer::json(R"({"code":1,"msg":"照片太少"})"));
    EXPECT_EQ(errorOf([&] { AIPhotoGetFrame(code, zip, ep); }), QStringLiteral("照片太少"));
}

TEST_F(AiLibraryTest, SingleImagesByMediaType)
{
    // The media type of the answer decides what happens to it: JSON is parsed to look for a
    // refusal, anything else is returned unread.
    const QByteArray zip = FakeZip::makeStored({{"1.png", "png-bytes"}});
    server.setLibraryItem({"A&1", 1, true, true, 0, zip});
    EXPECT_EQ(AIGetSingleImgMsg("A&1", ep), zip);
    EXPECT_EQ(HttpBody::parseForm(server.requestsFor("/dmp/ai/get_single_img_msg")[0].body),
              (QList<QPair<QString, QString>>{{"food_id", "A&1"}}));

    // JSON with code 1 is the server's refusal.
    EXPECT_EQ(errorOf([&] { AIGetSingleImgMsg("NONE", ep); }), QStringLiteral("菜品[NONE]没有图片"));

    // Other JSON answers and other types come back as their bytes.
    const QByteArray other = R"({"code":0,"msg":"empty"})";
    server.enqueue("/dmp/ai/get_single_img_msg", ScriptedAnswer::json(other));
    EXPECT_EQ(AIGetSingleImgMsg("A&1", ep), other);
    ScriptedAnswer text;
    text.contentType = "application/octet-stream";
    text.body = "raw";
    server.enqueue("/dmp/ai/get_single_img_msg", text);
    EXPECT_EQ(AIGetSingleImgMsg("A&1", ep), "raw");

    // Declared as JSON, so it has to parse; the bytes are not handed back as a fallback.
    ScriptedAnswer broken = ScriptedAnswer::json("{not json");
    server.enqueue("/dmp/ai/get_single_img_msg", broken);
    EXPECT_TRUE(errorOf([&] { AIGetSingleImgMsg("A&1", ep); }).startsWith("解析JSON失败["));
}

TEST_F(AiLibraryTest, TakingPicturesFrameReadsTheBoxes)
{
    // The two boxes use eight different numbers, so swapped members or swapped boxes would show.
    server.setFrameBoxes({{10, 20, 30, 40}, {5, 6, 7, 8}});
    const QList<TAiRect> boxes = AITakingPicturesFrame("photo", ep);
    EXPECT_EQ(boxes, (QList<TAiRect>{{10, 20, 30, 40}, {5, 6, 7, 8}}));
    const auto sent = server.requestsFor("/dmp/ai/taking_pictures_frame");
    ASSERT_EQ(sent.size(), 1u);
    const auto parts = HttpBody::parseMultipart(sent[0].body, sent[0].header("Content-Type"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "files");
    EXPECT_TRUE(parts[0].fileName.endsWith(".png"));
    EXPECT_EQ(parts[0].contentType, "image/png");

    // Coordinates missing inside a rect become 0, but a missing rect raises and names the index of
    // its box. That is stricter than the predict answer, where a box without rect is accepted as a
    // zero box.
    const struct {
        const char *answer;
        const char *message;
    } cases[] = {
        {R"({"code":0,"data":[{"rect":{"X":1}},{"RECT":{}}]})", nullptr},
        {R"({"code":0,"data":[{"rect":{"x":1}},{"box":{}}]})", "taking_pictures_frame.data[1]缺少rect节点"},
        {R"({"code":0,"data":[{"rect":[1,2,3,4]}]})", "taking_pictures_frame.data[0].rect数据格式不正确"},
        {R"({"code":0,"data":[{"rect":{"x":"left"}}]})", "taking_pictures_frame.data[0].rect数据格式不正确"},
        {R"({"code":0,"data":{"rect":{}}})", "taking_pictures_frame.data数据格式不正确"},
        {R"({"code":0})", "缺少Data节点"},
        {R"({"code":1,"msg":"看不清"})", "看不清"},
    };
    for (const auto &c : cases) {
        server.enqueue("/dmp/ai/taking_pictures_frame", ScriptedAnswer::json(c.answer));
        QList<TAiRect> got;
        EXPECT_EQ(errorOf([&] { got = AITakingPicturesFrame("photo", ep); }),
                  c.message ? QString::fromUtf8(c.message) : QStringLiteral("<no error>"))
            << c.answer;
        // The one accepted case: {"X":1} gives {1, 0, 0, 0}, and an empty RECT gives all zeros.
        if (!c.message) {
            EXPECT_EQ(got, (QList<TAiRect>{{1, 0, 0, 0}, {0, 0, 0, 0}}));
        }
    }
}

TEST_F(AiLibraryTest, BuildStateReadsProgressAndKeepsTheRecordOnFailure)
{
    // "success" is false while the code is 0, so the state is reported in the record and no error
    // is raised.
    server.enqueue(
        "/dmp/ai/build_state",
        ScriptedAnswer::json(R"({"code":0,"msg":"构建中","success":false,)"
                             R"("data":{"current_progress":40,"total":100,"time_remaining":"12秒"}})"));
    TIMPTool_BuildState s;
    AIBuildState(s, ep);
    EXPECT_EQ(s.Code, 0);
    EXPECT_EQ(s.Msg, QStringLiteral("构建中"));
    EXPECT_FALSE(s.Succ);
    // These checks pin which JSON member fills which field: current_progress, 40, goes to Data_All
    // and total, 100, to Data_Curr. Code that shows progress must go by this mapping.
    EXPECT_EQ(s.Data_All, 40);
    EXPECT_EQ(s.Data_Curr, 100);
    EXPECT_EQ(s.Data_Desc, QStringLiteral("12秒"));
    const auto sent = server.requestsFor("/dmp/ai/build_state");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    EXPECT_TRUE(sent[0].body.isEmpty());

    server.enqueue("/dmp/ai/build_state",
                   ScriptedAnswer::json(R"({"code":0,"msg":"","success":1,"data":{}})"));
    // The record still holds 40, 100 and the old text. Seeing 100, 0 and an empty text proves that
    // members missing from "data" get defaults and do not keep earlier values.
    AIBuildState(s, ep);
    EXPECT_TRUE(s.Succ);
    EXPECT_EQ(s.Data_All, 100);
    EXPECT_EQ(s.Data_Curr, 0);
    EXPECT_EQ(s.Data_Desc, "");

    // "msg", "success" and "data" must be present, while the members inside "data" may be missing
    // but not of a wrong type.
    const struct {
        const char *answer;
        const char *message;
    } failures[] = {
        {R"({"code":0,"success":true,"data":{}})", "缺少msg节点"},
        {R"({"code":0,"msg":"","data":{}})", "缺少success节点"},
        {R"({"code":0,"msg":"","success":"soon","data":{}})", "build_state.success数据格式不正确"},
        {R"({"code":0,"msg":"","success":true,"data":{"total":"all"}})",
         "build_state.data.total数据格式不正确"},
        {R"({"code":0,"msg":"","success":true})", "缺少Data节点"},
        {R"({"code":1,"msg":"没有可构建的菜品"})", "没有可构建的菜品"},
    };
    for (const auto &f : failures) {
        server.enqueue("/dmp/ai/build_state", ScriptedAnswer::json(f.answer));
        // Filled with known values first, so a field written before the failure was noticed would
        // be seen.
        TIMPTool_BuildState kept;
        kept.Msg = "kept";
        kept.Data_Curr = 7;
        EXPECT_EQ(errorOf([&] { AIBuildState(kept, ep); }), QString::fromUtf8(f.message)) << f.answer;
        EXPECT_EQ(kept.Msg, "kept");
        EXPECT_EQ(kept.Data_Curr, 7);
    }
}

TEST_F(AiLibraryTest, PreBuildPostsAnEmptyBodyAndChecksTheCode)
{
    AIPreBuild(ep);
    const auto sent = server.requestsFor("/dmp/ai/pre_build");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].body.isEmpty());
    // Without a "msg" the error text is the whole answer, indented by two, as AICheckCode builds
    // it.
    server.enqueue("/dmp/ai/pre_build", ScriptedAnswer::json(R"({"code":5})"));
    EXPECT_EQ(errorOf([&] { AIPreBuild(ep); }), "未知错误:{\n  \"code\": 5\n}");
}
