#pragma once

// The device manager's wire format: JSON-RPC 2.0 requests whose parameter
// text travels as Base64 inside {"v": "..."}, and the replies that come back
// under the request's id. Pure functions, so the exact bytes can be checked
// without a connection.

#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace DeviceMgrProtocol {

inline constexpr const char *CmdAutoReadStart = "qbnx.cardop.auto_read_start";
inline constexpr const char *CmdAutoReadStop = "qbnx.cardop.auto_read_stop";
// Parameters of the stop command: fixed, no blanks.
inline constexpr const char *StopParams = R"({"clientId":"QMRClient"})";
// The WebSocket subprotocol offered in the handshake.
inline constexpr const char *Subprotocol = "sgc";
inline constexpr int Base64LineLength = 76;

// Base64 (standard alphabet, "=" padding) of the UTF-8 bytes of `params`,
// broken into lines of 76 characters joined by CR LF (none after the last).
QByteArray EncodeParams(const QString &params);

// The "params" value as raw text: {"v": "<EncodeParams>"} with one blank after
// the colon and the line breaks left raw. A JSON writer would escape the CR LF
// that the device manager expects as it is, so this is written by hand.
QByteArray ParamsText(const QString &params);

// The whole request: {"jsonrpc":"2.0","method":...,"params":<ParamsText>,"id":...},
// members in that order, nothing else escaped or spaced.
QByteArray BuildRequest(const QString &id, const QString &method, const QString &params);

// A fresh command id: a new GUID, 8-4-4-4-12 upper-case hexadecimal digits, no braces.
QString NewCommandId();
// True for text of the NewCommandId form.
bool IsCommandId(const QString &text);

// One incoming message, sorted into what the client acts on.
struct TIncoming {
    enum class Kind { Result, Error, Other };
    Kind kind = Kind::Other;
    QString id;     // as text; empty when the message has none
    QString result; // the text of "result": a string as it stands, any other value as compact JSON
    int64_t errorCode = 0;
    QString errorMessage;
};
// Raises the JSON reader's error when `text` is not JSON.
TIncoming ParseIncoming(const QString &text);

// Reply members are matched by their exact names.
const Json *ExactMember(const Json &obj, const char *name);
QString ExactString(const Json &obj, const char *name, const QString &def = {});
// An integer member; a missing member, or one that is not an integer, gives `def`.
int64_t ExactInt(const Json &obj, const char *name, int64_t def);

// The "returnCode" a reply without one counts as.
inline constexpr int64_t MissingReturnCode = -200;

inline constexpr int MaxCardNoLength = 64;
// A card number worth passing on: not blank, at most 64 UTF-16 units, no
// control, format (bidirectional) or other invisible characters.
bool IsAcceptableCardNo(const QString &cardNo);

} // namespace DeviceMgrProtocol
