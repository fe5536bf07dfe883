/*
 * Lists the cards as tiles in a scroll area and reports the position of the tapped one. Init
 * builds the tiles and ties each to its index; a click goes to Choose, which takes the stored
 * callback out and passes it to ReleaseThen. The index counts in the list given to Init, so it has
 * meaning only against that same list. The close button calls Release directly and leaves the
 * callback unused.
 */
#include "payment/FamMemberCards.h"

#include "catering/SecretMask.h"
#include "payment/MemberItems.h"
#include "ui/StylePath.h"
#include "ui/StyleRectangle.h"
#include "ui/StyledControl.h"
#include "ui/TapButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int BoxW = 460;
constexpr int BoxH = 560;
// 412: the scroll area is 436 wide inside the left margin of 24, which leaves 24 free to the right
// of the tiles.
constexpr int ItemW = BoxW - 48;
} // namespace

TFamMemberCards::TFamMemberCards(QWidget *AOwner) : TFamModal(AOwner)
{
    resize(BoxW + 80, BoxH + 80);
    rtgBG = new TStyleRectangle(QStringLiteral("rtgCardsBG"), this);
    rtgBG->setAttribute(Qt::WA_TransparentForMouseEvents);
    rtgBG->setDesignFill(QColor(0, 0, 0, 0x80));
    layForm = new TStyleRectangle(QStringLiteral("layCardsForm"), this);
    layForm->setDesignFill(Qt::white);
    layForm->setRadius(8);
    layForm->resize(BoxW, BoxH);

    auto *col = new QVBoxLayout(layForm);
    col->setContentsMargins(24, 0, 0, 24);
    auto *top = new QHBoxLayout();
    auto *title = new QLabel(QStringLiteral("请选择卡型"), layForm);
    title->setObjectName(QStringLiteral("txtTitle"));
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    title->setFont(tf);
    top->addWidget(title, 1);
    auto *btnClose = new TTapButton(QStringLiteral("btnClose"), QString(), layForm);
    SetStyleLookup(btnClose, QStringLiteral("Style_Close"));
    btnClose->setFixedSize(60, 57);
    connect(btnClose, &TTapButton::tapped, this, [this] { Release(); });
    top->addWidget(btnClose);
    col->addLayout(top);

    slbCards = new QScrollArea(layForm);
    slbCards->setObjectName(QStringLiteral("slbCards"));
    slbCards->setFrameShape(QFrame::NoFrame);
    slbCards->setStyleSheet(QStringLiteral("background: transparent;"));
    // The content has no layout and keeps the size that Init gives it.
    slbCards->setWidgetResizable(false);
    slbContent = new QWidget();
    slbCards->setWidget(slbContent);
    col->addWidget(slbCards, 1);
}

void TFamMemberCards::Init(const QList<TCardInfo> &ACards, const QString &ACurrCard)
{
    // Init can run again: the old tiles are deleted first, and the list is cleared because
    // qDeleteAll leaves its pointers dangling.
    qDeleteAll(FItems);
    FItems.clear();
    auto *group = new QButtonGroup(slbContent);
    for (int i = 0; i < ACards.size(); ++i) {
        auto *b = new TMemberCardButton(slbContent);
        b->setObjectName(QStringLiteral("Card%1").arg(i));
        b->setProperty("tag", i);
        StylePath::setValue(b, u"CardName.Text", ACards.at(i).TypeName);
        StylePath::setValue(b, u"CardNumber.Text", MaskSecretValue(ACards.at(i).Number));
        // Tiles stand 110 + 10 = 120 apart, so the third starts at y 240.
        b->setGeometry(0, i * (TMemberCardButton::Height + TMemberCardButton::Gap), ItemW,
                       TMemberCardButton::Height);
        group->addButton(b);
        // Compares the full number, not the masked text on the tile. When no card matches, no tile
        // is checked.
        b->setChecked(ACards.at(i).Number == ACurrCard);
        // clicked is not emitted by setChecked, so marking the current card chooses nothing, while
        // a tap on the tile already checked still answers.
        connect(b, &QAbstractButton::clicked, this, [this, i] { Choose(i); });
        // Needed when Init runs on a visible dialog, where Qt leaves new child widgets hidden.
        b->show();
        FItems.append(b);
    }
    // Sized by hand so that the area can scroll; three cards give a height of 360, none gives 0.
    slbContent->resize(
        ItemW, std::max<int>(0, int(ACards.size()) * (TMemberCardButton::Height + TMemberCardButton::Gap)));
}

void TFamMemberCards::Choose(int AIndex)
{
    // A second tap after the choice is dropped here.
    if (Released())
        return;
    TSelectedMemberCardEvent onSelected = std::move(FOnSelected);
    FOnSelected = nullptr;
    ReleaseThen([onSelected, AIndex] {
        if (onSelected)
            onSelected(AIndex);
    });
}

void TFamMemberCards::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    rtgBG->setGeometry(rect());
    layForm->move((width() - layForm->width()) / 2, (height() - layForm->height()) / 2);
}
