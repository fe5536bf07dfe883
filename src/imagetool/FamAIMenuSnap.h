#pragma once

#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"
#include "foundation/Setting.h"
#include "imagetool/FrameItemInfo.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QScrollArea;
class TFileLog;
class TTapButton;

using TAIMenuSnapCloseProc = TGuardedEvent<void(int32_t ACount)>;

// The snap dialog of one dish: the live picture, the dish's photos in its
// buffer folder (downloaded from the AI server when it opens), "拍照" to add
// one cut-out per dish the server finds, "删除"/"清空", and "确认" to upload
// the set (or, with none, to leave the dish without photos and switch it
// off). Every server call runs off the UI thread; the buttons wait with it.
//
// When the dish's photos could not be downloaded completely, "确认" stays
// disabled until the folder is emptied on purpose with "清空": uploading what
// is there would replace the server's whole set with a part of it.
class TFamAIMenuSnap : public TFamModal {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 847;
    static constexpr int DesignHeight = 629;
    static constexpr int ThumbSize = 100;

    TFamAIMenuSnap(QWidget *AOwner, TPictureSource APictures);
    ~TFamAIMenuSnap() override;

    // AKnownCount: the photos the library lists for the dish; when it lists
    // none, a failed download loses nothing and blocks nothing.
    void Init(const QString &AItemCode, const QString &AItemName, uint32_t AKnownCount = 0);
    // Not called once AReceiver is gone.
    void SetOnClose(const QObject *AReceiver, TAIMenuSnapCloseProc::Handler p)
    {
        FOnClose = {AReceiver, std::move(p)};
    }

    void btn_SnapClick();
    void btn_OKClick();
    void btn_CloseClick();
    void btn_CleanImgClick();
    void DeleteImage(const QString &APath); // the thumbnail menu's "删除"
    void tmrRefreshImgTimer();

    // Positions of the thumbnails in an area AWidth wide.
    static int ThumbnailColumns(double AWidth);
    static QPointF ThumbnailPos(int AIndex, double AWidth);
    // The part of APicture inside ARect, the rectangle's size rounded up;
    // a null image when the rectangle lies outside the picture.
    static QImage CutImage(const QImage &APicture, const TRectF &ARect);

    QString ImageBufPath() const { return FImageBufPath; }
    int32_t SnapImgCount() const { return FSnapImgCount; }
    bool Busy() const { return m_busy > 0; }
    bool ConfirmBlocked() const { return m_confirmBlocked; }
    QStringList ThumbnailFiles() const;
    // The picture last copied from the main window (what "拍照" takes).
    const QImage &LivePicture() const { return m_live; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void DownloadImageFromAI();
    void RefreshImages();
    void PurgeWholePictures();
    void ArrangeThumbnails();
    void CloseDialog();
    void begin(const QString &AWhat);
    void blockConfirm(const QString &AWhy);
    void end();
    void updateButtons();
    void showError(const QString &AMessage);
    void log(const QString &AText);
    void layoutDialog();

    QString FItemCode;
    QList<QLabel *> FImgList;
    QString FImageBufPath;
    std::unique_ptr<TFileLog> FLog;
    TAIMenuSnapCloseProc FOnClose;
    int32_t FSnapImgCount = 0;

    TPictureSource m_pictures;
    QImage m_live; // the picture last copied from the main window
    int m_busy = 0;
    bool m_confirmBlocked = false;
    uint32_t m_knownCount = 0;
    bool m_closed = false;
    QPointer<QObject> m_requests; // parent of the context of every call under way

    QWidget *m_panel;
    QLabel *Text_ItemName;
    QLabel *imgSnap;
    QLabel *Text_SnapImgCount;
    QLabel *m_status;
    TTapButton *btn_CleanImg;
    QScrollArea *VertScrollBox1;
    QWidget *m_thumbs;
    TTapButton *btn_Snap;
    TTapButton *btn_OK;
    TTapButton *btn_Close;
    QTimer *tmrRefreshImg;
};
