#pragma once

// Helpers for widget tests on the offscreen platform, shared by the widget
// test folders (included by relative path).

#include "ui/AppStyle.h"

#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace wt {

// A shown top-level window standing in for the cashier window.
struct Form {
    QWidget window;
    explicit Form(QSize size = QSize(1024, 768))
    {
        AppStyle::Apply();
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget *operator->() { return &window; }
    QWidget *get() { return &window; }
};

template <class T = QWidget> T *find(const QObject *root, const QString &name)
{
    T *w = root ? root->findChild<T *>(name) : nullptr;
    EXPECT_NE(w, nullptr) << "no control named " << name.toStdString();
    return w;
}

// A real press and release at a point of the window: it reaches whatever lies
// on top there, as a finger's would.
inline void tapAt(QWidget *window, QPoint pos)
{
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos);
}

// Taps the middle of a control through its window.
inline void tap(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString() << " is not visible";
    QWidget *top = w->window();
    tapAt(top, w->mapTo(top, w->rect().center()));
}

inline void tap(const QObject *root, const QString &name)
{
    tap(find(root, name));
}

// Taps the named keys in turn.
inline void tapAll(const QObject *root, const QStringList &names)
{
    for (const QString &n : names)
        tap(root, n);
}

// Runs the event loop until a deferred free has happened.
template <class T> bool waitGone(const QPointer<T> &p, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (p && t.elapsed() < timeoutMs) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
    return p.isNull();
}

// Where the test run keeps the pictures it renders for looking at (never in the tree).
inline QString shotPath(const QString &name)
{
    const QByteArray dir = qgetenv("QMR_SHOT_DIR");
    const QString base =
        dir.isEmpty() ? QStringLiteral(QMR_TEST_BINARY_DIR "/shots") : QString::fromLocal8Bit(dir);
    return base + QLatin1Char('/') + name + QStringLiteral(".png");
}

} // namespace wt
