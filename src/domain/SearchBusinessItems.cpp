/*
 * Answers searches, class lists and item names from one shared State, which is built whole and
 * then swapped in. Refresh and Prepare both use build, and their results reach install with a
 * running number, so that a late older result can't displace a newer one. While the state is null
 * the getters fall back to an empty index, empty values or the key itself, but Refresh and Install
 * raise, so Start must come before them.
 */
#include "domain/SearchBusinessItems.h"

#include "catering/CateringItems.h"
#include "foundation/QmrError.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <memory>

namespace SearchBusinessItems {

// refreshId is set at installation, so it is still empty in a state just started or only prepared.
struct State {
    TSearch<TBusinessItem> index;
    QHash<QString, QString> names;
    QStringList classes;
    QString refreshId;
};

namespace {

std::shared_ptr<State> &state()
{
    static std::shared_ptr<State> s;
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
    state() = std::make_shared<State>();
}

void Stop()
{
    state().reset();
}

bool IsStarted()
{
    return state() != nullptr;
}

namespace {

// Refreshes in the order asked, and the newest whose state is in place (UI thread only).
uint64_t g_asked = 0;
uint64_t g_installed = 0;

// Pure work over the items (apart from the class order the catering client
// caches), so it runs on any thread.
std::shared_ptr<State> build(const QList<TBusinessItem> &AItems)
{
    auto next = std::make_shared<State>();
    next->names.reserve(AItems.size());
    QSet<QString> seen;
    // Init calls the source once per item, in list order. Each item gives a search pair even when
    // its PY holds no search character, so none is left out of the index.
    next->index.Init(AItems,
                     [&](const TBusinessItem &item, QList<TSearchPair> &search, QList<TFilterPair> &filters) {
                         // Of two items with the same Key the later name wins, though both stay in
                         // the index.
                         next->names.insert(item.Key, item.Name);
                         if (!seen.contains(item.SmallClass)) {
                             seen.insert(item.SmallClass);
                             next->classes.append(item.SmallClass);
                         }
                         search.append(TSearchPair{PY, ToSearchChars(item.PY)});
                         filters.append(TFilterPair{SC, item.SmallClass});
                     });
    SortSmallClass(next->classes);
    return next;
}

// Built apart and swapped in at the end: until then the screens keep
// searching (and naming dishes) with the last good index.
void install(std::shared_ptr<State> next, uint64_t generation)
{
    if (generation < g_installed)
        return; // a newer refresh is in place already
    g_installed = generation;
    next->refreshId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // After the swap next holds the replaced state and lets go of it on return, so a reference
    // taken from Index() must not be kept across an install.
    state().swap(next);
}

} // namespace

void Refresh(QObject *AContext, std::function<void()> AOnDone, OffUi::ErrorHandler AOnError)
{
    if (!state())
        throw QmrError(QStringLiteral("搜索索引未创建"));
    const uint64_t generation = ++g_asked;
    OffUi::run(
        AContext, [] { return build(CYGetItemInfo()); },
        [generation, AOnDone = std::move(AOnDone), AOnError](std::shared_ptr<State> next) {
            if (!state()) {
                if (AOnError)
                    AOnError(QStringLiteral("搜索索引未创建"));
                return;
            }
            install(std::move(next), generation);
            // Also runs when install turned this result down as older.
            if (AOnDone)
                AOnDone();
        },
        AOnError);
}

TPrepared Prepare(const QList<TBusinessItem> &AItems)
{
    return build(AItems);
}

void Install(TPrepared APrepared)
{
    if (!state())
        throw QmrError(QStringLiteral("搜索索引未创建"));
    // Taking a number here makes this the newest: a Refresh numbered 3 and still loading is
    // dropped if it lands after an Install numbered 4.
    if (APrepared)
        install(std::move(APrepared), ++g_asked);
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
    // An empty class name means no filter to Get, so it gives all items.
    Index().Get(QString(), TSearchChars(), SC, ASmallClass, result, dropped);
    return result;
}

const TSearch<TBusinessItem> &Index()
{
    return state() ? state()->index : emptyIndex();
}

} // namespace SearchBusinessItems
