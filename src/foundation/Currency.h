#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// Fixed-point money with four decimals (value x 10 000). Parsing is checked:
// a text out of range or not a plain decimal number gives no value, never a
// wrapped one, and '.' is the only decimal separator whatever the locale.
class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromScaled(int64_t scaled) { Currency c; c.m_value = scaled; return c; }
    static std::optional<Currency> fromUnits(int64_t units);
    static std::optional<Currency> parse(QStringView text);
    // Nearest currency value to a double (half away from zero); none when out of range or not finite.
    static std::optional<Currency> fromDouble(double value);

    constexpr int64_t scaled() const { return m_value; }
    double toDouble() const { return double(m_value) / double(Scale); }
    // Fixed decimals ("12.50" for decimals = 2), rounding half away from zero.
    QString toString(int decimals = 2) const;
    // Shortest form: no trailing zeros, no '.' for whole amounts ("12.5", "3").
    QString toShortString() const;

    std::optional<Currency> checkedAdd(Currency other) const;
    std::optional<Currency> checkedSub(Currency other) const;
    std::optional<Currency> checkedMul(int64_t factor) const;

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    int64_t m_value = 0;
};
