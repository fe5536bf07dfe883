#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "dialogs/FamNumPanel.h"
#include "dialogs/FamReferrer.h"
#include "dialogs/famCash.h"
#include "ui/TapButton.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace {

void click(TFamModal *d, const char *name)
{
    auto *b = d->findChild<TTapButton *>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

// Whoever asked a dialog for its answer; what the answer writes to lives and
// dies with it, as a screen's members do.
struct Asker : QObject {
    QStringList answers;
};

struct Case {
    const char *name;
    // Opens the dialog over the form with its answer going to the asker.
    std::function<TFamModal *(QWidget *form, Asker *asker)> open;
    // Makes the dialog answer.
    std::function<void(TFamModal *)> answer;
};

const Case cases[] = {
    {"number pad",
     [](QWidget *form, Asker *asker) {
         auto *d = new TFamNumPanel(form);
         d->SetOnClose(asker, [asker](bool ok, Currency v) {
             asker->answers << QStringLiteral("%1 %2").arg(ok).arg(v.toString(0));
         });
         d->ShowModal(form);
         d->Init(QStringLiteral("数量"), Currency(), QString(), false);
         return d;
     },
     [](TFamModal *d) { click(d, "btnClose"); }},
    {"cash",
     [](QWidget *form, Asker *asker) {
         auto *d = new TfamCash(form);
         d->SetOnSubmit(asker, [asker](Currency cash, Currency change) {
             asker->answers << cash.toString(2) + QLatin1Char(' ') + change.toString(2);
         });
         d->ShowModal(form);
         d->Init(*Currency::parse(QStringLiteral("3")));
         return d;
     },
     [](TFamModal *d) {
         click(d, "btnNum5");
         click(d, "btnOK");
     }},
    {"referrer",
     [](QWidget *form, Asker *asker) {
         auto *d = new TFamReferrer(form);
         d->SetOnClose(asker,
                       [asker](const TReferrer &r) { asker->answers << QStringLiteral("referrer ") + r.ID; });
         d->ShowModal(form);
         return d;
     },
     [](TFamModal *d) { click(d, "btnClose"); }},
};

} // namespace

// The answer reaches the one who asked while it is there; once it is gone the
// dialog still closes and the answer goes nowhere (it used to run into the
// freed asker).
TEST(DialogAnswer, GoesToTheAskerOnlyWhileItLives)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wt::Form form;
        for (bool askerGone : {false, true}) {
            auto asker = std::make_unique<Asker>();
            QPointer<TFamModal> dialog = c.open(form.get(), asker.get());
            ASSERT_TRUE(dialog);
            QStringList *answers = askerGone ? nullptr : &asker->answers;
            if (askerGone)
                asker.reset();
            c.answer(dialog);
            EXPECT_TRUE(wt::waitGone(dialog)) << "gone " << askerGone;
            if (answers) {
                EXPECT_EQ(answers->size(), 1) << answers->join(QLatin1Char('|')).toStdString();
            }
        }
    }
}
