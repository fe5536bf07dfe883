/*
 * Types amounts into the cash dialog through its own keys and checks the change label, the
 * submitted values and whether the dialog closes. CashDialog wraps one dialog and records what its
 * submit callback receives. The text typed is reparsed as it changes: a readable amount updates
 * the change, an unreadable one shows a dash and blocks OK. Change is cash minus due and may be
 * negative.
 */
#include "dialogs/famCash.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace {

// Counts the submissions and keeps the amounts of the last one.
struct Submitted {
    int calls = 0;
    Currency cash, change;
};

// Owns the dialog for one test. The submit callback captures this, so the wrapper must stay where
// it was built, and its destructor deletes the dialog before sub goes away. After a normal close
// the pointer is null and the delete does nothing.
struct CashDialog {
    QPointer<TfamCash> dlg;
    Submitted sub;
    explicit CashDialog(wt::Form &form, const char *due) : dlg(new TfamCash(form.get()))
    {
        // Answers its owner, the form.
        dlg->SetOnSubmit([this](Currency cash, Currency change) {
            ++sub.calls;
            sub.cash = cash;
            sub.change = change;
        });
        dlg->ShowModal(form.get());
        dlg->Init(*Currency::parse(QString::fromLatin1(due)));
    }
    ~CashDialog() { delete dlg.data(); }
    QString change() const { return wt::find<QLabel>(dlg, QStringLiteral("txtChange"))->text(); }
    QString cash() const { return wt::find<QLineEdit>(dlg, QStringLiteral("edtCash"))->text(); }
    // Taps one key per character: '.' is the point key, '<' is backspace, and a digit completes
    // the button name, so '5' taps btnNum5.
    void press(const QString &keys)
    {
        for (QChar k : keys) {
            if (k == QLatin1Char('.'))
                wt::tap(dlg, QStringLiteral("btnDot"));
            else if (k == QLatin1Char('<'))
                wt::tap(dlg, QStringLiteral("btnBackspace"));
            else
                wt::tap(dlg, QStringLiteral("btnNum") + k);
        }
    }
    void ok() { wt::tap(dlg, QStringLiteral("btnOK")); }
};

// The text must be a readable amount, as the parse result is dereferenced unchecked.
Currency money(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

} // namespace

TEST(famCash, ShowsTheChangeAndSubmitsCashAndChange)
{
    const struct {
        const char *due, *keys, *change, *cash, *submittedChange;
    } cases[] = {
        {"304", "350", "46.00", "350", "46"},
        {"12.5", "20.5", "8.00", "20.5", "8"},
        {"20", "5", "-15.00", "5", "-15"},              // less than due: the window decides
        {"0.3", "1.00005", "0.70", "1.0001", "0.7001"}, // beyond four decimals rounds
    };
    wt::Form form;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        CashDialog d(form, c.due);
        EXPECT_EQ(wt::find<QLabel>(d.dlg, QStringLiteral("txtAM"))->text(), money(c.due).toString(2));
        // Until something is typed the label is a bare 0, without the two decimals of a computed
        // change.
        EXPECT_EQ(d.change(), QStringLiteral("0"));
        d.press(QString::fromLatin1(c.keys));
        EXPECT_EQ(d.cash(), QString::fromLatin1(c.keys));
        // The label is cut to two decimals while the submitted change keeps four: 1.00005 is taken
        // as 1.0001, less 0.3 gives 0.7001, shown as 0.70.
        EXPECT_EQ(d.change(), QString::fromLatin1(c.change));
        d.ok();
        EXPECT_EQ(d.sub.calls, 1);
        EXPECT_EQ(d.sub.cash, money(c.cash));
        EXPECT_EQ(d.sub.change, money(c.submittedChange));
        EXPECT_TRUE(wt::waitGone(d.dlg));
    }
    EXPECT_FALSE(HasModal(form.get()));
}

// With 12 due, "5" and "5." both read as 5 and give a change of -7; the second point makes the
// text unreadable, and AM_Change stays at -7 while the label shows a dash.
TEST(famCash, AnUnreadableAmountShowsADashAndOkDoesNothing)
{
    wt::Form form;
    CashDialog d(form, "12");
    d.press(QStringLiteral("5.."));
    EXPECT_EQ(d.change(), QStringLiteral("-"));
    EXPECT_EQ(d.dlg->AM_Change(), money("-7")); // kept from the last readable text
    d.ok();
    EXPECT_EQ(d.sub.calls, 0);
    d.press(QStringLiteral("<"));
    EXPECT_EQ(d.cash(), QStringLiteral("5."));
    EXPECT_EQ(d.change(), QStringLiteral("-7.00"));

    d.press(QStringLiteral("<<<")); // one more than there is
    EXPECT_EQ(d.cash(), QString());
    EXPECT_EQ(d.change(), QStringLiteral("-"));
    d.ok();
    EXPECT_EQ(d.sub.calls, 0);

    // Too many digits for the currency range count as unreadable too.
    d.press(QStringLiteral("99999999999999999999"));
    // Twenty nines are beyond a 64-bit integer even before scaling to four decimals.
    EXPECT_EQ(d.change(), QStringLiteral("-"));
    d.ok();
    EXPECT_EQ(d.sub.calls, 0);
    EXPECT_FALSE(d.dlg->Released());
}

TEST(famCash, TheCloseAreaNeverSubmits)
{
    wt::Form form;
    CashDialog d(form, "10");
    // 20 against 10 due could be submitted, so a missing call is down to the close area alone.
    d.press(QStringLiteral("20"));
    wt::tap(d.dlg, QStringLiteral("layClose"));
    EXPECT_TRUE(wt::waitGone(d.dlg));
    EXPECT_EQ(d.sub.calls, 0);
    EXPECT_FALSE(HasModal(form.get()));
}

TEST(famCash, WithoutOnSubmitOkDoesNothing)
{
    wt::Form form;
    QPointer<TfamCash> dlg = new TfamCash(form.get());
    dlg->ShowModal(form.get());
    // The amount is readable, so the absent callback is the only thing holding OK back. The dialog
    // stays open and is deleted by hand below.
    dlg->Init(money("3"));
    wt::tapAll(dlg, {QStringLiteral("btnNum5"), QStringLiteral("btnOK")});
    EXPECT_FALSE(dlg->Released());
    delete dlg.data();
}

TEST(famCash, ACommaLocaleChangesNothing)
{
    // The default locale is shared by the whole process, so it is saved here and put back for
    // later tests. German writes decimals with a comma, which must not reach the parsing or the
    // labels. The inner block destroys the dialog and form before the locale changes back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        wt::Form form;
        CashDialog d(form, "12.5");
        EXPECT_EQ(wt::find<QLabel>(d.dlg, QStringLiteral("txtAM"))->text(), QStringLiteral("12.50"));
        d.press(QStringLiteral("20.5"));
        EXPECT_EQ(d.change(), QStringLiteral("8.00"));
        d.ok();
        EXPECT_EQ(d.sub.cash, money("20.5"));
        EXPECT_EQ(d.sub.change, money("8"));
    }
    QLocale::setDefault(before);
}
