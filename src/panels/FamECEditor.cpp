/*
 * Lays an overlay over its parent in which the user replaces the dish of one recognised item,
 * either from that item's own candidates or from a search by letters. Init binds the item,
 * ShowDishes turns a dish list into tiles, and a tapped tile goes to Pick, which writes the dish
 * into the item, reports the change and releases the panel. Release and the destructor share
 * LetGo, which unmarks the item and reports the close once. Handlers may delete the panel while it
 * is calling them, so members are touched afterwards only behind a QPointer check.
 */
#include "panels/FamECEditor.h"

#include "dialogs/FamErrorMessage.h"
#include "foundation/QmrError.h"
#include "ui/StyleRectangle.h"
#include "ui/StyleText.h"
#include "ui/StyledControl.h"
#include "ui/ToolButton.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <cmath>

using ECEditor::TItem;

namespace ECEditor {

TItem::TItem(QWidget *AOwner) : TTapTile(QStringLiteral("ECItem"), AOwner)
{
    auto *bg = new TStyleRectangle(QStringLiteral("BG"), this);
    // Background and text let the mouse through, so the press lands on the tile itself.
    bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *text = new TStyleText(QStringLiteral("Text"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setTrimming(TStyleText::Trimming::Character);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TItem::SetRData(const TRecognitionData &AData)
{
    FRData = AData;
    SetStyleValue(u"Text.Text", AData.Name);
}

void TItem::SetIsSelected(bool AOn)
{
    if (AOn == FIsSelected)
        return;
    FIsSelected = AOn;
    ApplyTrigger();
}

void TItem::resizeEvent(QResizeEvent *e)
{
    TTapTile::resizeEvent(e);
    // Looked up by the names given in the constructor; renaming one there must be matched here.
    FindStyleResource(u"BG")->setGeometry(rect());
    FindStyleResource(u"Text")->setGeometry(rect().adjusted(8, 0, -8, 0));
}

// Fits three columns into the panel. With a margin of 50, width 1000 gives 288 per tile, capped to
// 214, and X0 = (1000 - 100 - 36 - 642) / 2 = 111. Width 460 would give 108, so tiles stay at 120
// and the margin shrinks to 32. Width 300 has no room even for that: the margin becomes 0 and
// tiles get 88.
TDishGeometry TDishGeometry::For(float APanelWidth, float ADefaultMargin)
{
    TDishGeometry g;
    g.SideMargin = ADefaultMargin;
    float w = std::min((APanelWidth - 2 * ADefaultMargin - 36) / 3, 214.0f);
    if (w < 120) {
        w = 120;
        g.SideMargin = (APanelWidth - 36 - 3 * 120) / 2;
        if (g.SideMargin < 0) {
            w = (APanelWidth - 36) / 3;
            g.SideMargin = 0;
        }
    }
    g.ButtonWidth = w;
    g.X0 = (APanelWidth - 2 * g.SideMargin - 36 - 3 * w) / 2;
    return g;
}

} // namespace ECEditor

namespace {

// Plain A to Z only; QChar::isLetter would also take Chinese characters and accented letters.
bool isLatinLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// A shape that takes the presses on it, so they do not reach the backdrop.
class SolidRectangle : public TStyleRectangle {
public:
    using TStyleRectangle::TStyleRectangle;

protected:
    // An accepted mouse event is not passed on to the parent widget.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
};

} // namespace

TFamECEditor::TFamECEditor(QWidget *AOwner) : QWidget(AOwner)
{
    // The children do not exist yet. Qt holds back the resize event of a hidden widget until it is
    // shown, so resizeEvent does not run on unset pointers.
    resize(DesignWidth, DesignHeight);

    Rectangle1 = new TStyleRectangle(QStringLiteral("Rectangle1"), this);
    Rectangle1->setDesignFill(QColor(0, 0, 0, 0x64));
    // Presses on the backdrop (and on the empty parts of the bar and the dish
    // area) come to the panel itself, which closes on them.
    Rectangle1->setAttribute(Qt::WA_TransparentForMouseEvents);

    laySearchBar = new QWidget(this);
    laySearchBar->setObjectName(QStringLiteral("laySearchBar"));

    rtgSearch = new SolidRectangle(QStringLiteral("rtgSearch"), laySearchBar);
    rtgSearch->setDesignFill(Qt::white);
    rtgSearch->setRadius(28);
    rtgSearch->setDesignStroke(QColor(0xFF, 0x71, 0x40));
    rtgSearch->setStrokeThickness(2);

    edtSearch = new QLineEdit(rtgSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    // Typing goes through SetSearchChar, not through the keyboard focus of this field.
    edtSearch->setReadOnly(true);
    edtSearch->setFocusPolicy(Qt::NoFocus);
    edtSearch->setPlaceholderText(QStringLiteral("请输入菜品首拼"));
    edtSearch->setFrame(false);
    QFont f = edtSearch->font();
    f.setPixelSize(20);
    edtSearch->setFont(f);

    btnClear =
        new TToolButton(QStringLiteral("btnClear"), QString(), QStringLiteral("Style_Clear"), rtgSearch);
    btnSearch = new TToolButton(QStringLiteral("btnSearch"), QStringLiteral("搜索"),
                                QStringLiteral("btnSearch"), laySearchBar);

    layItems = new QWidget(this);
    layItems->setObjectName(QStringLiteral("layItems"));

    tmrSearch = new QTimer(this);
    tmrSearch->setObjectName(QStringLiteral("tmrSearch"));
    tmrSearch->setInterval(300);
    tmrSearch->setSingleShot(true);
    connect(tmrSearch, &QTimer::timeout, this, [this] { GuardedCall(this, [this] { SearchStep(); }); });

    connect(btnSearch, &TTapButton::tapped, this, [this] { btnSearchTap(); });
    connect(btnClear, &TTapButton::tapped, this, [this] { btnClearTap(); });

    rtgSearch->setVisible(false);
    // The field is already empty, so this only hides the clear button and runs no search.
    SetSearchText(QString());

    if (QWidget *p = parentWidget()) {
        m_filled = p;
        p->installEventFilter(this);
        setGeometry(p->rect());
    }
}

TFamECEditor::~TFamECEditor()
{
    // After Release the close has already been handled. Otherwise the close handler is called from
    // here, with a panel that is being destroyed.
    if (!m_released)
        // Freed at once by its owner (a mode change): the same close as a release.
        GuardedCall(nullptr, [this] { LetGo(); });
}

void TFamECEditor::LetGo()
{
    // The item may be gone by now, in which case there is no mark to take off.
    if (TRecognitionItem *item = FPRI.Get())
        item->Editing = false;
    FPRI = {};
    if (!m_closeFired) {
        // Set before the call, so a handler that comes back here does not get a second close.
        m_closeFired = true;
        if (FOnClose)
            FOnClose(this);
    }
}

void TFamECEditor::Release()
{
    if (m_released)
        return;
    // Set first: the close handler may call Release again or delete the panel, and both then find
    // the work done.
    m_released = true;
    hide();
    QPointer<TFamECEditor> self(this);
    GuardedCall(this, [this] { LetGo(); });
    // The close handler may have deleted the panel. Deletion is deferred because a tile's tap can
    // lead here with that tile, a child of the panel, still on the call stack.
    if (self)
        deleteLater();
}

void TFamECEditor::Init(const PRecognitionItem &APRI)
{
    // Binding the same item again keeps its mark; a different one must lose it before FPRI is
    // overwritten. This happens even when the new item turns out to be empty and the call raises.
    if (TRecognitionItem *previous = FPRI.Get(); previous && !FPRI.SameAs(APRI))
        previous->Editing = false;
    FPRI = APRI;
    TRecognitionItem *item = FPRI.Get();
    if (!item) {
        FPRI = {};
        throw QmrError(QStringLiteral("编辑对象为空"));
    }
    item->Editing = true;
    // A new rectangle starts a new search: the letters typed for the last one
    // would not match the keys the keyboard opens with.
    edtSearch->setText(QString());
    btnClear->setVisible(false);
    const QList<TRecognitionData> candidates = item->ExtData;
    if (FSearchMode) {
        FSearchMode = false;
        rtgSearch->setVisible(false);
        btnSearch->setVisible(true);
        ShowDishes(candidates);
        // Comes last, since the handler may delete the panel.
        if (FOnSetSearchMode)
            FOnSetSearchMode(this, false);
        return;
    }
    ShowDishes(candidates);
}

QString TFamECEditor::SearchText() const
{
    return edtSearch->text();
}

void TFamECEditor::SetSearchChar(QChar AChar)
{
    QString text = edtSearch->text();
    // Character 9 acts as backspace: "AB" becomes "A", and an empty text stays empty. A letter is
    // appended in upper case, so "AB" and "c" give "ABC". Other characters are ignored.
    if (AChar == QChar(9))
        text.chop(1);
    else if (isLatinLetter(AChar))
        text.append(AChar.toUpper());
    else
        return;
    SetSearchText(text);
}

void TFamECEditor::SetSearchText(const QString &AText)
{
    // Done before the comparison, so the button is right even when the text does not change.
    btnClear->setVisible(!AText.isEmpty());
    if (AText == edtSearch->text())
        return;
    edtSearch->setText(AText);
    SearchStep();
}

void TFamECEditor::SearchStep()
{
    tmrSearch->stop();
    const QString text = QLocale().toUpper(edtSearch->text());
    // The handler fills this list through its reference parameter; with no handler it stays empty
    // and the tiles are cleared.
    QList<TBusinessItem> found;
    QPointer<TFamECEditor> self(this);
    if (FOnSearch)
        FOnSearch(this, text, found, SearchLimit);
    // The search handler may have deleted or released the panel; self must be tested before
    // m_released is read.
    if (!self || m_released)
        return;
    QList<TRecognitionData> dishes;
    dishes.reserve(found.size());
    for (const TBusinessItem &b : std::as_const(found))
        dishes.append(TRecognitionData{b.Key, b.Name});
    ShowDishes(dishes);
}

void TFamECEditor::SetSearchMode(bool AOn)
{
    FSearchMode = AOn;
    rtgSearch->setVisible(AOn);
    btnSearch->setVisible(!AOn);
    QPointer<TFamECEditor> self(this);
    if (AOn) {
        SearchStep();
    } else if (TRecognitionItem *item = FPRI.Get()) {
        // Leaving the search brings back the item's own candidates, or no tiles at all when the
        // item is gone.
        ShowDishes(item->ExtData);
    } else {
        ShowDishes({});
    }
    // Either branch may have ended the panel, so self is tested before the member is read.
    if (self && FOnSetSearchMode)
        FOnSetSearchMode(this, AOn);
}

void TFamECEditor::btnSearchTap()
{
    if (m_released)
        return;
    GuardedCall(this, [this] { SetSearchMode(!FSearchMode); });
}

void TFamECEditor::btnClearTap()
{
    if (m_released)
        return;
    GuardedCall(this, [this] { SetSearchText(QString()); });
}

void TFamECEditor::ShowDishes(const QList<TRecognitionData> &AData)
{
    // Released, not deleted: this may run inside the tap of one of them.
    for (const QPointer<TItem> &b : std::as_const(FItems))
        if (b)
            b->Release();
    FItems.clear();
    // Kept so that a resize can lay the same dishes out again without another search.
    m_shown = AData;
    LayoutDishes();
}

void TFamECEditor::LayoutDishes()
{
    // Tiles are rebuilt, not moved, because a resize comes straight here without passing
    // ShowDishes.
    for (const QPointer<TItem> &b : std::as_const(FItems))
        if (b)
            b->Release();
    FItems.clear();

    m_geometry = ECEditor::TDishGeometry::For(float(width()), float(ItemsSideMargin));
    m_itemsMargin = int(std::lround(m_geometry.SideMargin));
    const int top = SearchBarHeight;
    const int bottom = ItemsBottomMargin;
    layItems->setGeometry(int(std::lround(m_geometry.SideMargin)), top,
                          qMax(0, width() - 2 * int(std::lround(m_geometry.SideMargin))),
                          qMax(0, height() - top - bottom));
    const float w = m_geometry.ButtonWidth;
    const float layHeight = float(layItems->height());
    const QString current = FPRI.Get() ? FPRI.Get()->Data.Key : QString();

    float x = m_geometry.X0, y = 0;
    int inRow = 0;
    for (const TRecognitionData &d : std::as_const(m_shown)) {
        auto *b = new TItem(layItems);
        b->SetRData(d);
        const bool selected = d.Key == current;
        b->SetIsSelected(selected);
        // The dish the item already has is shown selected and cannot be tapped.
        b->SetTapEnabled(!selected);
        const int x0 = int(std::lround(x)), y0 = int(std::lround(y));
        // The width is taken between rounded edges, so rounding errors do not add up along a row.
        // A tile at 10.4 that is 100.4 wide runs from 10 to 111 and gets 101 pixels, where
        // rounding the width alone would give 100.
        b->setGeometry(x0, y0, int(std::lround(x + w)) - x0, ButtonHeight);
        if (!selected)
            connect(b, &TItem::tapped, this, [this, b] { Pick(b); });
        b->show();
        FItems.append(b);
        if (FItems.size() >= MaxItems)
            break;
        if (++inRow < 3) {
            x += w + Gap;
        } else {
            inRow = 0;
            y += ButtonHeight + Gap;
            x = m_geometry.X0;
            // A row that would not fit whole is not begun. The first row is laid without this
            // test, so even a very low area gets up to three tiles.
            if (y + ButtonHeight > layHeight)
                break;
        }
    }
}

void TFamECEditor::Pick(TItem *AItem)
{
    // A tile that was replaced may still deliver a tap; it must not change the item.
    if (m_released || AItem->Released())
        return;
    TRecognitionItem *item = FPRI.Get();
    if (!item) {
        // The window has replaced its rectangles meanwhile: nothing to write into.
        Release();
        return;
    }
    if (AItem->RData().Key == item->Data.Key)
        return;
    // Written before the handler runs, so the handler reads the new dish from the item.
    item->Data = AItem->RData();
    QPointer<TFamECEditor> self(this);
    if (FOnChange)
        GuardedCall(this, [this] { FOnChange(this); });
    // If the handler already released the panel, this second call returns at once.
    if (self)
        Release();
}

void TFamECEditor::Rectangle1Tap()
{
    Release();
}

void TFamECEditor::mousePressEvent(QMouseEvent *e)
{
    m_backdropPressed = e->button() == Qt::LeftButton;
    // Global coordinates keep the distance right even if the panel moves between press and
    // release.
    m_backdropPressAt = e->globalPosition();
    e->accept();
}

void TFamECEditor::mouseReleaseEvent(QMouseEvent *e)
{
    // A finger that slides across the picture is no tap.
    const bool still = (e->globalPosition() - m_backdropPressAt).manhattanLength() <=
                       QGuiApplication::styleHints()->startDragDistance();
    const bool tap = m_backdropPressed && still && e->button() == Qt::LeftButton &&
                     rect().contains(e->position().toPoint());
    // Reset before the tap is handled, since closing may delete the panel.
    m_backdropPressed = false;
    e->accept();
    if (tap && !m_released)
        Rectangle1Tap();
}

bool TFamECEditor::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange) {
        // The panel fills whatever it is laid into.
        if (m_filled)
            m_filled->removeEventFilter(this);
        m_filled = parentWidget();
        if (m_filled) {
            m_filled->installEventFilter(this);
            setGeometry(m_filled->rect());
        }
    }
    return QWidget::event(e);
}

bool TFamECEditor::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_filled && e->type() == QEvent::Resize)
        setGeometry(m_filled->rect());
    // The parent's event is only observed; the base class lets it go on to the parent.
    return QWidget::eventFilter(watched, e);
}

void TFamECEditor::resizeEvent(QResizeEvent *)
{
    Rectangle1->setGeometry(rect());
    // The bar needs its new width before laySearchBarResized reads it.
    laySearchBar->setGeometry(0, 0, width(), SearchBarHeight);
    laySearchBarResized();
    LayoutDishes();
}

void TFamECEditor::laySearchBarResized()
{
    const int barWidth = laySearchBar->width();
    // A bar of 1200 leaves a box of 600, one of 600 has margins of 150 and a box of 300, and one
    // of 200 is filled completely. Both formulas meet at 900 with a margin of 300.
    int margin = 300;
    if (barWidth < 300)
        margin = 0;
    else if (barWidth < 900)
        margin = (barWidth - 300) / 2;
    const int boxTop = (SearchBarHeight - 56) / 2;
    rtgSearch->setGeometry(margin, boxTop, qMax(0, barWidth - 2 * margin), 56);
    edtSearch->setGeometry(24, 2, qMax(0, rtgSearch->width() - 24 - 56), 52);
    btnClear->setGeometry(qMax(0, rtgSearch->width() - 52), 8, 40, 40);
    btnSearch->setGeometry(qMax(0, barWidth - m_itemsMargin - 56), boxTop, 56, 56);
}

QList<TItem *> TFamECEditor::Items() const
{
    // Leaves out tiles that have been deleted. The pointers stay owned by the panel, and the next
    // layout releases those tiles.
    QList<TItem *> out;
    for (const QPointer<TItem> &b : FItems)
        if (b)
            out.append(b);
    return out;
}
