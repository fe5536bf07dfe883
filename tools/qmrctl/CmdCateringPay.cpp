/*
 * Registers the "cy" subcommands as namespace-scope CommandRegistrar objects, each tying a name
 * and a help text to the lambda that runs it. A lambda takes its required arguments first, then
 * opens a CateringSession, makes its CY calls and prints one JSON value. With that order a wrong
 * or missing argument is reported before a session exists, and the session, being a local object,
 * lasts until the lambda returns. The small helpers at the top turn records, lists and amounts
 * into JSON or check an option. Errors leave a lambda as exceptions; the card reader command alone
 * turns one into output.
 */
#include "CateringSession.h"
#include "Command.h"

#include "catering/CYMember.h"
#include "catering/CYRefund.h"
#include "catering/CYSettle.h"
#include "catering/SecretMask.h"
#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"

#include <QFile>

// qmrctl cy ...: settlement, card reader, refunds and member services against
// the configured CYServer. Payment codes, card numbers of the request and
// tokens are masked in the output; the member's own card list is not, since
// it is what the command is asked for.
namespace {

using qmrctl::Args;
using qmrctl::CateringSession;
using qmrctl::integerArg;
using qmrctl::maskSecret;
using qmrctl::UsageError;

std::string str(const QString &s)
{
    return qjson::toStd(s);
}

// Looks at the value alone, so an option given as empty text, such as --code "", is reported as
// missing too.
QString required(const Args &a, const char *option)
{
    const QString v = a.value(QString::fromLatin1(option));
    if (v.isEmpty())
        throw UsageError(std::string("missing ") + option);
    return v;
}

// Walks the record's own table of names and member pointers, so a field added to Fields() appears
// in the output with no change here. Each member passes through str(), so the table can hold
// QString members only.
template <class Record> Json textRecordJson(const Record &r)
{
    Json o = Json::object();
    for (const CYTextField<Record> &f : Record::Fields())
        o[f.name] = str(r.*(f.member));
    return o;
}

// Like textRecordJson, plus isEnableFulloffRule, which is written without str() and so is added by
// hand. It is tied to the "id" entry: if that name left the table, the flag would leave the output
// with it.
Json payWayJson(const TPayWayInfo &p)
{
    Json o = Json::object();
    for (const CYTextField<TPayWayInfo> &f : TPayWayInfo::Fields()) {
        o[f.name] = str(p.*(f.member));
        // string_view makes this a comparison of characters, not of two pointers.
        if (std::string_view(f.name) == "id")
            o["isEnableFulloffRule"] = p.isEnableFulloffRule;
    }
    return o;
}

// Starting from Json::array() makes an empty list print as [] and not as null.
template <class Record, class Fn> Json listJson(const QList<Record> &list, Fn toJson)
{
    Json out = Json::array();
    for (const Record &r : list)
        out.push_back(toJson(r));
    return out;
}

// A context given as JSON text, or as @FILE holding it.
QString contextArg(const Args &a)
{
    const QString v = required(a, "--context");
    QByteArray text = v.toUtf8();
    QString name = QStringLiteral("--context");
    // mid(1) drops the @, so "@bill.json" opens bill.json. The name changes along with the text,
    // so that a parse error points to the file and not to the option.
    if (v.startsWith(QLatin1Char('@'))) {
        QFile f(v.mid(1));
        if (!f.open(QIODevice::ReadOnly))
            throw QmrError(QStringLiteral("读取结算上下文失败[%1]: %2").arg(f.fileName(), f.errorString()));
        text = f.readAll();
        name = f.fileName();
    }
    // Malformed text is named with its place, as a settings file is, before anything is sent.
    qjson::parseNamed(text, QStringLiteral("结算上下文"), name);
    // The parse above only checks; its result is dropped. The text goes on as the caller wrote it,
    // with its own spacing, key order and spelling of numbers.
    return QString::fromUtf8(text);
}

// Zero is accepted, while text that does not parse and negative amounts are refused: "-1" for
// --value ends as "--value must be an amount: -1".
Currency moneyArg(const QString &text, const char *what)
{
    const std::optional<Currency> m = Currency::parse(text);
    if (!m || m->scaled() < 0)
        throw UsageError(std::string(what) + " must be an amount: " + text.toStdString());
    return *m;
}

const qmrctl::CommandRegistrar
    token("cy token", "[--reveal]  probe token support and fetch a token (masked unless --reveal)",
          [](const Args &a) {
              CateringSession run;
              CYProbeAITokenId();
              // tokenId starts as null and stays so when the probe found no support, which keeps
              // "no token support" apart from a masked token.
              Json out{{"supported", CYIsAITokenSupported()}, {"tokenId", nullptr}};
              if (CYIsAITokenSupported()) {
                  const QString t = CYGetAITokenId();
                  out["tokenId"] = str(a.has(QStringLiteral("--reveal")) ? t : maskSecret(t));
              }
              qmrctl::printJson(out);
              return 0;
          });

const qmrctl::CommandRegistrar settle(
    "cy settle", "--code CODE --context JSON|@FILE [--action ID]  settle a priced bill", [](const Args &a) {
        const QString code = required(a, "--code");
        const QString context = contextArg(a);
        // Kept in 64 bits until the range test is done. A value such as 3000000000 is then
        // refused, where the int32_t cast below would have changed it to another number. Without
        // the option the action is 0.
        const int64_t action =
            integerArg(a.value(QStringLiteral("--action"), QStringLiteral("0")), "--action");
        if (action < INT32_MIN || action > INT32_MAX)
            throw UsageError("--action out of range");
        CateringSession run;
        // As the program does once at start.
        CYProbeAITokenId();
        // The BSID printed from this result is the argument that cy settle-status takes.
        const TBillSettleResult r = CYBillSettle(code, context, int32_t(action));
        qmrctl::printJson(
            Json{{"payCode", str(maskSecret(code))}, {"BSID", r.BSID}, {"OperationType", r.OperationType}});
        return 0;
    });

// Asks once and does not wait, so a caller who wants the end of a settlement repeats the command.
// The exit code is 0 for an unfinished settlement too; scripts must read "finished".
const qmrctl::CommandRegistrar
    settleStatus("cy settle-status", "BSID  one status query of a settlement", [](const Args &a) {
        const int64_t bsId = integerArg(a.positional(0), "BSID");
        CateringSession run;
        TPaidInfo info;
        const bool finished = CYCheckSettleStatus(bsId, info);
        Json out{{"BSID", bsId}, {"finished", finished}, {"Status", info.Status}};
        // The details are printed for a finished settlement only. Before that the output holds
        // BSID, finished and Status, and the other keys are absent, not null.
        if (finished) {
            out["Desc"] = str(info.Desc);
            out["MemNumber"] = str(maskSecret(info.MemNumber));
            out["BSMoney"] = str(info.BSMoney.toShortString());
            out["FailActions"] = listJson(info.FailActions, [](const TPayFailAction &f) {
                return Json{{"ID", f.ID}, {"Name", str(f.Name)}};
            });
        }
        qmrctl::printJson(out);
        return 0;
    });

const qmrctl::CommandRegistrar reader("cy reader",
                                      "card reader of this equipment and the device manager's parameters",
                                      [](const Args &) {
                                          CateringSession run;
                                          TDeviceMgrReadCardParamsRec rec;
                                          CYGetCardReaderInfo(rec);
                                          Json out{{"PosId", rec.PosId},
                                                   {"rDeviceId", rec.rDeviceId},
                                                   {"rComPort", rec.rComPort},
                                                   {"rComRate", str(rec.rComRate)}};
                                          // Only the building of the parameter text is guarded. If
                                          // it throws a QmrError, the reader's fields above are
                                          // still printed, with the error beside them and exit
                                          // code 0; an error from CYGetCardReaderInfo ends the
                                          // command.
                                          try {
                                              out["ReadCardParams"] =
                                                  str(MaskSecretsInJsonText(rec.ToReadCardParamJsonString()));
                                          } catch (const QmrError &e) {
                                              out["ReadCardParams"] = nullptr;
                                              out["error"] = str(e.message());
                                          }
                                          qmrctl::printJson(out);
                                          return 0;
                                      });

// Payment ways go through payWayJson, not textRecordJson, because they carry a flag besides their
// text fields.
const qmrctl::CommandRegistrar
    bills("cy bills", "[--search CODE]  bills this equipment settled (by settlement or order code)",
          [](const Args &a) {
              CateringSession run;
              const TAIClosedAccount c = CYGetAIClosedAccountView(a.value(QStringLiteral("--search")));
              qmrctl::printJson(Json{{"tsList", listJson(c.tsList, textRecordJson<TTsItem>)},
                                     {"scList", listJson(c.scList, textRecordJson<TScItem>)},
                                     {"pwList", listJson(c.pwList, payWayJson)}});
              return 0;
          });

// Uses the same converters as cy bills, so a line or payment way has the same keys in both
// outputs. TSID is passed on as text, with no number check here.
const qmrctl::CommandRegistrar bill("cy bill", "TSID  lines and payment ways of one bill", [](const Args &a) {
    const QString tsId = a.positional(0);
    CateringSession run;
    const TAIBillDeatil d = CYGetAIBillDeatil(tsId);
    qmrctl::printJson(Json{{"scList", listJson(d.scList, textRecordJson<TScItem>)},
                           {"pwList", listJson(d.pwList, payWayJson)}});
    return 0;
});

// Unlike the queries around it, this changes a bill, and the call goes out as soon as the session
// is open.
const qmrctl::CommandRegistrar scrap("cy scrap", "TSID  scrap (refund) one bill", [](const Args &a) {
    const QString tsId = a.positional(0);
    CateringSession run;
    const TAIScrapOrderReturn r = CYAIScrapOrder(tsId);
    qmrctl::printJson(Json{{"isHaveCashPayWay", r.isHaveCashPayWay},
                           {"parallelPrintData", str(r.parallelPrintData)},
                           {"pointId", str(r.pointId)},
                           {"buffetPointId", str(r.buffetPointId)},
                           {"bsId", str(r.bsId)}});
    return 0;
});

const qmrctl::CommandRegistrar referrers("cy referrers", "the shop's valid employees", [](const Args &) {
    CateringSession run;
    qmrctl::printJson(listJson(CYGetShopValidEmps(), [](const TReferrer &r) {
        return Json{{"ID", str(r.ID)}, {"Name", str(r.Name)}, {"Mobile", str(r.Mobile)}};
    }));
    return 0;
});

// The balance is written as text, so no JSON reader can turn it into a rounded floating-point
// number.
const qmrctl::CommandRegistrar member("cy member", "CARDNO  the cards of a member", [](const Args &a) {
    const QString cardNo = a.positional(0);
    CateringSession run;
    qmrctl::printJson(listJson(CYGetCrmMember(cardNo), [](const TCardInfo &c) {
        return Json{{"Number", str(c.Number)},
                    {"TypeName", str(c.TypeName)},
                    {"Money", str(c.Money.toString(2))},
                    {"EndDate", str(c.EndDate)}};
    }));
    return 0;
});

// The rules listed here supply the options of cy recharge: ID goes to --rule, SavingType to --type
// and IimitMoney to --value.
const qmrctl::CommandRegistrar
    topupRules("cy topup-rules", "CARDNO  top-up rules that suit a card", [](const Args &a) {
        const QString cardNo = a.positional(0);
        CateringSession run;
        qmrctl::printJson(listJson(CYGetCrmSuitableSaving(cardNo), [](const TTopUpItem &t) {
            return Json{{"ID", t.ID},
                        {"SavingType", t.SavingType},
                        {"IimitMoney", str(t.IimitMoney.toString(2))},
                        {"GivingMoney", str(t.GivingMoney.toString(2))}};
        }));
        return 0;
    });

// The top-up item is put together from the options, not looked up, and GivingMoney is not filled
// in. The tsCode printed at the end is what cy recharge-status takes.
const qmrctl::CommandRegistrar recharge(
    "cy recharge",
    "--card CARDNO --value MONEY --code PAYCODE --rule ID --type N [--referrer EMPID]  top up a card",
    [](const Args &a) {
        // These checks run from top to bottom and the first bad option ends the command, so
        // nothing has been charged when a usage error appears.
        const QString card = required(a, "--card");
        const QString code = required(a, "--code");
        TTopUpItem item;
        item.IimitMoney = moneyArg(required(a, "--value"), "--value");
        item.ID = integerArg(required(a, "--rule"), "--rule");
        item.SavingType = integerArg(required(a, "--type"), "--type");
        CateringSession run;
        const int64_t tsCode = CYRechargeSettle(card, item, code, a.value(QStringLiteral("--referrer")));
        qmrctl::printJson(
            Json{{"cardNo", str(maskSecret(card))}, {"payCode", str(maskSecret(code))}, {"tsCode", tsCode}});
        return 0;
    });

// One query without waiting. An unpaid top-up also exits with 0, so scripts must read "paid".
const qmrctl::CommandRegistrar
    rechargeStatus("cy recharge-status", "TSCODE  whether a top-up is paid", [](const Args &a) {
        const int64_t tsCode = integerArg(a.positional(0), "TSCODE");
        CateringSession run;
        qmrctl::printJson(Json{{"tsCode", tsCode}, {"paid", CYGetCrmBillStatus(tsCode)}});
        return 0;
    });

} // namespace
