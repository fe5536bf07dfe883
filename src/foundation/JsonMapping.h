#pragma once

#include "foundation/Currency.h"
#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Record mapping: a record type lists, in declaration order, the fields that
// take part together with the JSON member each one reads and the value it
// takes when the member is missing. MapFromJson<T> then fills a T from JSON
// text. Only answers with deep structure are read this way; everything else
// is read by hand.
//
// A mapped record declares
//     static constexpr const char *MapTypeName = "TAiRect";
//     static const jsonmap::FieldTable<TAiRect> &MapFields();
// and builds its table with jsonmap::field<&TAiRect::CenterX>("CenterX", TMapJSONAttribut("x", int64_t(0))).

// The typed value of a default or of a member read: empty, text, integers,
// floating point, money, flag, instant, pointer, or a JSON node (array/object,
// which no plain field accepts).
struct TMapPointer {
    const void *Pointer = nullptr;
};
struct TMapNode {
    const Json *Node = nullptr;
};
using TMapValue = std::variant<std::monostate, QString, int32_t, int64_t, double, Currency, bool, QDateTime,
                               TMapPointer, TMapNode>;

class TMapAttribute {
public:
    explicit TMapAttribute(const QString &AMapName) : FMapName(AMapName), m_key(AMapName.toStdString()) {}
    const QString &MapName() const { return FMapName; }
    // The name as UTF-8, the form the JSON lookups take.
    const std::string &MapKey() const { return m_key; }

private:
    QString FMapName;
    std::string m_key;
};

class TMapJSONAttribut : public TMapAttribute {
public:
    explicit TMapJSONAttribut(const QString &AMapName) : TMapAttribute(AMapName) {}
    TMapJSONAttribut(const QString &AMapName, const QString &ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, const char *ADefault)
        : TMapAttribute(AMapName), FDefaultValue(QString::fromUtf8(ADefault))
    {
    }
    TMapJSONAttribut(const QString &AMapName, int32_t ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, int64_t ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, double ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, Currency ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, bool ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, const QDateTime &ADefault)
        : TMapAttribute(AMapName), FDefaultValue(ADefault)
    {
    }
    TMapJSONAttribut(const QString &AMapName, std::nullptr_t)
        : TMapAttribute(AMapName), FDefaultValue(TMapPointer{})
    {
    }
    TMapJSONAttribut(const QString &AMapName, const void *ADefault)
        : TMapAttribute(AMapName), FDefaultValue(TMapPointer{ADefault})
    {
    }

    const TMapValue &DefaultValue() const { return FDefaultValue; }

private:
    TMapValue FDefaultValue;
};

namespace jsonmap {

// No mapped array takes more elements than this (boxes of a recognition
// answer, candidates of a box). Texts are refused when parsed, values built
// elsewhere when mapped.
constexpr size_t MaxArrayElements = qjson::MaxRecordElements;

enum class FieldKind { Boolean, Enumeration, Record, Array, Plain };

template <typename T> struct FieldDescriptor {
    const char *Name; // the field's name, used in error messages
    TMapJSONAttribut Attribute;
    FieldKind Kind;
    void (*Fill)(T &record, const Json &holder, const TMapJSONAttribut &attribute);
};

template <typename T> using FieldTable = std::vector<FieldDescriptor<T>>;

template <typename T>
concept MappedRecord = requires
{
    {
        T::MapTypeName
        } -> std::convertible_to<const char *>;
    {
        T::MapFields()
        } -> std::same_as<const FieldTable<T> &>;
};

// An enumeration field needs its name and highest ordinal:
//     template <> struct jsonmap::MapEnum<TColor> {
//         static constexpr const char *Name = "TColor";
//         static constexpr int64_t Max = 2;
//     };
template <typename E> struct MapEnum;

template <typename A> struct ArrayTraits : std::false_type {
};
template <typename E> struct ArrayTraits<QList<E>> : std::true_type {
    using Element = E;
};
template <typename E> struct ArrayTraits<std::vector<E>> : std::true_type {
    using Element = E;
};

template <typename F> constexpr FieldKind kindOf()
{
    if constexpr (std::is_same_v<F, bool>)
        return FieldKind::Boolean;
    else if constexpr (std::is_enum_v<F>)
        return FieldKind::Enumeration;
    else if constexpr (MappedRecord<F>)
        return FieldKind::Record;
    else if constexpr (ArrayTraits<F>::value)
        return FieldKind::Array;
    else
        return FieldKind::Plain;
}

// ---- helpers shared by the templates (JsonMapping.cpp) ----

// The member's value as a typed value; missing and null give the default.
TMapValue JsonGet(const TMapJSONAttribut &attribute, const Json &holder);
// A JSON value read as a Boolean: Booleans as they are, numbers as "not 0",
// texts "true"/"false" (any letter case) or a number in text. Raises otherwise.
bool toBoolean(const Json &value);
// Raises unless the holder of a record's members is an object.
void requireObject(const Json &node, const char *typeName);
[[noreturn]] void raiseMissing(const TMapJSONAttribut &attribute);
[[noreturn]] void raiseMismatch(const TMapValue &value, const char *fieldType);
[[noreturn]] void raiseNotArray(const Json &node);
[[noreturn]] void raiseTooMany(size_t count);
[[noreturn]] void raiseEnumRange(const char *enumName, int64_t value, int64_t max);
[[noreturn]] void raiseFieldFailure(const char *typeName, const char *fieldName, const std::exception &inner);
[[noreturn]] void raiseMapFailure(const std::exception &inner);

template <typename F> constexpr const char *plainTypeName()
{
    if constexpr (std::is_same_v<F, QString>)
        return "string";
    else if constexpr (std::is_same_v<F, QDateTime>)
        return "TDateTime";
    else if constexpr (std::is_same_v<F, Currency>)
        return "Currency";
    else if constexpr (std::is_floating_point_v<F>)
        return sizeof(F) == 4 ? "Single" : "Double";
    else if constexpr (std::is_signed_v<F>)
        return sizeof(F) == 1   ? "ShortInt"
               : sizeof(F) == 2 ? "SmallInt"
               : sizeof(F) == 4 ? "Integer"
                                : "Int64";
    else
        return sizeof(F) == 1 ? "Byte" : sizeof(F) == 2 ? "Word" : sizeof(F) == 4 ? "Cardinal" : "UInt64";
}

template <typename I> bool integerFits(int64_t v)
{
    if constexpr (std::is_signed_v<I>)
        return v >= int64_t(std::numeric_limits<I>::min()) && v <= int64_t(std::numeric_limits<I>::max());
    else
        return v >= 0 && uint64_t(v) <= uint64_t(std::numeric_limits<I>::max());
}

// Stores a value read into a plain field; the pairings not listed fail.
template <typename F> void assignPlain(F &out, const TMapValue &value)
{
    // An empty value, or the nil pointer default, gives the zero value of every type.
    if (std::holds_alternative<std::monostate>(value) ||
        (std::holds_alternative<TMapPointer>(value) && !std::get<TMapPointer>(value).Pointer)) {
        out = F{};
        return;
    }
    if constexpr (std::is_same_v<F, QString>) {
        if (const QString *s = std::get_if<QString>(&value)) {
            out = *s;
            return;
        }
    } else if constexpr (std::is_same_v<F, QDateTime>) {
        if (const QDateTime *d = std::get_if<QDateTime>(&value)) {
            out = *d;
            return;
        }
    } else if constexpr (std::is_same_v<F, Currency>) {
        if (const Currency *c = std::get_if<Currency>(&value)) {
            out = *c;
            return;
        }
        std::optional<Currency> c;
        if (const int64_t *i = std::get_if<int64_t>(&value))
            c = Currency::fromUnits(*i);
        else if (const int32_t *i32 = std::get_if<int32_t>(&value))
            c = Currency::fromUnits(*i32);
        else if (const double *d = std::get_if<double>(&value))
            c = Currency::fromDouble(*d);
        if (c) {
            out = *c;
            return;
        }
    } else if constexpr (std::is_floating_point_v<F>) {
        if (const double *d = std::get_if<double>(&value)) {
            out = F(*d);
            return;
        }
        if (const int64_t *i = std::get_if<int64_t>(&value)) {
            out = F(*i);
            return;
        }
        if (const int32_t *i32 = std::get_if<int32_t>(&value)) {
            out = F(*i32);
            return;
        }
    } else if constexpr (std::is_integral_v<F>) {
        static_assert(!std::is_same_v<F, bool>);
        int64_t v = 0;
        bool isInt = false;
        if (const int64_t *i = std::get_if<int64_t>(&value)) {
            v = *i;
            isInt = true;
        } else if (const int32_t *i32 = std::get_if<int32_t>(&value)) {
            v = *i32;
            isInt = true;
        }
        if (isInt && integerFits<F>(v)) {
            out = F(v);
            return;
        }
    } else {
        static_assert(sizeof(F) == 0, "field type cannot be mapped");
    }
    raiseMismatch(value, plainTypeName<F>());
}

template <MappedRecord T> void FromJson(const Json *node, T &value);

template <typename F> void readField(F &out, const Json &holder, const TMapJSONAttribut &attribute)
{
    constexpr FieldKind kind = kindOf<F>();
    if constexpr (kind == FieldKind::Boolean) {
        const Json *member = qjson::find(holder, attribute.MapKey());
        if (!member)
            raiseMissing(attribute);
        out = toBoolean(*member);
    } else if constexpr (kind == FieldKind::Enumeration) {
        if (!qjson::find(holder, attribute.MapKey()))
            raiseMissing(attribute);
        const TMapValue v = JsonGet(attribute, holder);
        int64_t ordinal = 0;
        if (const int64_t *i = std::get_if<int64_t>(&v))
            ordinal = *i;
        else if (const int32_t *i32 = std::get_if<int32_t>(&v))
            ordinal = *i32;
        else
            raiseMismatch(v, MapEnum<F>::Name);
        if (ordinal > MapEnum<F>::Max || ordinal < 0)
            raiseEnumRange(MapEnum<F>::Name, ordinal, MapEnum<F>::Max);
        out = F(ordinal);
    } else if constexpr (kind == FieldKind::Record) {
        FromJson(qjson::find(holder, attribute.MapKey()), out);
    } else if constexpr (kind == FieldKind::Array) {
        using E = typename ArrayTraits<F>::Element;
        static_assert(MappedRecord<E>, "array elements must be mapped records");
        const Json *member = qjson::find(holder, attribute.MapKey());
        if (!member)
            return; // a missing array keeps what the field held
        F items;
        if (!member->is_null()) {
            if (!member->is_array())
                raiseNotArray(*member);
            if (member->size() > MaxArrayElements)
                raiseTooMany(member->size());
            items.reserve(decltype(items.size())(member->size()));
            for (const Json &element : *member) {
                E item{};
                FromJson(&element, item);
                items.push_back(std::move(item));
            }
        }
        out = std::move(items);
    } else {
        assignPlain(out, JsonGet(attribute, holder));
    }
}

template <typename M> struct MemberTraits;
template <typename C, typename F> struct MemberTraits<F C::*> {
    using Class = C;
    using Field = F;
};

// One entry of a record's field table.
template <auto Member>
FieldDescriptor<typename MemberTraits<decltype(Member)>::Class> field(const char *name,
                                                                      TMapJSONAttribut attribute)
{
    using C = typename MemberTraits<decltype(Member)>::Class;
    using F = typename MemberTraits<decltype(Member)>::Field;
    return FieldDescriptor<C>{name, std::move(attribute), kindOf<F>(),
                              [](C &record, const Json &holder, const TMapJSONAttribut &a) {
                                  readField<F>(record.*Member, holder, a);
                              }};
}

// Fills `value` in place from `node`; no node (or null) gives a zeroed record.
template <MappedRecord T> void FromJson(const Json *node, T &value)
{
    if (!node || node->is_null()) {
        value = T{};
        return;
    }
    requireObject(*node, T::MapTypeName);
    for (const FieldDescriptor<T> &f : T::MapFields()) {
        try {
            f.Fill(value, *node, f.Attribute);
        } catch (const std::exception &e) {
            raiseFieldFailure(T::MapTypeName, f.Name, e);
        }
    }
}

// Parses UTF-8 JSON text within the nesting limit and MaxArrayElements;
// raises EMapException "解析JSON失败[...]".
Json parseForMapping(const QByteArray &utf8);

} // namespace jsonmap

// Fills a fresh T from JSON text. Every failure raises EMapException whose
// message begins with "映射数据失败[".
template <jsonmap::MappedRecord T> T MapFromJson(const QByteArray &utf8Text)
{
    try {
        const Json root = jsonmap::parseForMapping(utf8Text);
        T value{};
        jsonmap::FromJson(&root, value);
        return value;
    } catch (const std::exception &e) {
        jsonmap::raiseMapFailure(e);
    }
}

template <jsonmap::MappedRecord T> T MapFromJson(const QString &text)
{
    return MapFromJson<T>(text.toUtf8());
}
