#include "ui/AppStyle.h"

#include <QApplication>
#include <QFile>

// Resources of a static library are not registered unless something refers to
// them; Q_INIT_RESOURCE must be called outside any namespace.
static void initUiResources()
{
    Q_INIT_RESOURCE(qmr_ui);
}

namespace {
void ensureResources()
{
    static const bool done = [] {
        initUiResources();
        return true;
    }();
    (void)done;
}
} // namespace

QString AppStyle::StyleSheet()
{
    ensureResources();
    QFile f(QStringLiteral(":/ui/qmr.qss"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void AppStyle::Apply()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(StyleSheet());
}

QPixmap AppStyle::Picture(const QString &name)
{
    ensureResources();
    return QPixmap(QStringLiteral(":/ui/pictures/%1.png").arg(name));
}
