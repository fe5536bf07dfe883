/*
 * Runs the command-line tool's "cy" and "secret" commands against the fake server and checks exit
 * codes, JSON output and stored files. The first test stores a card key and reads it back masked
 * in the reader parameters. The second follows a meal from preview to settlement, status, bill
 * list and scrap, then tops up a member card. Ids and the pricing context are taken from one
 * command's output and given to the next, so the order of the steps matters.
 */
#include "CateringFixture.h"

#include <QDir>

#include <sys/stat.h>

namespace {

class QmrctlPay : public QmrctlTest {
protected:
    // Spliced into the settings JSON after other members, hence the leading comma. EQ07 is found
    // again as equipCode in the settlement.
    QByteArray moreSettings() const override { return ", \"DeviceID\": \"EQ07\""; }
};

TEST_F(QmrctlPay, CardKeyIsValidatedStoredOwnerOnlyAndMaskedInTheReaderParameters)
{
    Run r = run(words("cy reader"));
    // Without a key the command still succeeds: the reader's data is shown, the parameters are
    // null and the reason stands in "error".
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.json()["PosId"], 3001);
    EXPECT_TRUE(r.json()["ReadCardParams"].is_null());
    EXPECT_EQ(r.json()["error"], "未配置读卡密钥");

    // Six hex digits instead of twelve. The key is checked before anything is written, so no
    // secret file may appear.
    r = run(words("secret set-card-key A1B2C3"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("读卡密钥必须是12位十六进制数字")));
    const QString secret = QDir(home.path()).filePath(QStringLiteral("QMR.Secret"));
    EXPECT_FALSE(QFile::exists(secret));

    // "-" takes the key from standard input. The line break is dropped and the letters are turned
    // to upper case, as the masked "E5F6" below shows.
    r = run(words("secret set-card-key -"), "a1b2c3d4e5f6\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(r.out.contains("A1B2C3D4")) << r.out.constData();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    // The mask 0777 strips the file type from st_mode and leaves the permission bits: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never in the settings file.
    EXPECT_FALSE(
        testsupport::readFile(QDir(home.path()).filePath(QStringLiteral("QMR.Setting"))).contains("A1B2"));

    r = run(words("cy reader"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // ReadCardParams is JSON text inside a JSON string, so it has to be parsed a second time.
    const Json params = qjson::parse(qjson::fromStd(r.json()["ReadCardParams"].get<std::string>()));
    EXPECT_EQ(params["mode"], 2);
    EXPECT_EQ(params["comport"], 3);
    EXPECT_EQ(params["pin"], "****E5F6");
    EXPECT_EQ(params["clientId"], "QMRClient");
}

TEST_F(QmrctlPay, SettleFollowRefundAndTopUp)
{
    // A context as the price preview hands it over.
    Run r = run(words("cy preview A001=1"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Context is a string as well and is passed on as it is, without being rebuilt from its
    // members.
    const QString context = qjson::fromStd(r.json()["Context"].get<std::string>());
    const QString contextFile = QDir(home.path()).filePath(QStringLiteral("context.json"));
    // Kept in a file because "--context" reads one when its value starts with "@"; the last step
    // gives the context directly instead.
    testsupport::writeFile(contextFile, context.toUtf8());

    r = run({QStringLiteral("cy"), QStringLiteral("settle"), QStringLiteral("--code"),
             QStringLiteral("134567890123456789"), QStringLiteral("--context"),
             QLatin1Char('@') + contextFile});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The pay code was typed by the caller, but the output must not repeat it.
    EXPECT_FALSE(r.out.contains("134567890123456789")) << r.out.constData();
    const int64_t bsId = r.json()["BSID"].get<int64_t>();
    EXPECT_EQ(r.json()["OperationType"], 1);
    EXPECT_EQ(server.pay().settlements().at(0).equipCode, QStringLiteral("EQ07"));

    const QStringList status{QStringLiteral("cy"), QStringLiteral("settle-status"), QString::number(bsId)};
    // Each run polls once. A "13" code gives two unfinished answers before it is paid, so the
    // third run is the first finished one.
    EXPECT_EQ(run(status).json()["finished"], false);
    EXPECT_EQ(run(status).json()["finished"], false);
    r = run(status);
    EXPECT_EQ(r.json()["finished"], true);
    EXPECT_EQ(r.json()["Status"], 1);
    // The tool prints the amount without trailing zeros, "18" and not "18.00".
    EXPECT_EQ(r.json()["BSMoney"], "18");

    r = run(words("cy bills"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.json()["tsList"].size(), 1u);
    // Taken as text from the list and passed on to the bill and scrap commands.
    const std::string tsId = r.json()["tsList"][0]["tsId"].get<std::string>();
    // Must agree with the field counts that the refund tests pin for the same records.
    EXPECT_EQ(r.json()["tsList"][0].size(), 30u);
    EXPECT_EQ(r.json()["scList"][0].size(), 65u);
    EXPECT_EQ(r.json()["pwList"][0]["payWayName"], "微信支付");
    r = run({QStringLiteral("cy"), QStringLiteral("bill"), QString::fromStdString(tsId)});
    EXPECT_EQ(r.json()["scList"][0]["name"], "红烧肉");
    r = run({QStringLiteral("cy"), QStringLiteral("scrap"), QString::fromStdString(tsId)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The same command again: the server's refusal becomes exit code 1 and a message on standard
    // error.
    r = run({QStringLiteral("cy"), QStringLiteral("scrap"), QString::fromStdString(tsId)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("账单已退单"))) << r.err.constData();

    r = run(words("cy member 8800000010"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Compares the whole answer, so a member added to the output fails here. The balance of 3.50
    // is the start value for the top-up below.
    EXPECT_EQ(r.json(), Json::array({Json{{"Number", "8800000010"},
                                          {"TypeName", "储值卡"},
                                          {"Money", "3.50"},
                                          {"EndDate", "2028-01-31"}}}));
    // Entry 1 is rule 202, which gives 5.00 for 100.00; the recharge below names it.
    r = run(words("cy topup-rules 8800000010"));
    EXPECT_EQ(r.json()[1],
              (Json{{"ID", 202}, {"SavingType", 1}, {"IimitMoney", "100.00"}, {"GivingMoney", "5.00"}}));
    EXPECT_EQ(run(words("cy referrers")).json().size(), 3u);

    r = run(words("cy recharge --card 8800000010 --value 100 --code 281234567890123456 --rule 202 --type 1 "
                  "--referrer E003"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(r.out.contains("281234567890123456")) << r.out.constData();
    EXPECT_FALSE(r.out.contains("8800000010")) << r.out.constData();
    const QStringList rechargeStatus{QStringLiteral("cy"), QStringLiteral("recharge-status"),
                                     QString::number(r.json()["tsCode"].get<int64_t>())};
    // The first poll finds the top-up unpaid and the second finds it paid, so both runs are needed
    // before the balance is read.
    EXPECT_EQ(run(rechargeStatus).json()["paid"], false);
    EXPECT_EQ(run(rechargeStatus).json()["paid"], true);
    // 3.50 on the card + 100 paid + 5.00 given = 108.50.
    EXPECT_EQ(run(words("cy member 8800000010")).json()[0]["Money"], "108.50");

    r = run(words("cy token"));
    EXPECT_EQ(r.json()["supported"], true);
    // Even the command made for showing the token prints it masked.
    EXPECT_TRUE(
        QString::fromStdString(r.json()["tokenId"].get<std::string>()).startsWith(QStringLiteral("****")));

    // Valid JSON but an array, so it gets past the parser and is refused for not being an object.
    r = run(words("cy settle --code 13 --context [1]"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("结算上下文不是JSON对象")))
        << r.err.constData();
}

} // namespace
