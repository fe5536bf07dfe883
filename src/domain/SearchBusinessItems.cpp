#include "domain/SearchBusinessItems.h"

#include "catering/CateringItems.h"
#include "foundation/QmrError.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <memory>

namespace SearchBusinessItems {

namespace {

struct State {
    TSearch<TBusinessItem> index;
    QHash<QString, QString> names;
    QStringList classes;
    QString refreshId;
};

std::unique_ptr<State> &state()
{
    static std::unique_ptr<State> s;
    return s;
}

const TSearch<TBusinessItem> &emptyIndex()
{
    static const TSearch<TBusinessItem> empty;
    return empty;
}

const QString PY = QStringLiteral("PY");
const QString SC = QStringLiteral("SC");

} // namespace

void Start()
{
    state() = std::make_unique<State>();
}

void Stop()
{
    state().reset();
}

bool IsStarted()
{
    return state() != nullptr;
}

void Refresh()
{
    if (!state())
        throw QmrError(QStringLiteral("搜索索引未创建"));
    Load(CYGetItemInfo());
}

void Load(const QList<TBusinessItem> &AItems)
{
    if (!state())
        throw QmrError(QStringLiteral("搜索索引未创建"));
    // Built apart and swapped in at the end: until then the screens keep
    // searching (and naming dishes) with the last good index.
    auto next = std::make_unique<State>();
    next->names.reserve(AItems.size());
    QSet<QString> seen;
    next->index.Init(AItems,
                     [&](const TBusinessItem &item, QList<TSearchPair> &search, QList<TFilterPair> &filters) {
                         next->names.insert(item.Key, item.Name);
                         if (!seen.contains(item.SmallClass)) {
                             seen.insert(item.SmallClass);
                             next->classes.append(item.SmallClass);
                         }
                         search.append(TSearchPair{PY, ToSearchChars(item.PY)});
                         filters.append(TFilterPair{SC, item.SmallClass});
                     });
    SortSmallClass(next->classes);
    next->refreshId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    state().swap(next);
}

QString GetRefreshID()
{
    return state() ? state()->refreshId : QString();
}

QStringList GetSmallClasses()
{
    return state() ? state()->classes : QStringList();
}

QString GetItemName(const QString &AKey)
{
    if (!state())
        return AKey;
    auto it = state()->names.constFind(AKey);
    return it == state()->names.cend() ? AKey : it.value();
}

TSearchCharSet GetFirstSearchKeys()
{
    return Index().FirstSearchKeys();
}

QList<TBusinessItem> SearchByPY(const QString &AText, TSearchCharSet &ANextKeys, qsizetype AMax)
{
    QList<TBusinessItem> result;
    Index().Get(PY, ToSearchChars(AText), QString(), QString(), result, ANextKeys);
    if (AMax >= 0 && result.size() > AMax)
        result.resize(AMax);
    return result;
}

QList<TBusinessItem> GetItemsBySmallClass(const QString &ASmallClass)
{
    QList<TBusinessItem> result;
    TSearchCharSet dropped;
    Index().Get(QString(), TSearchChars(), SC, ASmallClass, result, dropped);
    return result;
}

const TSearch<TBusinessItem> &Index()
{
    return state() ? state()->index : emptyIndex();
}

} // namespace SearchBusinessItems
