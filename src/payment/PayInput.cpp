/*
 * Cleans scanner text for use as a payment input and builds two related strings: a log line that
 * carries just a length, and a cash payment's code.
 */
#include "payment/PayInput.h"

namespace {
bool isBlankOrControl(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}
} // namespace

std::optional<QString> ScannedInputText(const QString &ARaw)
{
    qsizetype from = 0;
    qsizetype to = ARaw.size();
    while (from < to && isBlankOrControl(ARaw.at(from)))
        ++from;
    while (to > from && isBlankOrControl(ARaw.at(to - 1)))
        --to;
    const QString text = ARaw.mid(from, to - from);
    // The limit counts what is left after trimming, so 128 printable characters followed by CR and
    // LF still pass.
    if (text.size() > MaxScannedLength)
        return std::nullopt;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return std::nullopt;
    return text;
}

QString DroppedInputLogLine(const QString &ARaw)
{
    return QStringLiteral("废弃的输入: %1 个字符").arg(ARaw.size());
}

QString CashPayCode(Currency AReceived, Currency ADue, Currency AChange)
{
    return QStringLiteral("FC#01#%1/%2/%3").arg(AReceived.toString(2), ADue.toString(2), AChange.toString(2));
}
