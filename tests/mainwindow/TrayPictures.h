/*
 * Makes both halves of a fake recognition: a drawn tray picture with its encoded bytes, and the
 * JSON answer that names the food in each box. A picture's width survives encoding and can be read
 * back, so a test can tell which picture some bytes came from.
 */
#pragma once

// Tray pictures and AI answers for the window suites that recognise a tray.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPainter>
#include <QString>

struct Box {
    const char *key;
    int x, y, w, h; // centre and size, in picture pixels
    const char *ext = "A002";
};

inline QByteArray answer(const QList<Box> &boxes)
{
    QByteArray data;
    for (const Box &b : boxes) {
        // An empty list leaves data empty and gives "data":[]. The ids go in unescaped, so they
        // must not hold quotes or backslashes.
        if (!data.isEmpty())
            data += ',';
        data +=
            QStringLiteral(R"({"rect":{"x":%1,"y":%2,"w":%3,"h":%4},"food":{"id":"%5","confidence":"0.9"},)"
                           R"("ext":[{"id":"%6","confidence":"0.05"}]})")
                .arg(b.x)
                .arg(b.y)
                .arg(b.w)
                .arg(b.h)
                .arg(QString::fromUtf8(b.key), QString::fromUtf8(b.ext))
                .toUtf8();
    }
    return R"({"code":0,"msg":"","success":true,"data":[)" + data + "]}";
}

// A tray picture of the given width (4:3); the width tells pictures apart
// after JPEG encoding.
inline QImage tray(int width)
{
    QImage img(width, width * 3 / 4, QImage::Format_RGB32);
    img.fill(QColor(0x4A, 0x44, 0x3C));
    QPainter p(&img);
    p.setBrush(QColor(0x8C, 0x6E, 0x4B));
    p.drawRoundedRect(QRectF(width * 0.05, width * 0.04, width * 0.9, width * 0.67), 30, 30);
    p.setBrush(Qt::white);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QRectF(width * (0.1 + 0.2 * i), width * 0.25, width * 0.16, width * 0.16));
    return img;
}

inline QByteArray encoded(const QImage &img, const QString &ext)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The suffix comes with its dot: ".jpg" becomes the format name "jpg".
    img.save(&buffer, ext.mid(1).toLatin1().constData());
    return bytes;
}

inline int encodedWidth(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // Unreadable bytes give an invalid size, whose width is -1.
    return QImageReader(&buffer).size().width();
}
