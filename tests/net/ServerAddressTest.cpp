/*
 * Pins down which strings ServerAddress takes as a host with an optional port, and how it joins
 * one with a path and a query into a URL. isValid and validate are run over the same lists and
 * must agree, the first by its result and the second by throwing QmrError. httpUrl applies the
 * same check to its host and escapes the rest, so that neither path nor query can change where the
 * request goes.
 */
#include "foundation/QmrError.h"
#include "net/ServerAddress.h"

#include <QUrl>
#include <gtest/gtest.h>

TEST(ServerAddress, AcceptsHostAndHostPort)
{
    // Includes the edges of the format: a trailing dot, an underscore, bracketed IPv6, the highest
    // port 65535 and a port with a leading zero.
    for (const char *good : {"localhost", "127.0.0.1", "127.0.0.1:8080", "ai-server.local:80", "canyin.example.com.",
                             "host_01:1", "1.2.3.4:65535", "[::1]", "[::1]:8080", "[2001:db8::10]:65535",
                             "server9:08080", "0.0.0.0", "255.255.255.255:1", "X1.Y2"}) {
        EXPECT_TRUE(ServerAddress::isValid(QString::fromLatin1(good))) << good;
        EXPECT_NO_THROW(ServerAddress::validate(QString::fromLatin1(good), "AIServer")) << good;
    }
}

TEST(ServerAddress, RefusesAnythingButHostAndPort)
{
    const QString refused[] = {
        "", " ", "http://x", "x/y", "x/", "user@x", "user:pw@x", "x?y", "x#y", "x y", " x", "x ", "x\t",
        "x\n", QStringLiteral("x\r"), QString::fromLatin1("x\0y", 3), "x\\y", "x%2f", "x:0", "x:65536", "x:99999999", "x:",
        ":80", "x:80:90", "x:+80", "x:8a", "::1", "[::1", "[::1]x", "[::1]:", "[zz]", "[]", "[fe80::1%eth0]",
        "a..b", ".a", "-a.com", "a-.com", "10.1", "192.168.1", "010.0.0.1", "0x7f.0.0.1", "1.2.3.4.5",
        "256.1.1.1", "127.0.0.1.", QStringLiteral("中文.com"), QStringLiteral("ｘ.com"), QString(64, 'a') + ".com",
        "a;b", "a,b", "a*b"};
    for (const QString &bad : refused) {
        EXPECT_FALSE(ServerAddress::isValid(bad)) << bad.toStdString();
        EXPECT_THROW(ServerAddress::validate(bad, "AIServer"), QmrError) << bad.toStdString();
    }
}

TEST(ServerAddress, RefusalNamesTheSettingAndValue)
{
    try {
        ServerAddress::validate("http://x", "AIServer");
        // Reached when nothing was thrown. FAIL returns from the test and throws nothing, so the
        // handler below does not catch it.
        FAIL();
    } catch (const QmrError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("AIServer 地址无效[http://x]"));
    }
    try {
        ServerAddress::validate("a\nb", "CYServer");
        FAIL();
    } catch (const QmrError &e) {
        // The line break is shown as a question mark, which keeps the message on one line.
        EXPECT_EQ(e.message(), QStringLiteral("CYServer 地址无效[a?b]"));
    }
}

TEST(ServerAddress, BuildsUrlsThatStayOnTheConfiguredHost)
{
    struct Case {
        QString host;
        QString path;
        QList<QPair<QString, QString>> query;
        QString url;
    };
    // A valid escape such as %20 is kept, while the percent sign in "%zz" becomes %25. A fragment
    // is dropped, and extra query fields are joined with an ampersand when the path already has a
    // query.
    const Case cases[] = {
        {"127.0.0.1:8080", "/dmp/ai/predict", {}, "http://127.0.0.1:8080/dmp/ai/predict"},
        {"[::1]:81", "/zq8/canyin/x", {}, "http://[::1]:81/zq8/canyin/x"},
        {"h", "/q", {{"a", "1 2"}, {QStringLiteral("名"), "x&y=z"}}, "http://h/q?a=1%202&%E5%90%8D=x%26y%3Dz"},
        // Paths that come from a server's answer (a logo's address) are made safe, not trusted.
        {"h", "upload/logo.png", {}, "http://h/upload/logo.png"},
        {"h", "//evil.example/x", {}, "http://h//evil.example/x"},
        {"h", "http://evil.example/x", {}, "http://h/http://evil.example/x"},
        {"h", "@evil.example/x", {}, "http://h/@evil.example/x"},
        {"h", QStringLiteral("/图片/a b.png"), {}, "http://h/%E5%9B%BE%E7%89%87/a%20b.png"},
        {"h", "/a\\b\r\nHost: x", {}, "http://h/a%5Cb%0D%0AHost:%20x"},
        {"h", "/logo.png?v=2&s=%20", {{"k", "v"}}, "http://h/logo.png?v=2&s=%20&k=v"},
        {"h", "/p%zz#frag", {}, "http://h/p%25zz"},
    };
    for (const Case &c : cases) {
        const QString url = ServerAddress::httpUrl(c.host, c.path, "CYServer", c.query);
        EXPECT_EQ(url, c.url) << c.path.toStdString();
        // Strict mode does not repair mistakes, so the escaping must be right as written.
        const QUrl parsed(url, QUrl::StrictMode);
        EXPECT_TRUE(parsed.isValid()) << url.toStdString();
        EXPECT_EQ(parsed.scheme(), "http");
        // QUrl gives an IPv6 host without its brackets; for the other cases the port is cut off.
        EXPECT_EQ(parsed.host(), c.host.startsWith('[') ? QStringLiteral("::1") : c.host.section(':', 0, 0));
    }
}

TEST(ServerAddress, UrlIsRefusedForABadAddress)
{
    EXPECT_THROW(ServerAddress::httpUrl("evil.example/x?", "/dmp/ai/predict", "AIServer"), QmrError);
    EXPECT_THROW(ServerAddress::httpUrl("", "/dmp/ai/predict", "AIServer"), QmrError);
}
