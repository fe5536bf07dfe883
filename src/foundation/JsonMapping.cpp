#include "foundation/JsonMapping.h"

#include <charconv>
#include <cmath>

namespace jsonmap {

namespace {

// The cases follow the order of the alternatives in TMapValue, so adding or moving one there means
// renumbering here. Both integer widths share one name, and the last alternative, TMapNode, falls
// to default.
QString valueKindName(const TMapValue &value)
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("空值");
    case 1:
        return QStringLiteral("文本");
    case 2:
    case 3:
        return QStringLiteral("整数");
    case 4:
        return QStringLiteral("浮点数");
    case 5:
        return QStringLiteral("货币");
    case 6:
        return QStringLiteral("布尔值");
    case 7:
        return QStringLiteral("日期时间");
    case 8:
        return QStringLiteral("指针");
    default: {
        const Json *node = std::get<TMapNode>(value).Node;
        return node && node->is_array() ? QStringLiteral("JSON数组") : QStringLiteral("JSON对象");
    }
    }
}

// Short form of a value for a message: the whole text of a long value would
// bury the reason.
QString shortText(const Json &value)
{
    return qjson::boundedText(value, 64);
}

// Leaves out untouched when it returns false, so the caller must test the result first.
bool textToBoolean(const std::string &s, bool &out)
{
    if (s.size() == 4 || s.size() == 5) {
        std::string lower(s);
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        if (lower == "true") {
            out = true;
            return true;
        }
        if (lower == "false") {
            out = false;
            return true;
        }
    }
    double d = 0;
    const char *begin = s.data(), *end = s.data() + s.size();
    // from_chars ignores the locale and takes no leading blank or plus sign. The ptr test demands
    // that the whole text be used: "0.0" gives false, "2" gives true, "1x" is refused. NaN is
    // refused because NaN != 0 would count as true.
    auto [ptr, ec] = std::from_chars(begin, end, d);
    if (ec != std::errc() || ptr != end || begin == end || std::isnan(d))
        return false;
    out = d != 0;
    return true;
}

} // namespace

TMapValue JsonGet(const TMapJSONAttribut &attribute, const Json &holder)
{
    try {
        const Json *member = qjson::find(holder, attribute.MapKey());
        if (!member)
            return attribute.DefaultValue();
        switch (member->type()) {
        case Json::value_t::string:
            return qjson::fromStd(member->get_ref<const std::string &>());
        case Json::value_t::number_integer:
            return member->get<int64_t>();
        case Json::value_t::number_unsigned: {
            const uint64_t u = member->get<uint64_t>();
            if (u > uint64_t(std::numeric_limits<int64_t>::max()))
                throw EMapException(QStringLiteral("整数超出Int64范围[%1]").arg(u));
            return int64_t(u);
        }
        case Json::value_t::number_float:
            return member->get<double>();
        case Json::value_t::boolean:
            return member->get<bool>();
        case Json::value_t::array:
        case Json::value_t::object:
            return TMapNode{member};
        case Json::value_t::null:
            return attribute.DefaultValue();
        default:
            return std::monostate{};
        }
    } catch (const std::exception &e) {
        throw EMapException(QStringLiteral("_JsonGet[Name:[%1]; Q:[%2]]失败[%3]")
                                .arg(attribute.MapName(), shortText(holder), errorText(e)));
    }
}

bool toBoolean(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0;
    case Json::value_t::string: {
        bool b = false;
        if (textToBoolean(value.get_ref<const std::string &>(), b))
            return b;
        break;
    }
    // Null lands here as well, so a Boolean field whose member is null fails instead of taking its
    // default.
    default:
        break;
    }
    throw EMapException(QStringLiteral("不是布尔值[%1]").arg(shortText(value)));
}

void requireObject(const Json &node, const char *typeName)
{
    if (!node.is_object())
        throw EMapException(
            QStringLiteral("JSON节点不是对象[%1][%2]").arg(QLatin1String(typeName), shortText(node)));
}

void raiseMissing(const TMapJSONAttribut &attribute)
{
    // Called for Boolean and enumeration fields, where the attribute's default does not stand in
    // for an absent member.
    throw EMapException(QStringLiteral("缺少成员[%1]").arg(attribute.MapName()));
}

void raiseMismatch(const TMapValue &value, const char *fieldType)
{
    throw EMapException(
        QStringLiteral("类型不匹配[%1 -> %2]").arg(valueKindName(value), QLatin1String(fieldType)));
}

void raiseNotArray(const Json &node)
{
    throw EMapException(QStringLiteral("JSON节点不是数组[%1]").arg(shortText(node)));
}

void raiseTooMany(size_t count)
{
    throw EMapException(QStringLiteral("JSON数组元素过多[%1 > %2]").arg(count).arg(MaxArrayElements));
}

void raiseEnumRange(const char *enumName, int64_t value, int64_t max)
{
    // Ordinals start at 0. With a maximum of 2, -1 reports the lower bound and 3 the upper one.
    if (value < 0)
        throw EMapException(
            QStringLiteral("枚举类型[%1]超出范围[V[%2] < Min[0]]").arg(QLatin1String(enumName)).arg(value));
    throw EMapException(QStringLiteral("枚举类型[%1]超出范围[V[%2] > Max[%3]]")
                            .arg(QLatin1String(enumName))
                            .arg(value)
                            .arg(max));
}

void raiseFieldFailure(const char *typeName, const char *fieldName, const std::exception &inner)
{
    // For a record inside a record, the outer FromJson catches this error and wraps it again, so
    // the outermost type and field come first in the text.
    throw EMapException(QStringLiteral("_FromJson失败[%1][%2][%3]")
                            .arg(QLatin1String(typeName), QLatin1String(fieldName), errorText(inner)));
}

void raiseMapFailure(const std::exception &inner)
{
    throw EMapException(wrapMessage(QStringLiteral("映射数据失败"), errorText(inner)));
}

Json parseForMapping(const QByteArray &utf8)
{
    try {
        return qjson::parse(utf8, qjson::RecordLimits);
    } catch (const std::exception &e) {
        throw EMapException(wrapMessage(QStringLiteral("解析JSON失败"), errorText(e)));
    }
}

} // namespace jsonmap
