// The device manager's wire format without a connection: the request text
// byte for byte, the replies, card numbers, and the fake's reading of requests.
#include "devicemgr/DeviceMgrProtocol.h"
#include "FakeDeviceMgr.h"
#include "devicemgr/DeviceMgrClient.h"
#include "foundation/QmrError.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace DeviceMgrProtocol;

namespace {

// The text is 98 bytes long, so its Base64 form has 132 characters: a full line of 76 and a second
// of 56. The break falls inside the pin, between its last F and the 6.
const QString kReaderParams = QStringLiteral(
    R"({"mode":2,"comport":1,"comrate":"9600","pin":"A1B2C3D4E5F6","crmVersion":1,"clientId":"QMRClient"})");

// Compares the encoder's output with fixed text, so a different line length, a bare LF or a break
// at the very end shows up as a byte difference.
TEST(DeviceMgrProtocol, ParamsAreBase64InLinesOf76JoinedByRawCrLf)
{
    struct Case {
        QString params;
        QByteArray encoded;
    };
    // 57 bytes are 19 groups of three, and each group becomes "YWFh", which gives 19 * 4 = 76
    // characters without padding.
    const QByteArray a76 = "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh";
    // The lengths sit around the line boundary. The two JSON rows are the parameter texts of the
    // start and stop commands that the other tests expect on the wire.
    const Case cases[] = {
        {QString(), QByteArray()},
        // 56 bytes: one line shorter than 76, padded.
        {QString(56, QLatin1Char('a')),
         "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE="},
        // 57 bytes fill exactly one line: no line break after it.
        {QString(57, QLatin1Char('a')), a76},
        // 58 bytes spill four characters onto a second line.
        {QString(58, QLatin1Char('a')), a76 + "\r\nYQ=="},
        {kReaderParams, "eyJtb2RlIjoyLCJjb21wb3J0IjoxLCJjb21yYXRlIjoiOTYwMCIsInBpbiI6IkExQjJDM0Q0RTVG\r\n"
                        "NiIsImNybVZlcnNpb24iOjEsImNsaWVudElkIjoiUU1SQ2xpZW50In0="},
        {QStringLiteral(R"({"clientId":"QMRClient"})"), "eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeParams(c.params), c.encoded) << qPrintable(c.params);
}

// The request is compared as bytes and not as parsed JSON, because the CR LF stands unescaped
// inside the string "v", which strict JSON does not allow. A JSON serialiser would write it as
// backslash escapes and would also drop the space after "v":, and either change fails here.
TEST(DeviceMgrProtocol, RequestTextIsExact)
{
    const QByteArray request = BuildRequest(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                            QString::fromLatin1(CmdAutoReadStart), kReaderParams);
    EXPECT_EQ(request,
              QByteArray(R"({"jsonrpc":"2.0","method":"qbnx.cardop.auto_read_start","params":{"v": ")"
                         "eyJtb2RlIjoyLCJjb21wb3J0IjoxLCJjb21yYXRlIjoiOTYwMCIsInBpbiI6IkExQjJDM0Q0RTVG\r\n"
                         "NiIsImNybVZlcnNpb24iOjEsImNsaWVudElkIjoiUU1SQ2xpZW50In0="
                         R"("},"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"));
    // ParamsText yields just the params object, without the surrounding envelope.
    EXPECT_EQ(ParamsText(QString::fromLatin1(StopParams)),
              QByteArray(R"({"v": "eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9"})"));
}

// Replies are matched to commands by id, so two commands must not share one. The accepted form is
// 32 upper-case hex digits with four hyphens, 36 characters in all.
TEST(DeviceMgrProtocol, CommandIdsAreFreshUpperCaseGuids)
{
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = TDeviceMgrClient::NewCommandId();
        EXPECT_EQ(id.size(), 36);
        EXPECT_TRUE(IsCommandId(id)) << qPrintable(id);
        EXPECT_EQ(id, id.toUpper());
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 50 means that no id came up twice.
    EXPECT_EQ(seen.size(), 50);
    // One deviation per text: braces, lower case, missing hyphens, and nothing at all.
    for (const char *bad : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0f8fad5b-d9cb-469f-a165-70867728950e",
                            "0F8FAD5BD9CB469FA16570867728950E", ""})
        EXPECT_FALSE(IsCommandId(QString::fromLatin1(bad))) << bad;
}

// Parsing sorts a message into result, error or other. Well-formed JSON that is neither result nor
// error is no failure, while malformed or too deeply nested text throws QmrError, so a caller has
// to be ready for both.
TEST(DeviceMgrProtocol, IncomingMessagesAreSorted)
{
    using Kind = TIncoming::Kind;
    struct Case {
        const char *text;
        Kind kind;
        const char *id;
        const char *result;
    };
    // A result object is handed on as compact JSON text with its members in their original order,
    // which the first row pins down. An error leaves the result text empty.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","result":{"cmd":"auto_read_no","returnCode":0,"CardNo":"123"},"id":"A"})",
         Kind::Result, "A", R"({"cmd":"auto_read_no","returnCode":0,"CardNo":"123"})"},
        // A result carried as a string is handed on as that text.
        {R"({"jsonrpc":"2.0","result":"{\"cmd\":\"auto_read_start\"}","id":"B"})", Kind::Result, "B",
         R"({"cmd":"auto_read_start"})"},
        {R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"no"},"id":"C"})", Kind::Error, "C", ""},
        {R"({"jsonrpc":"2.0","method":"ping"})", Kind::Other, "", ""},
        {R"([1,2])", Kind::Other, "", ""},
    };
    for (const Case &c : cases) {
        const TIncoming in = ParseIncoming(QString::fromUtf8(c.text));
        EXPECT_EQ(in.kind, c.kind) << c.text;
        EXPECT_EQ(in.id, QString::fromLatin1(c.id)) << c.text;
        EXPECT_EQ(in.result, QString::fromUtf8(c.result)) << c.text;
    }
    EXPECT_EQ(ParseIncoming(QStringLiteral(R"({"error":{"code":7,"message":"x"},"id":1})")).errorCode, 7);
    // The text breaks off after the colon, as a truncated message would.
    EXPECT_THROW(ParseIncoming(QStringLiteral("{\"result\":")), QmrError);
    try {
        // The brackets are balanced, so the text is valid JSON and only its depth can make it
        // fail. The limit has to act during reading, before so many levels can exhaust the stack.
        ParseIncoming(QStringLiteral("{\"result\":%1%2}").arg(QString(100000, '['), QString(100000, ']')));
        // Reached only when nothing was thrown. The message check in the handler then makes sure
        // that the depth limit refused the text and not some other error.
        ADD_FAILURE() << "a reply 100000 levels deep was read";
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("JSON嵌套超过64层"));
    }
}

// Member names are compared with their case, and a missing or wrongly typed member gives the
// fallback value instead of an exception.
TEST(DeviceMgrProtocol, ReplyMembersMatchExactly)
{
    // Two members differ only in case, and just the wrongly spelled one holds an integer. A lookup
    // that ignored case could return 0, which would read as success.
    const Json reply = Json::parse(R"({"ReturnCode":0,"returnCode":"0","cmd":"x","CardNo":12345})");
    EXPECT_EQ(ExactInt(reply, "returnCode", MissingReturnCode), MissingReturnCode); // a string is no integer
    EXPECT_EQ(ExactInt(reply, "RETURNCODE", MissingReturnCode), MissingReturnCode);
    // ExactString turns a number into its text, so a caller that accepts only strings has to check
    // the type itself.
    EXPECT_EQ(ExactString(reply, "CardNo"), QStringLiteral("12345"));
    EXPECT_EQ(ExactString(reply, "cardno", QStringLiteral("none")), QStringLiteral("none"));
}

// A card number may have 1 to 64 characters. It needs something visible in it and must not contain
// control, formatting or private-use characters, though blanks around visible text are allowed.
TEST(DeviceMgrProtocol, CardNumbersWorthPassingOn)
{
    struct Case {
        QString cardNo;
        bool ok;
    };
    // The rows beyond the first plane need surrogate pairs to be joined before they are judged:
    // the tag character and the card emoji both arrive as two units, and one is refused while the
    // other passes. A lone half is refused.
    const Case cases[] = {
        {QStringLiteral("1234567890"), true},
        {QStringLiteral("会员卡A-001"), true},
        {QString(64, QLatin1Char('9')), true},
        {QString(), false},
        {QString(65, QLatin1Char('9')), false},
        {QStringLiteral("1234\n5678"), false},
        {QStringLiteral("1234\r"), false},
        {QStringLiteral("12") + QChar(0) + QStringLiteral("34"), false},
        {QStringLiteral("12\x7f"), false},
        // Blank, and characters that reorder or hide text on screen and in the log.
        {QStringLiteral("   "), false},
        {QStringLiteral("\t\u3000"), false},
        {QStringLiteral("1234\u202E5678"), false},  // right-to-left override
        {QStringLiteral("\u2066123\u2069"), false}, // isolates
        {QStringLiteral("\u200B12345678"), false},  // zero-width space
        {QStringLiteral("\uFEFF12345678"), false},
        {QStringLiteral("1234\u2028"), false},       // line separator
        {QString::fromUcs4(U"12\U000E0041"), false}, // a tag character beyond the first plane
        {QStringLiteral("12") + QChar(0xD800) + QStringLiteral("34"), false}, // a lone surrogate
        {QStringLiteral("12\uE000"), false},                                  // private use
        {QString::fromUcs4(U"卡\U0001F4B3"), true},                           // a whole pair is fine
        {QStringLiteral(" 1234 "), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsAcceptableCardNo(c.cardNo), c.ok) << qPrintable(c.cardNo);
}

// Runs the client's builder against the fake's parser, so the two sides agree on the format for
// text outside ASCII as well.
TEST(FakeDeviceMgrParse, ReadsTheClientsRequestsWithRawLineBreaks)
{
    // The 200 characters take three bytes each in UTF-8. At 57 bytes a line, those 600 bytes alone
    // need eleven lines and so ten breaks.
    const QString params = QStringLiteral(R"({"comrate":"九千六百","clientId":"QMRClient","x":")") +
                           QString(200, QChar(0x4E2D)) + QStringLiteral("\"}");
    const QString id = NewCommandId();
    const DeviceMgrRequest r =
        FakeDeviceMgr::parseRequest(BuildRequest(id, QString::fromLatin1(CmdAutoReadStart), params));
    // A fatal check, because the fields below mean something only if the request was read.
    ASSERT_TRUE(r.wellFormed()) << qPrintable(r.error);
    EXPECT_EQ(r.method, QString::fromLatin1(CmdAutoReadStart));
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.params, params);
    EXPECT_EQ(qjson::fromStd(r.paramsJson["comrate"].get<std::string>()), QStringLiteral("九千六百"));
    EXPECT_GT(r.v.count("\r\n"), 5);
}

// The connection tests rely on wellFormed() to judge the client's requests, so the fake must be
// strict: a lenient parser would let a wrong format pass there.
TEST(FakeDeviceMgrParse, RefusesWhatTheDeviceManagerCannotRead)
{
    // Head and tail are correct, so in the rows built from both of them only the params value can
    // be the reason for a refusal.
    const QByteArray goodHead = R"({"jsonrpc":"2.0","method":"qbnx.cardop.auto_read_stop","params":)";
    const QByteArray tail = R"(,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})";
    // 80 is a multiple of four and Q belongs to the Base64 alphabet, so nothing but the line
    // length is wrong.
    const QByteArray a80(80, 'Q');
    struct Case {
        const char *what;
        QByteArray text;
    };
    const Case cases[] = {
        {"not JSON", "{\"jsonrpc\":"},
        {"params as a quoted string", goodHead + R"("{\"v\": \"eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9\"}")" + tail},
        {"a line longer than 76", goodHead + "{\"v\": \"" + a80 + "\"}" + tail},
        {"LF without CR", goodHead + "{\"v\": \"" + QByteArray(76, 'Q') + "\nQQ==\"}" + tail},
        {"not Base64", goodHead + R"({"v": "eyJjbGll*nRJZCI6"})" + tail},
        {"a second member in params", goodHead + R"({"v": "", "w": 1})" + tail},
        {"no id", goodHead + R"({"v": "eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9"}})"},
        {"wrong version", R"({"jsonrpc":"1.0","method":"m","params":{"v": ""},"id":"X"})"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(FakeDeviceMgr::parseRequest(c.text).wellFormed()) << c.what;
    // The counterpart to the table: the same head and tail with correct params are accepted.
    EXPECT_TRUE(FakeDeviceMgr::parseRequest(goodHead + R"({"v": "eyJjbGllbnRJZCI6IlFNUkNsaWVudCJ9"})" + tail)
                    .wellFormed());
}

// Next returns the current delay and prepares the following one. After 8000 the doubled value
// would be 16000, so the maximum of 10000 applies and stays until Reset.
TEST(ReconnectPacing, DoublesUpToTheMaximumAndStartsOverAfterASuccess)
{
    TReconnectPacing pacing(1000, 10000);
    std::vector<int> got;
    for (int i = 0; i < 7; ++i)
        got.push_back(pacing.Next());
    EXPECT_EQ(got, (std::vector<int>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    pacing.Reset();
    EXPECT_EQ(pacing.Next(), 1000);
    EXPECT_EQ(pacing.Next(), 2000);
}

} // namespace
