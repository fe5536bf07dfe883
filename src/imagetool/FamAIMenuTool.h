#pragma once

#include "ai/AiRecords.h"
#include "catering/CateringTypes.h"
#include "dialogs/FamModal.h"
#include "imagetool/AIMenuToolLogic.h"
#include "imagetool/FrameItemInfo.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QButtonGroup;
class TFamKeyboard;
class TFileLog;
class TTapButton;

// The staff screen that teaches the AI server its dishes: the dishes of a
// price plan with their state in the server's image library, page by page,
// searched by pinyin initials, filtered by whether they have photos; from it
// a dish is photographed (its row's snap dialog), switched on or off, all
// dishes are switched at once, and the model is rebuilt.
//
// Every catering and AI call runs off the UI thread; "lblWaiting" shows while
// one is under way and the buttons that would start another are disabled.
class TFamAIMenuTool : public TFamModal {
    Q_OBJECT
public:
    // Fixed bands whose heights are taken from the screen before rows are counted.
    static constexpr int TopHeight = 48, MainHeight = 48, ItemClassHeight = 64 + 10, PageCtrlHeight = 46,
                         BottomHeight = 37;

    TFamAIMenuTool(QWidget *AOwner, TPictureSource APictures);
    ~TFamAIMenuTool() override;

    // Creates the tool over AForm (the main window), shows it and runs Init.
    static TFamAIMenuTool *Open(QWidget *AForm, TPictureSource APictures);

    void Init();
    void DoClose();

    // Handlers, callable from tests as the buttons call them.
    void cbxBusinessModeChange();
    void btn_ItemInfo_ViewPrevPageClick();
    void btn_ItemInfo_ViewNextPageClick();
    void btn_AllActive_TrueClick();
    void btn_AllActive_FalseClick();
    void btn_BuildClick();
    void btn_RefreshClick();
    void OnKey(QChar AKey);

    const QList<TItemInfo> &ItemInfoList() const { return FItemInfoList; }
    const TIMPTool_Info &IMPToolInfo() const { return FIMPTool_Info; }
    QList<TFrameItemInfo *> Rows() const { return FItemInfoFrameList; }
    int PageId() const { return FItemInfoPageId; }
    int PageCount() const { return FItemInfoPageCount; }
    int RowCount() const { return FItemInfoFrameCount; }
    bool Busy() const { return m_busy > 0; }
    QStringList SmallClasses() const { return FSmallClasses; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void InitItemInfoFrameList();
    void GetAllBusinessMode(std::function<void()> AThen);
    void IMPTool_GetInfos(QObject *AContext, std::function<void()> AThen);
    void RefreshItemClass();
    void DoItemInfoViewFlagButtonClick(int AView);
    void RefreshItemList(const QString &ASearchText);
    void ShowItemInfoPage(int APage);
    void SetItemActive(const QString &ACode, bool AActive);
    void SetItemImgCount(const QString &ACode, int32_t ACount);
    void buildFinished();
    void begin();
    void end();
    void log(const QString &AText);
    void notice(const QString &AText);
    void layoutTool();
    AIMenuToolLogic::TView view() const;

    std::unique_ptr<TFileLog> FLog;
    QList<TBusinessMode> FBusinessMode;
    QStringList FSmallClasses;
    int FSmallClassesPageId = 0;
    int FSmallClassesPageCount = 0;
    QList<TItemInfo> FItemInfoList;
    QList<TFrameItemInfo *> FItemInfoFrameList;
    int FItemInfoFrameCount = 0;
    int FItemInfoPageId = 0;
    int FItemInfoPageCount = 0;
    TIMPTool_Info FIMPTool_Info;

    TPictureSource m_pictures;
    int m_busy = 0;
    bool m_planHandlerAttached = false;
    bool m_closing = false;
    QPointer<QObject> m_refresh; // context of the plan load under way; replaced by a newer one

    QWidget *Layout_Main;
    QComboBox *cbxBusinessMode;
    QButtonGroup *m_viewGroup;
    TTapButton *btn_ViewItem_ALL;
    TTapButton *btn_ViewItem_Pic;
    TTapButton *btn_ViewItem_NoPic;
    TTapButton *btn_AllActive_True;
    TTapButton *btn_AllActive_False;
    TTapButton *btn_Build;
    TTapButton *btn_Refresh;
    TTapButton *SpeedButton9;
    QWidget *Layout_ItemClass;
    QList<TTapButton *> m_classButtons;
    QWidget *Layout_ItemInfo;
    QLineEdit *edtSearch;
    QWidget *Layout_ItemList;
    QWidget *Layout_ItemInfo_PageCtrl;
    QLabel *lbl_ItemInfo_Count;
    TTapButton *btn_ItemInfo_ViewPrevPage;
    TTapButton *btn_ItemInfo_ViewNextPage;
    TTapButton *m_special;
    TFamKeyboard *FamKeyboard;
    QLabel *lblWaiting;
};
