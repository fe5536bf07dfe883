#include "devicemgr/DeviceMgrProtocol.h"

#include <QRegularExpression>
#include <QUuid>

namespace DeviceMgrProtocol {

namespace {

QByteArray quoted(const QString &text)
{
    return QByteArray::fromStdString(Json(qjson::toStd(text)).dump());
}

} // namespace

QByteArray EncodeParams(const QString &params)
{
    const QByteArray flat = params.toUtf8().toBase64();
    QByteArray lines;
    lines.reserve(flat.size() + flat.size() / Base64LineLength * 2);
    for (qsizetype at = 0; at < flat.size(); at += Base64LineLength) {
        if (at > 0)
            lines += "\r\n";
        lines += flat.mid(at, Base64LineLength);
    }
    return lines;
}

QByteArray ParamsText(const QString &params)
{
    return QByteArray("{\"v\": \"") + EncodeParams(params) + "\"}";
}

QByteArray BuildRequest(const QString &id, const QString &method, const QString &params)
{
    return QByteArray("{\"jsonrpc\":\"2.0\",\"method\":") + quoted(method) +
           ",\"params\":" + ParamsText(params) + ",\"id\":" + quoted(id) + "}";
}

QString NewCommandId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool IsCommandId(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

TIncoming ParseIncoming(const QString &text)
{
    const Json message = qjson::parse(text);
    TIncoming in;
    if (!message.is_object())
        return in;
    if (const Json *id = ExactMember(message, "id"))
        in.id = qjson::shortText(*id, 64); // a command id has 36
    if (const Json *result = ExactMember(message, "result")) {
        in.kind = TIncoming::Kind::Result;
        in.result = qjson::toText(*result);
    } else if (const Json *error = ExactMember(message, "error")) {
        in.kind = TIncoming::Kind::Error;
        if (error->is_object()) {
            in.errorCode = ExactInt(*error, "code", 0);
            in.errorMessage = ExactString(*error, "message");
        } else {
            in.errorMessage = qjson::shortText(*error, 200);
        }
    }
    return in;
}

const Json *ExactMember(const Json &obj, const char *name)
{
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

QString ExactString(const Json &obj, const char *name, const QString &def)
{
    const Json *v = ExactMember(obj, name);
    if (!v || v->is_null())
        return def;
    // A card number or a message sent as a number still reads as its text.
    if (v->is_string() || v->is_number())
        return qjson::toText(*v);
    return def;
}

int64_t ExactInt(const Json &obj, const char *name, int64_t def)
{
    const Json *v = ExactMember(obj, name);
    if (!v)
        return def;
    if (v->is_number_integer())
        return v->get<int64_t>();
    if (v->is_number_unsigned())
        return int64_t(v->get<uint64_t>());
    return def;
}

bool IsAcceptableCardNo(const QString &cardNo)
{
    if (cardNo.trimmed().isEmpty() || cardNo.size() > MaxCardNoLength)
        return false;
    // Whole characters, so a format character beyond the first plane is seen
    // too; a surrogate without its partner is a character of its own here.
    for (qsizetype i = 0; i < cardNo.size(); ++i) {
        char32_t c = cardNo[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < cardNo.size() && cardNo[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(cardNo[i].unicode(), cardNo[i + 1].unicode());
            ++i;
        }
        switch (QChar::category(c)) {
        // Control and format characters (U+202E turns the text around on
        // screen and in the log), lone surrogates, unassigned and private
        // characters, line and paragraph separators: none is part of a card number.
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Other_PrivateUse:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace DeviceMgrProtocol
