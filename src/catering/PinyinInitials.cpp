/*
 * Reduces text to search initials in two steps: the UTF-16 text is converted to GBK through iconv,
 * then the bytes are walked and each one-byte or two-byte character yields one output character.
 * Two-byte characters are resolved by their lead byte, through a first-level table built at
 * compile time from runs or through the separate second-level table. The iconv converter is kept
 * per thread and reused between calls, so it is reset before each text.
 */
#include "catering/PinyinInitials.h"

#include "catering/PinyinTable.h"

#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

namespace {

// First-level GB2312 characters are ordered by reading, so each lead byte
// splits into a few runs of trail bytes sharing an initial.
struct Run {
    // Both ends of the trail range are inclusive, and a run never crosses into another lead byte.
    uint8_t lead, from, to;
    char letter;
};

// Lead 0xB0 gives 'A' for trails 0xA1-0xC4 and 'B' for 0xC5-0xFE. A letter that spans several
// leads needs a run for each, and the lone 'S' at 0xB2 0xCE splits the 'C' run around it.
constexpr Run kFirstLevelRuns[] = {
    {0xB0, 0xA1, 0xC4, 'A'}, {0xB0, 0xC5, 0xFE, 'B'}, {0xB1, 0xA1, 0xFE, 'B'}, {0xB2, 0xA1, 0xC0, 'B'},
    {0xB2, 0xC1, 0xCD, 'C'}, {0xB2, 0xCE, 0xCE, 'S'}, {0xB2, 0xCF, 0xFE, 'C'}, {0xB3, 0xA1, 0xFE, 'C'},
    {0xB4, 0xA1, 0xED, 'C'}, {0xB4, 0xEE, 0xFE, 'D'}, {0xB5, 0xA1, 0xFE, 'D'}, {0xB6, 0xA1, 0xE9, 'D'},
    {0xB6, 0xEA, 0xFE, 'E'}, {0xB7, 0xA1, 0xA1, 'E'}, {0xB7, 0xA2, 0xFE, 'F'}, {0xB8, 0xA1, 0xC0, 'F'},
    {0xB8, 0xC1, 0xFE, 'G'}, {0xB9, 0xA1, 0xFD, 'G'}, {0xB9, 0xFE, 0xFE, 'H'}, {0xBA, 0xA1, 0xFE, 'H'},
    {0xBB, 0xA1, 0xF6, 'H'}, {0xBB, 0xF7, 0xFE, 'J'}, {0xBC, 0xA1, 0xFE, 'J'}, {0xBD, 0xA1, 0xFE, 'J'},
    {0xBE, 0xA1, 0xFE, 'J'}, {0xBF, 0xA1, 0xA5, 'J'}, {0xBF, 0xA6, 0xFE, 'K'}, {0xC0, 0xA1, 0xAB, 'K'},
    {0xC0, 0xAC, 0xFE, 'L'}, {0xC1, 0xA1, 0xFE, 'L'}, {0xC2, 0xA1, 0xE7, 'L'}, {0xC2, 0xE8, 0xFE, 'M'},
    {0xC3, 0xA1, 0xFE, 'M'}, {0xC4, 0xA1, 0xC2, 'M'}, {0xC4, 0xC3, 0xFE, 'N'}, {0xC5, 0xA1, 0xB5, 'N'},
    {0xC5, 0xB6, 0xBD, 'O'}, {0xC5, 0xBE, 0xFE, 'P'}, {0xC6, 0xA1, 0xD9, 'P'}, {0xC6, 0xDA, 0xFE, 'Q'},
    {0xC7, 0xA1, 0xFE, 'Q'}, {0xC8, 0xA1, 0xBA, 'Q'}, {0xC8, 0xBB, 0xF5, 'R'}, {0xC8, 0xF6, 0xFE, 'S'},
    {0xC9, 0xA1, 0xFE, 'S'}, {0xCA, 0xA1, 0xFE, 'S'}, {0xCB, 0xA1, 0xF9, 'S'}, {0xCB, 0xFA, 0xFE, 'T'},
    {0xCC, 0xA1, 0xFE, 'T'}, {0xCD, 0xA1, 0xD9, 'T'}, {0xCD, 0xDA, 0xFE, 'W'}, {0xCE, 0xA1, 0xF3, 'W'},
    {0xCE, 0xF4, 0xFE, 'X'}, {0xCF, 0xA1, 0xFE, 'X'}, {0xD0, 0xA1, 0xFE, 'X'}, {0xD1, 0xA1, 0xB8, 'X'},
    {0xD1, 0xB9, 0xFE, 'Y'}, {0xD2, 0xA1, 0xFE, 'Y'}, {0xD3, 0xA1, 0xFE, 'Y'}, {0xD4, 0xA1, 0xD0, 'Y'},
    {0xD4, 0xD1, 0xFE, 'Z'}, {0xD5, 0xA1, 0xFE, 'Z'}, {0xD6, 0xA1, 0xFE, 'Z'}, {0xD7, 0xA1, 0xFE, 'Z'},
};

constexpr int kFirstLead = 0xB0, kLastLead = 0xD7, kTrailFrom = 0xA1, kTrailTo = 0xFE;
constexpr int kTrails = kTrailTo - kTrailFrom + 1;
// Both tables are indexed by `trail - kTrailFrom`, so their rows must be equally wide: 0xFE - 0xA1
// + 1 = 94.
static_assert(kTrails == PinyinSecondLevelColumns);

using FirstLevelTable = std::array<std::array<char, kTrails>, kLastLead - kFirstLead + 1>;

// Fills the table with '_' first, so a cell no run covers reads as "no initial". The run {0xB7,
// 0xA1, 0xA1, 'E'} then sets just row 7, column 0.
constexpr FirstLevelTable buildFirstLevel()
{
    FirstLevelTable t{};
    for (auto &row : t)
        for (char &c : row)
            c = '_';
    for (const Run &r : kFirstLevelRuns)
        for (int trail = r.from; trail <= r.to; ++trail)
            t[r.lead - kFirstLead][trail - kTrailFrom] = r.letter;
    return t;
}

constexpr FirstLevelTable kFirstLevel = buildFirstLevel();

char twoByteInitial(uint8_t lead, uint8_t trail)
{
    const bool gbTrail = trail >= kTrailFrom && trail <= kTrailTo;
    if (lead == 0xA1) {
        if (trail == 0xA2)
            return ',';
        if (trail == 0xA3)
            return '.';
        return '_';
    }
    // Trail 0xC1 minus 0x80 is 0x41, 'A'; trail 0xE1 gives 'a'.
    if (lead == 0xA3) // full-width ASCII, case kept
        return gbTrail ? char(trail - 0x80) : '_';
    // GBK allows trails below 0xA1, which GB2312 does not use. They must be turned away before the
    // lookups below, where they would give a negative column.
    if (!gbTrail)
        return '_';
    if (lead >= kFirstLead && lead <= kLastLead)
        return kFirstLevel[lead - kFirstLead][trail - kTrailFrom];
    if (lead >= 0xD8 && lead < 0xD8 + PinyinSecondLevelRows)
        return PinyinSecondLevel[lead - 0xD8][trail - kTrailFrom];
    return '_';
}

// One converter per thread: iconv descriptors carry state and must not be shared.
class GbkEncoder {
public:
    // The byte order is spelled out to match QString's units in memory, so iconv expects no byte
    // order mark. A failed open leaves -1, which `encode` and the destructor check for.
    GbkEncoder()
        : m_cd(iconv_open("GBK", QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE"))
    {
    }
    ~GbkEncoder()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor a second time.
    GbkEncoder(const GbkEncoder &) = delete;
    GbkEncoder &operator=(const GbkEncoder &) = delete;

    QByteArray encode(const QString &text)
    {
        QByteArray out;
        if (m_cd == iconv_t(-1)) {
            // No converter at all: ASCII still gets its initials.
            for (const QChar c : text)
                out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
            return out;
        }
        // Puts the descriptor back into its initial state, so nothing left over from the previous
        // text affects this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
        size_t inLeft = size_t(text.size()) * 2;
        // GBK needs at most two bytes for each UTF-16 unit.
        out.resize(qsizetype(inLeft) + 16);
        // Taken after the resize, since resizing may move the buffer.
        char *outPtr = out.data();
        size_t outLeft = size_t(out.size());
        while (inLeft > 0) {
            // iconv advances both pointers and both counts as it goes, so after an error the loop
            // resumes exactly where conversion stopped.
            if (iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
                break;
            if (errno == E2BIG) {
                // Kept as an offset because the resize may reallocate and leave `outPtr` dangling;
                // the bytes already written are preserved.
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            // Not representable, or a broken surrogate: one "?" for the character.
            if (outLeft == 0) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() + 16);
                outPtr = out.data() + used;
                outLeft = size_t(out.size() - used);
            }
            *outPtr++ = '?';
            --outLeft;
            // iconv stops with `in` at the start of the offending character. A valid surrogate
            // pair such as U+1F600 skips four bytes for its single "?", a lone surrogate two.
            const char16_t unit = qFromUnaligned<char16_t>(in);
            size_t skip = 2;
            if (QChar::isHighSurrogate(unit) && inLeft >= 4 &&
                QChar::isLowSurrogate(qFromUnaligned<char16_t>(in + 2)))
                skip = 4;
            // `inLeft` is unsigned, so subtracting more than is left would wrap round and keep the
            // loop running.
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
        }
        out.resize(outPtr - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray EncodeGbk(const QString &text)
{
    // Created on a thread's first call and closed when that thread ends.
    thread_local GbkEncoder encoder;
    return encoder.encode(text);
}

QString PinyinInitialsOfGbk(const QByteArray &gbk)
{
    // At most one output character per input byte; written in place, then cut.
    QString out(gbk.size(), Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    char16_t *const begin = w;
    const auto *p = reinterpret_cast<const uint8_t *>(gbk.constData());
    const qsizetype n = gbk.size();
    // The bytes 61 D6 D0 31 give "AZ1": 'a' is upper-cased, D6 D0 falls in a 'Z' run and '1' is
    // kept.
    for (qsizetype i = 0; i < n;) {
        const uint8_t b = p[i];
        // GBK lead bytes start at 0x81; treating 0x81-0x9F as single bytes would
        // misread the trail byte as a character of its own.
        if (b < 0x81 || b == 0xFF) {
            *w++ = b >= 'a' && b <= 'z' ? char16_t(b - 32) : char16_t(b);
            ++i;
            continue;
        }
        if (i + 1 >= n) { // a lead byte cut off at the end
            *w++ = u'_';
            break;
        }
        *w++ = char16_t(uint8_t(twoByteInitial(b, p[i + 1])));
        // The trail byte is consumed even when the result is "_"; a trail such as 0x41 would
        // otherwise be read again as the letter 'A'.
        i += 2;
    }
    // The string was sized by bytes and its tail is uninitialised, so it must be cut to what was
    // written.
    out.truncate(w - begin);
    return out;
}

QString PinyinInitials(const QString &text)
{
    // A character GBK cannot hold is already "?" by now and stays "?", since single bytes are
    // kept; it does not become "_".
    return PinyinInitialsOfGbk(EncodeGbk(text));
}
