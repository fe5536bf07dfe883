/*
 * Converts amounts between text, whole units, doubles and one 64-bit integer counting
 * ten-thousandths, and does arithmetic on that integer. Results that do not fit come back as
 * nullopt instead of wrapping, so callers must test them. Text is parsed and formatted with
 * integer steps alone, which keeps decimal amounts exact.
 */
#include "foundation/Currency.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::optional<Currency> Currency::fromUnits(int64_t units)
{
    int64_t r;
    if (__builtin_mul_overflow(units, Scale, &r))
        return std::nullopt;
    return fromScaled(r);
}

// "12.34567" builds up -123456 from its first six digits; the 7 sets roundUp, giving -123457, and
// the sign flip ends at 123457, or 12.3457. Rounding goes away from zero for both signs.
std::optional<Currency> Currency::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    // Accumulate as a negative number so INT64_MIN's magnitude fits.
    int64_t acc = 0;
    int digits = 0, fracDigits = 0;
    bool seenDot = false, roundUp = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            if (seenDot)
                return std::nullopt;
            seenDot = true;
            continue;
        }
        // Only the ASCII digits pass; grouping commas, inner spaces and exponents make the whole
        // text unreadable.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int d = c.unicode() - u'0';
        ++digits;
        if (seenDot) {
            if (fracDigits >= 4) {
                // The fifth decimal decides rounding; later ones are ignored.
                if (fracDigits == 4)
                    roundUp = d >= 5;
                ++fracDigits;
                continue;
            }
            ++fracDigits;
        }
        if (__builtin_mul_overflow(acc, int64_t(10), &acc) || __builtin_sub_overflow(acc, int64_t(d), &acc))
            return std::nullopt;
    }
    // Refuses a bare sign or point, while ".5" and "5." are accepted.
    if (digits == 0)
        return std::nullopt;
    // Pads to four decimals: "2.5" arrives as -25 with one decimal and becomes -25000.
    for (int f = std::min(fracDigits, 4); f < 4; ++f)
        if (__builtin_mul_overflow(acc, int64_t(10), &acc))
            return std::nullopt;
    if (roundUp && __builtin_sub_overflow(acc, int64_t(1), &acc))
        return std::nullopt;
    if (!negative) {
        // This magnitude exists only as a negative number, and negating it would overflow.
        if (acc == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        acc = -acc;
    }
    return fromScaled(acc);
}

std::optional<Currency> Currency::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double scaled = std::round(value * double(Scale));
    // The bounds are 2^63: the upper one is already out of range, the lower one still fits. Tested
    // before the cast, which is undefined for values outside int64.
    if (scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
        return std::nullopt;
    return fromScaled(int64_t(scaled));
}

QString Currency::toString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    int64_t div = 1;
    for (int i = decimals; i < 4; ++i)
        div *= 10;
    // Work on the magnitude as unsigned so INT64_MIN formats too.
    const bool negative = m_value < 0;
    uint64_t mag = negative ? uint64_t(0) - uint64_t(m_value) : uint64_t(m_value);
    uint64_t q = mag / uint64_t(div), rem = mag % uint64_t(div);
    // Halves round away from zero: 1.005 with two decimals has q = 100 and rem = 50, so q becomes
    // 101 and the text "1.01".
    if (div > 1 && rem * 2 >= uint64_t(div))
        ++q;
    uint64_t pow = 1;
    for (int i = 0; i < decimals; ++i)
        pow *= 10;
    QString s = QString::number(q / pow);
    if (decimals > 0)
        s += QLatin1Char('.') + QString::number(q % pow).rightJustified(decimals, QLatin1Char('0'));
    // Tests the rounded value, so -0.004 with two decimals gives "0.00" and not "-0.00".
    if (negative && q != 0)
        s.prepend(QLatin1Char('-'));
    return s;
}

QString Currency::toShortString() const
{
    QString s = toString(4);
    if (s.contains(QLatin1Char('.'))) {
        // The point stops the loop, so "100.0000" shrinks to "100." and keeps the zeros of the
        // whole part.
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

std::optional<Currency> Currency::checkedAdd(Currency other) const
{
    int64_t r;
    if (__builtin_add_overflow(m_value, other.m_value, &r))
        return std::nullopt;
    return fromScaled(r);
}

std::optional<Currency> Currency::checkedSub(Currency other) const
{
    int64_t r;
    if (__builtin_sub_overflow(m_value, other.m_value, &r))
        return std::nullopt;
    return fromScaled(r);
}

std::optional<Currency> Currency::checkedMul(int64_t factor) const
{
    int64_t r;
    // The factor is a plain count, not a scaled amount, so no rescaling follows: 2.5 times 3 is
    // 25000 * 3 = 75000, or 7.5.
    if (__builtin_mul_overflow(m_value, factor, &r))
        return std::nullopt;
    return fromScaled(r);
}
