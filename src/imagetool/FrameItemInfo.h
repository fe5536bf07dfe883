#pragma once

#include "foundation/GuardedEvent.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class TTapButton;
class TFrameItemInfo;

// The live picture the snap dialog shows and photographs: the main window's
// current camera view. Empty when there is none right now.
using TPictureSource = std::function<QImage()>;

using TAIMenuItemSetActiveEvent =
    TGuardedEvent<void(TFrameItemInfo *Sender, const QString &ACode, bool AState)>;
using TAIMenuItemSnapPicEvent =
    TGuardedEvent<void(TFrameItemInfo *Sender, const QString &ACode, int32_t ACount)>;

// One dish of the dish-image tool: code, name, class, image count, build
// state and time of the last photos, with "拍照" (the snap dialog) and the
// on/off switch. The switch's request runs off the UI thread; the button is
// disabled while it is under way.
class TFrameItemInfo : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 1107;
    static constexpr int DesignHeight = 64;

    explicit TFrameItemInfo(QWidget *AOwner = nullptr);

    void Init();
    void UpdateIMPInfo();

    void SetItemKey(const QString &AKey);
    void SetItemName(const QString &AName);
    void SetItemClass(const QString &AClass);
    void SetIMP_ImgCount(uint32_t ACount);
    void SetIMP_Active(bool AActive);
    void SetIMP_Builded(bool ABuilded);
    void SetIMP_CreateTime(const QDateTime &ATime);

    QString ItemKey() const { return FItemKey; }
    QString ItemName() const { return FItemName; }
    uint32_t IMP_ImgCount() const { return FIMP_ImgCount; }
    bool IMP_Active() const { return FIMP_Active; }
    bool IMP_Builded() const { return FIMP_Builded; }
    QDateTime IMP_CreateTime() const { return FIMP_CreateTime; }

    void SetOnSetActive(const QObject *AReceiver, TAIMenuItemSetActiveEvent::Handler e)
    {
        FOnSetActiveEvent = {AReceiver, std::move(e)};
    }
    void SetOnSnapPic(const QObject *AReceiver, TAIMenuItemSnapPicEvent::Handler e)
    {
        FOnSnapPicEvent = {AReceiver, std::move(e)};
    }
    void SetPictureSource(TPictureSource s) { m_pictures = std::move(s); }

    // Whether the time of the last photos is shown for ATime at ANow: a
    // time within the last 2000 days (so no time, and none from the future).
    static bool CreateTimeShown(const QDateTime &ATime, const QDateTime &ANow);

    void btn_SetActiveClick();
    void btn_SnapClick();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void layoutRow();
    void snapClosed(int32_t ACount);

    QString FItemKey;
    QString FItemName;
    QString FItemClass;
    uint32_t FIMP_ImgCount = 0;
    bool FIMP_Builded = false;
    bool FIMP_Active = false;
    QDateTime FIMP_CreateTime;
    TAIMenuItemSetActiveEvent FOnSetActiveEvent;
    TAIMenuItemSnapPicEvent FOnSnapPicEvent;
    TPictureSource m_pictures;
    QPointer<QObject> m_request; // the switch under way; its deletion cancels it

    QLabel *ImgItemPic;
    QLabel *lblItemName;
    QLabel *lblItemClass;
    QLabel *lblImgCount;
    TTapButton *btn_Snap;
    TTapButton *btn_SetActive;
    QLabel *lblIMP_Builded;
    QLabel *lblIMP_CreateTime;
    QLabel *lblItemCode;
};
