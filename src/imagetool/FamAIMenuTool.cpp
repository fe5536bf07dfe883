/*
 * Runs the dish-image tool as a dialog: it loads the business modes, then the dishes of the chosen
 * mode, then the server's library state, and shows the result in a fixed set of rows. Each step
 * starts in the answer to the one before. RefreshItemList joins dishes and library, filters them
 * into FItemInfoList and pages that list through the rows. Changes to a dish go both to
 * FItemInfoList and to FIMPTool_Info, because a new search builds the list afresh and takes the
 * library state from the second. begin and end count the calls under way and lock the server
 * buttons.
 */
#include "imagetool/FamAIMenuTool.h"

#include "ai/AiLibrary.h"
#include "catering/CateringItems.h"
#include "dialogs/FamErrorMessage.h"
#include "domain/SearchItemInfo.h"
#include "foundation/FileLog.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "imagetool/FamAIMenuToolBuildProgress.h"
#include "panels/FamKeyboard.h"
#include "ui/MainForm.h"
#include "ui/TapButton.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using AIMenuToolLogic::TView;

namespace {
constexpr int ToolButtonWidth = 120;
constexpr int KeyboardWidth = 398;
} // namespace

TFamAIMenuTool::TFamAIMenuTool(QWidget *AOwner, TPictureSource APictures)
    : TFamModal(AOwner), m_pictures(std::move(APictures))
{
    setObjectName(QStringLiteral("FamAIMenuTool"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
    setPalette(pal);

    Layout_Main = new QWidget(this);
    Layout_Main->setObjectName(QStringLiteral("Layout_Main"));
    cbxBusinessMode = new QComboBox(Layout_Main);
    cbxBusinessMode->setObjectName(QStringLiteral("cbxBusinessMode"));
    cbxBusinessMode->addItem(QStringLiteral("按品项档案"));
    auto toolButton = [this](const char *name, const QString &text) {
        return new TTapButton(QString::fromLatin1(name), text, Layout_Main);
    };
    btn_ViewItem_ALL = toolButton("btn_ViewItem_ALL", QStringLiteral("全部菜品"));
    btn_ViewItem_Pic = toolButton("btn_ViewItem_Pic", QStringLiteral("有图菜品"));
    btn_ViewItem_NoPic = toolButton("btn_ViewItem_NoPic", QStringLiteral("无图菜品"));
    m_viewGroup = new QButtonGroup(this);
    m_viewGroup->setObjectName(QStringLiteral("菜品显示选项"));
    m_viewGroup->setExclusive(true);
    // The ids run 0, 1, 2 in this order, and view() maps them back to all, with and without
    // pictures.
    int id = 0;
    for (TTapButton *b : {btn_ViewItem_ALL, btn_ViewItem_Pic, btn_ViewItem_NoPic}) {
        b->setCheckable(true);
        m_viewGroup->addButton(b, id++);
    }
    btn_AllActive_True = toolButton("btn_AllActive_True", QStringLiteral("全部上架"));
    btn_AllActive_False = toolButton("btn_AllActive_False", QStringLiteral("全部下架"));
    btn_Build = toolButton("btn_Build", QStringLiteral("模型构建"));
    btn_Refresh = toolButton("btn_Refresh", QStringLiteral("刷新"));
    SpeedButton9 = toolButton("SpeedButton9", QStringLiteral("退出设置"));

    Layout_ItemClass = new QWidget(this);
    Layout_ItemClass->setObjectName(QStringLiteral("Layout_ItemClass"));
    Layout_ItemClass->hide(); // built and filled, never shown
    auto *all = new TTapButton(QStringLiteral("btn_ItemClassAll"), QStringLiteral("全部"), Layout_ItemClass);
    all->setCheckable(true);
    m_classButtons << all;
    for (int i = 1; i <= 10; ++i) {
        auto *b = new TTapButton(QStringLiteral("btn_ItemClass%1").arg(i, 2, 10, QLatin1Char('0')), QString(),
                                 Layout_ItemClass);
        b->setCheckable(true);
        m_classButtons << b;
    }

    Layout_ItemInfo = new QWidget(this);
    Layout_ItemInfo->setObjectName(QStringLiteral("Layout_ItemInfo"));
    FamKeyboard = new TFamKeyboard(Layout_ItemInfo);
    FamKeyboard->setObjectName(QStringLiteral("FamKeyboard"));
    edtSearch = new QLineEdit(Layout_ItemInfo);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("品项过滤"));
    edtSearch->setClearButtonEnabled(true);
    Layout_ItemList = new QWidget(Layout_ItemInfo);
    Layout_ItemList->setObjectName(QStringLiteral("Layout_ItemList"));
    Layout_ItemInfo_PageCtrl = new QWidget(Layout_ItemInfo);
    Layout_ItemInfo_PageCtrl->setObjectName(QStringLiteral("Layout_ItemInfo_PageCtrl"));
    lbl_ItemInfo_Count = new QLabel(Layout_ItemInfo_PageCtrl);
    lbl_ItemInfo_Count->setObjectName(QStringLiteral("lbl_ItemInfo_Count"));
    lbl_ItemInfo_Count->setAlignment(Qt::AlignCenter);
    btn_ItemInfo_ViewPrevPage = new TTapButton(QStringLiteral("btn_ItemInfo_ViewPrevPage"),
                                               QStringLiteral("上一页"), Layout_ItemInfo_PageCtrl);
    btn_ItemInfo_ViewNextPage = new TTapButton(QStringLiteral("btn_ItemInfo_ViewNextPage"),
                                               QStringLiteral("下一页"), Layout_ItemInfo_PageCtrl);
    m_special = new TTapButton(QStringLiteral("btn_SpecialRecognition"), QStringLiteral("特殊识别"),
                               Layout_ItemInfo_PageCtrl);
    m_special->hide();
    lblWaiting = new QLabel(QStringLiteral("正在与服务器通讯，请稍候..."), this);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    lblWaiting->setStyleSheet(QStringLiteral("color:#3060C0;"));
    lblWaiting->hide();

    auto guarded = [this](void (TFamAIMenuTool::*handler)()) {
        return [this, handler] { GuardedCall(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btn_ItemInfo_ViewPrevPage, &TTapButton::tapped, this,
            guarded(&TFamAIMenuTool::btn_ItemInfo_ViewPrevPageClick));
    connect(btn_ItemInfo_ViewNextPage, &TTapButton::tapped, this,
            guarded(&TFamAIMenuTool::btn_ItemInfo_ViewNextPageClick));
    connect(btn_AllActive_True, &TTapButton::tapped, this, guarded(&TFamAIMenuTool::btn_AllActive_TrueClick));
    connect(btn_AllActive_False, &TTapButton::tapped, this,
            guarded(&TFamAIMenuTool::btn_AllActive_FalseClick));
    connect(btn_Build, &TTapButton::tapped, this, guarded(&TFamAIMenuTool::btn_BuildClick));
    connect(btn_Refresh, &TTapButton::tapped, this, guarded(&TFamAIMenuTool::btn_RefreshClick));
    connect(SpeedButton9, &TTapButton::tapped, this, [this] { DoClose(); });
    connect(edtSearch, &QLineEdit::textChanged, this, [this](const QString &AText) {
        const QString upper = AText.toUpper();
        if (upper != AText) {
            edtSearch->setText(upper); // comes back here with the upper-case text
            // Without the return the list would be searched a second time, with the mixed-case
            // text.
            return;
        }
        RefreshItemList(AText);
    });
    layoutTool();
}

TFamAIMenuTool::~TFamAIMenuTool()
{
    // Set before the delete: destroying the load's context calls the lambda that ends its wait,
    // and end() would touch widgets in a tool that is going away.
    m_closing = true;
    delete m_refresh;
}

// Shows the tool before Init fills it. If Init throws, the tool is closed before the exception
// goes on, so no empty window stays over AForm.
TFamAIMenuTool *TFamAIMenuTool::Open(QWidget *AForm, TPictureSource APictures)
{
    auto *tool = new TFamAIMenuTool(AForm, std::move(APictures));
    tool->ShowModal(AForm);
    try {
        tool->Init();
    } catch (...) {
        tool->DoClose();
        throw;
    }
    return tool;
}

void TFamAIMenuTool::log(const QString &AText)
{
    if (FLog)
        FLog->Log(AText);
}

void TFamAIMenuTool::notice(const QString &AText)
{
    TFamErrorMessage::CreateModalShow(this, AText);
}

// Counts the calls because a dish load can start while a switch of all dishes is still waiting;
// the label appears with the first one. Search, views and paging stay usable meanwhile, as they
// work on data already loaded.
void TFamAIMenuTool::begin()
{
    if (m_busy++ == 0) {
        lblWaiting->show();
        lblWaiting->raise();
    }
    for (TTapButton *b : {btn_AllActive_True, btn_AllActive_False, btn_Build, btn_Refresh})
        b->setEnabled(false);
}

// With 2 calls open the first end leaves 1 and changes nothing; only the last one unlocks the
// buttons.
void TFamAIMenuTool::end()
{
    if (--m_busy > 0)
        return;
    lblWaiting->hide();
    for (TTapButton *b : {btn_AllActive_True, btn_AllActive_False, btn_Build, btn_Refresh})
        b->setEnabled(true);
}

void TFamAIMenuTool::layoutTool()
{
    const int w = width();
    const int h = height();
    Layout_Main->setGeometry(0, TopHeight, w, MainHeight);
    int x = 0;
    for (QWidget *c : std::initializer_list<QWidget *>{
             cbxBusinessMode, btn_ViewItem_ALL, btn_ViewItem_Pic, btn_ViewItem_NoPic, btn_AllActive_True,
             btn_AllActive_False, btn_Build, btn_Refresh, SpeedButton9}) {
        c->setGeometry(x, 0, ToolButtonWidth, MainHeight);
        x += ToolButtonWidth;
    }
    Layout_ItemClass->setGeometry(0, TopHeight + MainHeight + 10, w, 64);
    {
        // "全部", ten class buttons, "<<" and ">>" share the bar.
        const int each = std::max(0, (w - 3 * 80) / 10);
        // A width of 1920 gives (1920 - 240) / 10 = 168 for each class button, the first starting
        // at 80.
        m_classButtons[0]->setGeometry(0, 0, 80, 64);
        for (int i = 1; i < m_classButtons.size(); ++i)
            m_classButtons[i]->setGeometry(80 + (i - 1) * each, 0, each, 64);
    }
    // The hidden class bar gives its band to the list: otherwise the rows
    // counted for the screen run under the paging bar.
    const int classBand = Layout_ItemClass->isHidden() ? 0 : ItemClassHeight + 10;
    const int infoTop = TopHeight + MainHeight + classBand;
    const int infoH = std::max(0, h - infoTop - BottomHeight);
    Layout_ItemInfo->setGeometry(0, infoTop, w, infoH);
    const int leftW = std::max(0, w - KeyboardWidth);
    FamKeyboard->setGeometry(leftW, 0, KeyboardWidth, infoH);
    edtSearch->setGeometry(0, 0, leftW, 40);
    const int listH = std::max(0, infoH - 40 - PageCtrlHeight);
    Layout_ItemList->setGeometry(0, 40, leftW, listH);
    Layout_ItemInfo_PageCtrl->setGeometry(0, 40 + listH, leftW, PageCtrlHeight);
    lbl_ItemInfo_Count->setGeometry(0, 0, 100, PageCtrlHeight);
    const int special = 120;
    // The next button takes what rounding leaves: a left part of 1523 gives 651 for the previous
    // button and 1523 - 100 - 651 - 120 = 652 for the next.
    const int prevW = std::max(0, (leftW - 100 - special) / 2);
    btn_ItemInfo_ViewPrevPage->setGeometry(100, 0, prevW, PageCtrlHeight);
    btn_ItemInfo_ViewNextPage->setGeometry(100 + prevW, 0, std::max(0, leftW - 100 - prevW - special),
                                           PageCtrlHeight);
    m_special->setGeometry(leftW - special, 0, special, PageCtrlHeight);
    // The rows have no layout manager, so their width has to follow the list area by hand.
    for (TFrameItemInfo *row : FItemInfoFrameList)
        row->resize(Layout_ItemList->width(), TFrameItemInfo::DesignHeight);
    lblWaiting->setGeometry(0, 0, w, TopHeight);
}

void TFamAIMenuTool::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    layoutTool();
}

AIMenuToolLogic::TView TFamAIMenuTool::view() const
{
    switch (m_viewGroup->checkedId()) {
    case 1:
        return TView::WithPictures;
    case 2:
        return TView::WithoutPictures;
    // Also covers -1, which checkedId returns while no button is checked.
    default:
        return TView::All;
    }
}

void TFamAIMenuTool::Init()
{
    try {
        FLog = std::make_unique<TFileLog>(QStringLiteral("QMRClient-QMRC.Fam.Modal.AIMenuTool"));
        // idClicked answers to clicks only, so the setChecked calls below do not start a list
        // refresh before there are dishes.
        connect(m_viewGroup, &QButtonGroup::idClicked, this,
                [this](int AId) { GuardedCall(this, [this, AId] { DoItemInfoViewFlagButtonClick(AId); }); });
        btn_ViewItem_ALL->setChecked(true);
        m_classButtons[0]->setChecked(true);
        // The rows must exist before the first load, because FItemInfoFrameCount is what the pages
        // are counted from.
        InitItemInfoFrameList();
        GetAllBusinessMode([this] { cbxBusinessModeChange(); });
    } catch (const std::exception &e) {
        throw QmrError(QStringLiteral("TFamAIMenuTool.Init 异常:%1").arg(errorText(e)));
    }
}

void TFamAIMenuTool::InitItemInfoFrameList()
{
    // The rows come from the height of the screen the tool covers.
    const QWidget *screen = parentWidget() ? parentWidget() : this;
    const int free =
        screen->height() - TopHeight - BottomHeight - MainHeight - ItemClassHeight - PageCtrlHeight;
    // Pages depend on this count, which is set here once: a later resize changes the width of the
    // rows but not their number. With 600 free, 600 / 72 gives 8 rows.
    FItemInfoFrameCount = AIMenuToolLogic::RowsFor(free);
    for (int i = 0; i < FItemInfoFrameCount; ++i) {
        auto *row = new TFrameItemInfo(Layout_ItemList);
        row->setObjectName(QStringLiteral("FrameItemInfo_%1").arg(i));
        row->setGeometry(0, AIMenuToolLogic::RowHeight * i, Layout_ItemList->width(),
                         TFrameItemInfo::DesignHeight);
        row->SetPictureSource(m_pictures);
        // A row reports the change with its dish code, and the tool copies it into its two lists;
        // a row shows other dishes after paging, so it can't be where the state is kept.
        row->SetOnSetActive(this, [this](TFrameItemInfo *, const QString &ACode, bool AState) {
            SetItemActive(ACode, AState);
        });
        row->SetOnSnapPic(this, [this](TFrameItemInfo *, const QString &ACode, int32_t ACount) {
            SetItemImgCount(ACode, ACount);
        });
        row->Init();
        row->show();
        FItemInfoFrameList << row;
    }
    // The list area grows with the rows when the window gives it more room.
    Layout_ItemList->setMinimumHeight(0);
}

void TFamAIMenuTool::GetAllBusinessMode(std::function<void()> AThen)
{
    // clear, addItem and setCurrentIndex below can change the current index; with the handler
    // still attached each change would start a load of the dishes.
    if (m_planHandlerAttached) {
        disconnect(cbxBusinessMode, nullptr, this, nullptr);
        m_planHandlerAttached = false;
    }
    begin();
    OffUi::run(
        this, [] { return CYGetBusinessModes(); },
        [this, AThen](QList<TBusinessMode> AModes) {
            end();
            FBusinessMode = AModes;
            cbxBusinessMode->clear();
            cbxBusinessMode->addItem(QStringLiteral("按品项档案"));
            for (const TBusinessMode &m : FBusinessMode)
                cbxBusinessMode->addItem(m.Name);
            cbxBusinessMode->setCurrentIndex(0);
            // Attached only after the box is filled; the first load comes from AThen, not from
            // this signal.
            connect(cbxBusinessMode, &QComboBox::currentIndexChanged, this,
                    [this] { GuardedCall(this, [this] { cbxBusinessModeChange(); }); });
            m_planHandlerAttached = true;
            if (AThen)
                AThen();
        },
        [this, AThen](const QString &AMessage) {
            end();
            log(QStringLiteral("TFamAIMenuTool.GetAllBusinessMode 异常(CheckPoint=%1):%2")
                    .arg(1)
                    .arg(AMessage));
            // The dishes of the whole archive still list.
            if (AThen)
                AThen();
        });
}

// Loads the dishes of the chosen mode, then the library state, then refreshes classes, keyboard
// and list. One QObject stands for the whole load: both calls hang on it and its destruction ends
// the wait, so a newer choice only has to delete it.
void TFamAIMenuTool::cbxBusinessModeChange()
{
    QString planId;
    if (cbxBusinessMode->currentIndex() > 0) {
        const QString name = cbxBusinessMode->currentText();
        for (const TBusinessMode &m : FBusinessMode)
            if (m.Name == name)
                planId = m.ID; // the last plan of that name wins
    }
    delete m_refresh; // an older load that has not answered no longer counts
    auto *context = new QObject(this);
    m_refresh = context;
    // Raised before the connection and the load, so that a context destroyed at once still finds a
    // begin to match its end.
    begin();
    // However the load ends (answered, failed or superseded), its wait ends with its context.
    connect(context, &QObject::destroyed, this, [this] {
        if (!m_closing)
            end();
    });
    try {
        SearchItemInfo::Refresh(
            planId, context,
            [this, context] {
                // The second call uses the same context, so a newer choice also drops a library
                // answer that is still to come.
                IMPTool_GetInfos(context, [this, context] {
                    // deleteLater, not delete: this runs inside a callback bound to the context,
                    // which should not lose its object before it returns.
                    context->deleteLater();
                    try {
                        RefreshItemClass();
                        FamKeyboard->Init(0, TFamKeyboard::ckClear);
                        FamKeyboard->NextKeys(SearchItemInfo::GetFirstSearchKeys());
                        FamKeyboard->SetOnKey(this, [this](TFamKeyboard *, QChar AKey) { OnKey(AKey); });
                        RefreshItemList(QString());
                    } catch (const std::exception &e) {
                        log(QStringLiteral("TFamAIMenuTool.cbxBusinessModeChange 异常:%1").arg(errorText(e)));
                    }
                });
            },
            [this, context](const QString &AMessage) {
                context->deleteLater();
                log(QStringLiteral("TFamAIMenuTool.cbxBusinessModeChange 异常:%1").arg(AMessage));
            });
    } catch (const std::exception &e) {
        // A failure to start the load reaches no answer handler that could end the wait; deleting
        // the context does it.
        delete context;
        log(QStringLiteral("TFamAIMenuTool.cbxBusinessModeChange 异常:%1").arg(errorText(e)));
    }
}

// Fetches the library state and runs AThen in both outcomes. The worker fills its own copy,
// starting from the previous state, and FIMPTool_Info is replaced only after success, so a failed
// call leaves the earlier state in use.
void TFamAIMenuTool::IMPTool_GetInfos(QObject *AContext, std::function<void()> AThen)
{
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    TIMPTool_Info previous = FIMPTool_Info;
    OffUi::run(
        AContext,
        [endpoint, previous] {
            TIMPTool_Info info = previous;
            AIGetStartMsg(info, endpoint);
            return info;
        },
        [this, AThen](TIMPTool_Info AInfo) {
            FIMPTool_Info = AInfo;
            AThen();
        },
        [this, AThen](const QString &AMessage) {
            log(QStringLiteral("TFamAIMenuTool.IMPTool_GetInfos 异常: %1").arg(AMessage));
            AThen();
        });
}

void TFamAIMenuTool::RefreshItemClass()
{
    try {
        FSmallClasses = SearchItemInfo::GetSmallClasses();
        FSmallClassesPageId = 0;
        FSmallClassesPageCount = AIMenuToolLogic::PageCount(static_cast<int>(FSmallClasses.size()), 10);
        for (int i = 1; i <= 10; ++i) {
            TTapButton *b = m_classButtons[i];
            const int at = i - 1;
            // Button 1 shows class 0; buttons past the last class are emptied and hidden.
            b->setText(at < FSmallClasses.size() ? FSmallClasses[at] : QString());
            b->setVisible(at < FSmallClasses.size());
        }
        m_classButtons[0]->setChecked(true);
    } catch (const std::exception &e) {
        log(QStringLiteral("TFamAIMenuTool.RefreshItemClass 异常: %1").arg(errorText(e)));
    }
}

// Changes only the text; the textChanged handler does the search. A key that ApplyKey ignores
// leaves the text equal, so no signal and no search follow.
void TFamAIMenuTool::OnKey(QChar AKey)
{
    edtSearch->setText(AIMenuToolLogic::ApplyKey(edtSearch->text(), AKey));
    edtSearch->setCursorPosition(static_cast<int>(edtSearch->text().size()));
}

void TFamAIMenuTool::DoItemInfoViewFlagButtonClick(int AView)
{
    try {
        m_viewGroup->button(AView)->setChecked(true);
        RefreshItemList(edtSearch->text());
    } catch (const std::exception &e) {
        log(QStringLiteral("TFamAIMenuTool.DoItemInfoViewFlagButtonClick 异常: %1").arg(errorText(e)));
    }
}

// Runs the whole chain from search text to first page. The merge has to come before the filter,
// which decides by IMP_ImgCount, and the page count after it: 25 dishes left at 8 rows give 32 / 8
// = 4 pages.
void TFamAIMenuTool::RefreshItemList(const QString &ASearchText)
{
    // A view click or typed text can come before the first load is done; the list is then left as
    // it is.
    if (!SearchItemInfo::IsStarted())
        return;
    TSearchCharSet next;
    QList<TItemInfo> found = SearchItemInfo::SearchByPY(ASearchText, next);
    FamKeyboard->NextKeys(next);
    AIMenuToolLogic::MergeIMPInfo(found, FIMPTool_Info);
    FItemInfoList = AIMenuToolLogic::Filter(found, view());
    lbl_ItemInfo_Count->setText(QStringLiteral("共 %1 道").arg(FItemInfoList.size()));
    // Each search or view change starts at the first page, because the old page number may lie
    // past the end of the new list.
    FItemInfoPageId = 0;
    FItemInfoPageCount =
        AIMenuToolLogic::PageCount(static_cast<int>(FItemInfoList.size()), FItemInfoFrameCount);
    ShowItemInfoPage(0);
}

// Rows are reused for each page, so all are emptied and hidden first and then filled as far as the
// list reaches. An empty key marks an unused row, which btn_AllActive_TrueClick skips. APage is
// not checked against the page count here; the callers keep it in range.
void TFamAIMenuTool::ShowItemInfoPage(int APage)
{
    for (TFrameItemInfo *row : FItemInfoFrameList) {
        row->SetItemKey({});
        row->SetItemName({});
        row->SetItemClass({});
        row->SetIMP_Builded(false);
        row->SetIMP_ImgCount(0);
        row->SetIMP_Active(false);
        row->SetIMP_CreateTime({});
        row->hide();
    }
    for (int j = 0; j < FItemInfoFrameList.size(); ++j) {
        // Page 2 with 8 rows puts index 2 * 8 + 3 = 19 into the fourth row; the wide type keeps
        // the product from overflowing int.
        const qsizetype index = static_cast<qsizetype>(APage) * FItemInfoFrameCount + j;
        if (index >= FItemInfoList.size())
            break;
        const TItemInfo &item = FItemInfoList[index];
        TFrameItemInfo *row = FItemInfoFrameList[j];
        row->SetItemKey(item.Key);
        row->SetItemName(item.Name);
        row->SetItemClass(item.SCName);
        row->SetIMP_Builded(item.IMP_Builded);
        row->SetIMP_ImgCount(static_cast<uint32_t>(std::max(0, item.IMP_ImgCount)));
        row->SetIMP_Active(item.IMP_Active);
        row->SetIMP_CreateTime(item.IMP_CreateTime);
        row->UpdateIMPInfo();
        row->show();
    }
}

void TFamAIMenuTool::btn_ItemInfo_ViewPrevPageClick()
{
    if (FItemInfoPageId == 0)
        return;
    --FItemInfoPageId;
    ShowItemInfoPage(FItemInfoPageId);
}

void TFamAIMenuTool::btn_ItemInfo_ViewNextPageClick()
{
    // Also holds with 0 pages: 0 + 1 >= 0 returns, so an empty list does not page on.
    if (FItemInfoPageId + 1 >= FItemInfoPageCount)
        return;
    ++FItemInfoPageId;
    ShowItemInfoPage(FItemInfoPageId);
}

// Switches all dishes off with one call that names no codes; the local copies follow only after
// the call has succeeded.
void TFamAIMenuTool::btn_AllActive_FalseClick()
{
    if (m_busy > 0)
        return;
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    begin();
    OffUi::run(
        this, [endpoint] { AISetStateMsg({}, 0, endpoint); },
        [this] {
            end();
            for (TItemInfo &i : FItemInfoList)
                i.IMP_Active = false;
            // The library copy must change too, or the next search would merge the old state back
            // into the list.
            for (TIMPTool_Item &i : FIMPTool_Info.Items)
                i.Active = false;
            for (TFrameItemInfo *row : FItemInfoFrameList) {
                if (row->IMP_Active()) {
                    row->SetIMP_Active(false);
                    row->UpdateIMPInfo();
                }
            }
            notice(QStringLiteral("全部下架完成。"));
        },
        [this](const QString &AMessage) {
            end();
            notice(QStringLiteral("全部下架异常:%1").arg(AMessage));
        });
}

// Switches everything off first and then the listed dishes with pictures on, so that no other dish
// stays on. The codes come from FItemInfoList, which holds what the current search and view let
// through.
void TFamAIMenuTool::btn_AllActive_TrueClick()
{
    if (m_busy > 0)
        return;
    const QStringList codes = AIMenuToolLogic::CodesWithPictures(FItemInfoList);
    // Must stop here: a call without codes addresses all dishes, as btn_AllActive_FalseClick uses
    // it.
    if (codes.isEmpty()) {
        notice(QStringLiteral("没有有图菜品"));
        return;
    }
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    // Shows in the error text how far the worker got: 1 means switching off failed, 4 that
    // switching off had succeeded and switching on failed.
    auto checkpoint = std::make_shared<std::atomic<int>>(0);
    begin();
    OffUi::run(
        this,
        [endpoint, codes, checkpoint] {
            checkpoint->store(1);
            AISetStateMsg({}, 0, endpoint);
            checkpoint->store(4);
            AISetStateMsg(codes, 1, endpoint);
        },
        [this, codes] {
            end();
            // Only the dishes whose codes went to the server are on now.
            for (TItemInfo &i : FItemInfoList)
                i.IMP_Active = codes.contains(i.Key);
            for (TIMPTool_Item &i : FIMPTool_Info.Items)
                i.Active = codes.contains(i.Code);
            for (TFrameItemInfo *row : FItemInfoFrameList) {
                if (row->ItemKey().isEmpty())
                    continue;
                row->SetIMP_Active(codes.contains(row->ItemKey()));
                row->UpdateIMPInfo();
            }
            notice(QStringLiteral("全部上架完成。"));
        },
        [this, checkpoint](const QString &AMessage) {
            end();
            const QString text = QStringLiteral(" btn_AllActive_True 异常常(CheckPoint=[%1]: %2")
                                     .arg(checkpoint->load())
                                     .arg(AMessage);
            log(text);
            notice(text);
        });
}

void TFamAIMenuTool::btn_BuildClick()
{
    if (m_busy > 0)
        return;
    const bool anyActive = std::any_of(FItemInfoList.cbegin(), FItemInfoList.cend(),
                                       [](const TItemInfo &i) { return i.IMP_Active; });
    if (!anyActive) {
        notice(QStringLiteral("不允许构建！需要先对品项拍照、上架，才能执行构建。"));
        return;
    }
    auto *box = new TFamAIMenuTool_BuildProgress(nullptr);
    // A guarded pointer becomes null when the tool is deleted, which a captured this would not
    // show.
    QPointer<TFamAIMenuTool> self(this);
    box->SetOnClose(this, [self](bool ASucc) {
        // The tool may have been closed while the build ran.
        if (self && ASucc)
            self->buildFinished();
    });
    QWidget *form = MainForm::Get() ? MainForm::Get() : window();
    box->ShowModal(form);
    box->Init();
}

// Marks as built the dishes that are switched on, in the list, the library copy and the rows on
// screen; the state is set locally without asking the server again.
void TFamAIMenuTool::buildFinished()
{
    for (TItemInfo &i : FItemInfoList)
        if (i.IMP_Active)
            i.IMP_Builded = true;
    for (TIMPTool_Item &i : FIMPTool_Info.Items)
        if (i.Active)
            i.Builded = true;
    for (TFrameItemInfo *row : FItemInfoFrameList) {
        if (row->IMP_Active()) {
            row->SetIMP_Builded(true);
            row->UpdateIMPInfo();
        }
    }
}

void TFamAIMenuTool::btn_RefreshClick()
{
    if (m_busy > 0)
        return;
    // Loads everything again from the modes on; once they arrive, the choice is back at index 0.
    GetAllBusinessMode([this] { cbxBusinessModeChange(); });
}

void TFamAIMenuTool::SetItemActive(const QString &ACode, bool AActive)
{
    for (TItemInfo &i : FItemInfoList) {
        if (i.Key == ACode) {
            i.IMP_Active = AActive;
            break;
        }
    }
    // Stops at the first match, the same item MergeIMPInfo reads.
    for (TIMPTool_Item &i : FIMPTool_Info.Items) {
        if (i.Code == ACode) {
            i.Active = AActive;
            break;
        }
    }
}

// Records a new photo count with the local time as its time of change. The list is not filtered
// again, so a dish stays in view until the next refresh even if it no longer fits the view.
void TFamAIMenuTool::SetItemImgCount(const QString &ACode, int32_t ACount)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (TItemInfo &i : FItemInfoList) {
        if (i.Key == ACode) {
            i.IMP_ImgCount = ACount;
            i.IMP_CreateTime = now;
            if (ACount == 0)
                i.IMP_Active = false; // the server switched it off with its photos
            break;
        }
    }
    // Without this, paging would show the new count but the next search the old one.
    for (TIMPTool_Item &i : FIMPTool_Info.Items) {
        if (i.Code == ACode) {
            i.ImgCount = ACount;
            i.CreateTime = now;
            if (ACount == 0)
                i.Active = false;
            break;
        }
    }
}

void TFamAIMenuTool::DoClose()
{
    // A late answer may still call log, which does nothing once FLog is gone.
    FLog.reset();
    Release();
}
