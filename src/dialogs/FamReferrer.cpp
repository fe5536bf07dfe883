/*
 * Shows staff as a grid of radio buttons in a modal form and reports the picked one when the form
 * is closed. Init starts the fetch through OffUi and leaves the dialog in its loading state; the
 * answer goes to showReferrers, which rebuilds the buttons and sets FSelected. A click replaces
 * FSelected, and btnCloseTap passes on whatever it holds then, so closing while loading or after a
 * failure reports the ID given to Init.
 */
#include "dialogs/FamReferrer.h"

#include "foundation/OffUi.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int ItemW = 160;
constexpr int ItemH = 87;
constexpr int Gap = 16;
constexpr int PerRow = 5;
// Comes to 912: 800 for the items, 64 for the gaps and 48 more. The column's left margin takes 24,
// which leaves 888 for the 880 wide content that showReferrers sets.
constexpr int FormW = PerRow * ItemW + (PerRow - 1) * Gap + 48;
constexpr int FormH = 460;
} // namespace

QPoint TFamReferrer::ItemPos(int index)
{
    // Index 7 falls in column 2 of row 1, so it sits at x = 2 * 176 = 352 and y = 103.
    return QPoint((index % PerRow) * (ItemW + Gap), (index / PerRow) * (ItemH + Gap));
}

TFamReferrer::TFamReferrer(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(FormW + 80, FormH + 80);
    auto *bg = new TStyleRectangle(QStringLiteral("rtgReferrerBG"), this);
    bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    bg->setDesignFill(QColor(0, 0, 0, 0x80));
    bg->setGeometry(rect());
    bg->lower();
    auto *form = new TStyleRectangle(QStringLiteral("layReferrerForm"), this);
    form->setDesignFill(Qt::white);
    form->setRadius(8);
    layForm = form;
    layForm->resize(FormW, FormH);

    auto *col = new QVBoxLayout(layForm);
    col->setContentsMargins(24, 0, 0, 24);
    auto *top = new QHBoxLayout();
    auto *title = new QLabel(QStringLiteral("推荐人"), layForm);
    title->setObjectName(QStringLiteral("txtReferrerTitle"));
    top->addWidget(title, 1);
    auto *btnClose = new TTapButton(QStringLiteral("btnClose"), QString(), layForm);
    SetStyleLookup(btnClose, QStringLiteral("Style_Close"));
    btnClose->setFixedSize(60, 57);
    connect(btnClose, &TTapButton::tapped, this, [this] { btnCloseTap(); });
    top->addWidget(btnClose);
    col->addLayout(top);

    txtState = new QLabel(layForm);
    txtState->setObjectName(QStringLiteral("txtState"));
    txtState->hide();
    col->addWidget(txtState);

    slb = new QScrollArea(layForm);
    slb->setObjectName(QStringLiteral("slb"));
    slb->setFrameShape(QFrame::NoFrame);
    // The items are placed by hand without a layout, so showReferrers has to size the content
    // itself; the scroll area must not resize it.
    slb->setWidgetResizable(false);
    slbContent = new QWidget();
    slb->setWidget(slbContent);
    col->addWidget(slb, 1);
}

void TFamReferrer::Init(const QString &AReferrerID)
{
    // Until a list is shown the given referrer stands: a server that cannot
    // be reached must not clear a choice stored in the settings.
    FSelected.Empty();
    // Only the ID is filled in here; name and mobile come with the matching entry of the list.
    FSelected.ID = AReferrerID;
    FLoading = true;
    txtState->setText(QStringLiteral("正在读取推荐人..."));
    txtState->show();
    // The employee list is cached by the catering module after its first
    // answer; the first call is a request and must not hold the screen.
    OffUi::run(
        this, [] { return CYGetShopValidEmps(); },
        [this, AReferrerID](QList<TReferrer> list) {
            FLoading = false;
            txtState->hide();
            showReferrers(list, AReferrerID);
        },
        [this](const QString &message) {
            // The label stays visible with the message, and FSelected is left as Init set it.
            FLoading = false;
            txtState->setText(message);
        });
}

void TFamReferrer::showReferrers(const QList<TReferrer> &list, const QString &checkedID)
{
    // The old buttons are children of slbContent and would stay on screen under the new ones if
    // only the list were emptied.
    qDeleteAll(FItems);
    FItems.clear();
    FReferrers = list;
    // An empty list is also what an unreachable server gives: nothing to
    // choose from, so the given referrer stands.
    if (!list.isEmpty())
        FSelected.Empty();
    auto *group = new QButtonGroup(slbContent);
    group->setObjectName(QStringLiteral("Referrer"));
    for (int i = 0; i < list.size(); ++i) {
        const TReferrer &r = list.at(i);
        auto *b = new QRadioButton(slbContent);
        b->setObjectName(QStringLiteral("Referrer%1").arg(i));
        SetStyleLookup(b, QStringLiteral("Style_ReferrerItem"));
        b->setText(r.Name + QLatin1Char('\n') + r.Mobile);
        b->setProperty("tagString", r.ID);
        b->setGeometry(QRect(ItemPos(i), QSize(ItemW, ItemH)));
        group->addButton(b);
        // Without the empty check, an entry that has no ID would be preselected when no referrer
        // was given. If no entry matches a non-empty list, nothing is checked and the selection
        // stays empty.
        if (r.ID == checkedID && !checkedID.isEmpty()) {
            b->setChecked(true);
            FSelected = r;
        }
        connect(b, &QRadioButton::clicked, this, [this, i] {
            if (i < FReferrers.size())
                FSelected = FReferrers.at(i);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        FItems.append(b);
    }
    // Rounds up to full rows: 11 entries give 15 / 5 = 3 rows and a height of 309, none give 0.
    const int rows = (int(list.size()) + PerRow - 1) / PerRow;
    slbContent->resize(PerRow * (ItemW + Gap), std::max(0, rows * (ItemH + Gap)));
}

void TFamReferrer::btnCloseTap()
{
    if (FClosed)
        return;
    FClosed = true;
    // The handler is taken out of the dialog and the selection copied, so the closure needs no
    // member of the dialog when it runs.
    ReleaseThen([onClose = std::exchange(FOnClose, {}), chosen = FSelected] { onClose(chosen); });
}

void TFamReferrer::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    if (auto *bg = findChild<TStyleRectangle *>(QStringLiteral("rtgReferrerBG")))
        bg->setGeometry(rect());
    layForm->move((width() - layForm->width()) / 2, (height() - layForm->height()) / 2);
}
