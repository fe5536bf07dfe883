/*
 * Serves dish searches by pinyin and by big or small class from one State held by a unique_ptr.
 * Refresh builds a replacement off the UI thread and moves it into install, and the old state is
 * freed when install returns. The searches read through Index(), which falls back to a constant
 * empty index while no state exists, so they work without Start, whereas Refresh raises.
 */
#include "domain/SearchItemInfo.h"

#include "catering/CateringItems.h"
#include "foundation/QmrError.h"

#include <QSet>
#include <memory>

namespace SearchItemInfo {

namespace {

struct State {
    TSearch<TItemInfo> index;
    QStringList classes;
};

std::unique_ptr<State> &state()
{
    static std::unique_ptr<State> s;
    return s;
}

const TSearch<TItemInfo> &emptyIndex()
{
    static const TSearch<TItemInfo> empty;
    return empty;
}

const QString PY = QStringLiteral("PY");
const QString BC = QStringLiteral("BC");
const QString SC = QStringLiteral("SC");

QList<TItemInfo> byFilter(const QString &AName, const QString &AValue)
{
    QList<TItemInfo> result;
    TSearchCharSet dropped;
    // An empty AValue means no filter to Get, so it gives the whole archive.
    Index().Get(QString(), TSearchChars(), AName, AValue, result, dropped);
    return result;
}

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

namespace {

// Refreshes in the order asked, and the newest whose state is in place (UI thread only).
uint64_t g_asked = 0;
uint64_t g_installed = 0;

std::unique_ptr<State> build(const QList<TItemInfo> &AItems)
{
    auto next = std::make_unique<State>();
    QSet<QString> seen;
    next->index.Init(AItems,
                     [&](const TItemInfo &item, QList<TSearchPair> &search, QList<TFilterPair> &filters) {
                         if (!seen.contains(item.SCName)) {
                             seen.insert(item.SCName);
                             next->classes.append(item.SCName);
                         }
                         search.append(TSearchPair{PY, ToSearchChars(item.PY)});
                         // The filter name is part of the index key, so a class X is listed under
                         // F:BC:X or F:SC:X, and a big and a small class with the same text stay
                         // apart.
                         filters.append(TFilterPair{BC, item.BCName});
                         filters.append(TFilterPair{SC, item.SCName});
                     });
    // Must follow Init, since the callback above fills the list while Init runs.
    SortSmallClass(next->classes);
    return next;
}

void install(std::unique_ptr<State> next, uint64_t generation)
{
    // With refreshes 1 and 2 asked, if 2 lands first g_installed becomes 2 and 1 is turned away.
    if (generation < g_installed)
        return; // a newer refresh is in place already
    g_installed = generation;
    state().swap(next);
}

} // namespace

void Refresh(const QString &APlanId, QObject *AContext, std::function<void()> AOnDone,
             OffUi::ErrorHandler AOnError)
{
    if (!state())
        throw QmrError(QStringLiteral("搜索索引未创建"));
    const uint64_t generation = ++g_asked;
    OffUi::run(
        AContext, [APlanId] { return build(CYGetItemInfoNoFilter(APlanId)); },
        [generation, AOnDone = std::move(AOnDone), AOnError](std::unique_ptr<State> next) {
            // Stop may have run while the archive was loading, so the state is checked again
            // before the result is used.
            if (!state()) {
                if (AOnError)
                    AOnError(QStringLiteral("搜索索引未创建"));
                return;
            }
            install(std::move(next), generation);
            if (AOnDone)
                AOnDone();
        },
        AOnError);
}

QStringList GetSmallClasses()
{
    return state() ? state()->classes : QStringList();
}

TSearchCharSet GetFirstSearchKeys()
{
    return Index().FirstSearchKeys();
}

QList<TItemInfo> SearchByPY(const QString &AText, TSearchCharSet &ANextKeys)
{
    QList<TItemInfo> result;
    // A text without any search character counts as empty, so it gives all dishes and the first
    // search keys.
    Index().Get(PY, ToSearchChars(AText), QString(), QString(), result, ANextKeys);
    return result;
}

QList<TItemInfo> GetItemsBySmallClass(const QString &ASCName)
{
    return byFilter(SC, ASCName);
}

QList<TItemInfo> GetItemsByBigClass(const QString &ABCName)
{
    return byFilter(BC, ABCName);
}

const TSearch<TItemInfo> &Index()
{
    return state() ? state()->index : emptyIndex();
}

} // namespace SearchItemInfo
