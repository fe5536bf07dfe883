#pragma once

#include "foundation/Currency.h"
#include "foundation/Json.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class FakeCateringServer;

// How a settlement, or a top-up, paid with a code that starts with `prefix`
// goes. The longest matching prefix wins; "" matches every code.
struct FakeSettleScript {
    QString prefix;
    int operationType = 1; // 0: the order is only added, no payment follows
    // Status queries answered "still paying" before the outcome; -1: never
    // finishes (the client's own time-out ends it).
    int pendingPolls = 0;
    int status = 1; // the outcome: 1 paid, 2 failed, 0 left unpaid
    QString des = QStringLiteral("支付成功");
    Json actions = Json::array(); // fail actions [{"id":..,"name":..}] offered with status 2
};

// The paying side of the fake catering server: the AI token, settlement and
// its status as a state machine, the card reader information, the settled
// bills with detail and scrap, and member services (members with several
// cards, top-up rules, top-ups whose status turns paid after a poll or two,
// employees). FakeCateringServer creates one and installs its paths; see
// simulator/README.md for the behaviour per path and per payment code.
// Every method is safe from any thread.
class FakeCateringPay {
public:
    // Reads `dataDir`/pay.json when it exists (members, rules, employees,
    // reader, scripts); raises QmrError when it exists but cannot be read.
    FakeCateringPay(FakeCateringServer &server, const QString &dataDir);
    ~FakeCateringPay();
    FakeCateringPay(const FakeCateringPay &) = delete;
    FakeCateringPay &operator=(const FakeCateringPay &) = delete;

    // The built-in scripts ("13", "99", "98", "97" and the default ""), before
    // pay.json adds or replaces any.
    static std::vector<FakeSettleScript> defaultScripts();
    // Adds a script, or replaces the one with the same prefix.
    void setScript(const FakeSettleScript &script);

    // Off: the token path answers 404, as a server without tokens does.
    void setTokenSupported(bool supported);
    // Tokens handed out and not yet used by a settlement or scrap.
    std::vector<QString> openTokens() const;

    struct Settlement {
        int64_t bsId = 0;
        QString payCode;
        int32_t actionId = 0;
        QString equipCode;
        QString macAddress;
        QString tokenId;
        Json context;  // the body without the members the client appends
        int polls = 0; // status queries so far
        bool finished = false;
        int status = 0;   // valid when finished
        QString cardNo;   // member card that paid (or failed to)
        int64_t tsId = 0; // the settled bill, 0 when none
    };
    std::vector<Settlement> settlements() const;

    struct Bill {
        int64_t tsId = 0;
        QString tsCode;    // settlement number, digits
        QString orderCode; // plate number, digits
        int64_t bsId = 0;
        QString equipCode;
        Currency total;
        bool cash = false;
        QString cardNo; // member card that paid, refunded by a scrap
        bool scrapped = false;
    };
    std::vector<Bill> bills() const;

    // A member card's balance (none for an unknown card), and setting it.
    std::optional<Currency> balance(const QString &cardNo) const;
    void setBalance(const QString &cardNo, Currency money);

    struct Recharge {
        int64_t tsCode = 0;
        QString cardNo;
        QString payCode;
        QString empId;
        int64_t savingRuleId = 0;
        Currency value;
        int polls = 0;
        bool paid = false;
    };
    std::vector<Recharge> recharges() const;

    // The card reader information the server hands out ("data" of getcardreaderinfo).
    void setCardReader(const Json &data);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
