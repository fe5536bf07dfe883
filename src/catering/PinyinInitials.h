#pragma once

#include <QByteArray>
#include <QString>

// Search initials of a text: each Chinese character becomes the upper-case
// initial of its reading, ASCII letters are upper-cased, anything else that
// has no initial becomes "_" (see PinyinInitialsOfGbk).
QString PinyinInitials(const QString &text);

// The text in the GBK code page (glibc iconv); a character GBK cannot hold
// becomes "?".
QByteArray EncodeGbk(const QString &text);

// The rules on GBK bytes: a byte below 0x81 (or 0xFF) is one character, a-z
// upper-cased, others kept; a lead byte 0x81-0xFE and its trail byte are one
// character: "," and "." for the ideographic comma and full stop, full-width
// ASCII as ASCII, GB2312 first- and second-level characters as the initial of
// their reading, "_" for everything else.
QString PinyinInitialsOfGbk(const QByteArray &gbk);
