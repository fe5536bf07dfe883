#pragma once

// The catering request frame: every operation of the catering client is one
// POST through these functions. Operations in other files (settlement, refund,
// members) build their body, call CYPost or CYRequest and read the answer with
// the helpers of CateringRead.h.

#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct CYTimeouts {
    int connectMs = 5000;
    int sendMs = 3000;
    int responseMs = 5000;
};

// The default triple, and the one of settlement and scrap, whose answers can
// take as long as the payment provider needs.
inline constexpr CYTimeouts CYDefaultTimeouts{5000, 3000, 5000};
inline constexpr CYTimeouts CYSettleTimeouts{5000, 3000, 20000};

// Largest answer accepted from the catering server, and from the logo download.
inline constexpr int64_t CYMaxAnswerBytes = 16 * 1024 * 1024;
inline constexpr int64_t CYMaxLogoBytes = 8 * 1024 * 1024;
// The most of a server message an error carries.
inline constexpr qsizetype CYMaxMessageChars = 2000;

// Polled while a request is in flight; returning true cancels it at once with
// "请求已取消". A caller on a worker thread (the pay dialog's settlement) passes
// one so that closing its window does not wait out a 20-second time-out.
using CYAbortCheck = std::function<bool()>;

// One POST to "http://" + CYServer + path, no logging. With a request the body
// is UTF-8 with a byte-order mark, indented by two blanks; without one the body
// is empty. Returns the answer body; raises "未配置餐饮服务IP", the address
// check's message, "%d: %s" for a status other than 200, or the transport's error.
QByteArray CYHttpPost(const QString &path, const std::optional<Json> &request,
                      const CYTimeouts &timeouts = CYDefaultTimeouts,
                      int64_t maxAnswerBytes = CYMaxAnswerBytes, const CYAbortCheck &abort = {});

// How a read takes the answer besides the envelope check: the limits its text
// is parsed within, and, for readers that hand parts of it back to the
// server as written, the text itself.
struct CYRead {
    qjson::ParseLimits limits;
    QByteArray *text = nullptr;
};

// CYHttpPost with the "API-CY" log line. With an answer value the body is
// parsed into it and the envelope checked; without one (nullptr) the answer is
// discarded unchecked, as the token probe needs. Any failure is logged at
// level 2 and raised again unchanged. Secrets are masked in the log only.
void CYRequest(const QString &path, const std::optional<Json> &request, Json *answer,
               const CYTimeouts &timeouts = CYDefaultTimeouts, const CYAbortCheck &abort = {},
               const CYRead &read = {});
// The same with the request already written as compact JSON text (it is sent
// indented like any other), for bodies whose literals must go out as the
// server wrote them.
void CYRequestText(const QString &path, const QByteArray &compactRequest, Json *answer,
                   const CYTimeouts &timeouts = CYDefaultTimeouts, const CYAbortCheck &abort = {},
                   const CYRead &read = {});

// CYRequest with the default time-outs; returns the checked answer.
Json CYPost(const QString &path, const std::optional<Json> &request = std::nullopt,
            const CYAbortCheck &abort = {}, const CYRead &read = {});

// Raises the server's "msg" ("未知错误" without one) unless "code" is 1.
void CYCheckCode(const Json &answer);

// Raises "餐饮模块未启动" unless CYInitialize has run (and CYFinalize has not).
void CYRequireStarted();

// Test hooks. The observer sees every "API-CY" entry (level, text) as written.
using CYLogObserver = std::function<void(uint8_t level, const QString &text)>;
void CYSetLogObserver(CYLogObserver observer);
// Forgets the process-wide caches (setting values, adapter address, token support) that
// otherwise live as long as the process.
void CYResetProcessCaches();
