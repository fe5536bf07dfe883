/*
 * Keeps a dish's photos as JPEG files in one buffer folder and shows that folder as thumbnails
 * beside a live picture. Init empties the folder and starts the download; after that, snapping,
 * deleting and clearing change the files, and RefreshImages rebuilds thumbnails and count from
 * what is on disk. Server calls run through OffUi with begin before them and end in both answer
 * handlers, so m_busy holds back a second action. CloseDialog is the way out and hands
 * FSnapImgCount to the opener, with -1 when nothing was confirmed.
 */
#include "imagetool/FamAIMenuSnap.h"

#include "ai/AiLibrary.h"
#include "dialogs/FamErrorMessage.h"
#include "foundation/FileLog.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "imagetool/ImageBuffer.h"
#include "imagetool/ImageZip.h"
#include "ui/TapButton.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace {

// The outcome of a download, computed on the pool thread.
struct TDownload {
    int Extracted = 0;
    QStringList Skipped;
};

void saveJpeg(const QImage &AImage, const QString &AFile)
{
    if (!AImage.save(AFile, "JPG"))
        throw QmrError(QStringLiteral("无法保存图片[%1]").arg(AFile));
}

} // namespace

TFamAIMenuSnap::TFamAIMenuSnap(QWidget *AOwner, TPictureSource APictures)
    : TFamModal(AOwner), m_pictures(std::move(APictures))
{
    setObjectName(QStringLiteral("FamAIMenuSnap"));
    m_requests = new QObject(this);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("rtgSnapBG"));
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_panel->setPalette(pal);
    Text_ItemName = new QLabel(m_panel);
    Text_ItemName->setObjectName(QStringLiteral("Text_ItemName"));
    QFont f = Text_ItemName->font();
    f.setPointSize(16);
    Text_ItemName->setFont(f);
    imgSnap = new QLabel(m_panel);
    imgSnap->setObjectName(QStringLiteral("imgSnap"));
    imgSnap->setAlignment(Qt::AlignCenter);
    imgSnap->setStyleSheet(QStringLiteral("background:#202020;"));
    Text_SnapImgCount = new QLabel(QStringLiteral("  已拍照片 0"), m_panel);
    Text_SnapImgCount->setObjectName(QStringLiteral("Text_SnapImgCount"));
    m_status = new QLabel(m_panel);
    m_status->setObjectName(QStringLiteral("lblSnapStatus"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color:#C03030;"));
    btn_CleanImg = new TTapButton(QStringLiteral("btn_CleanImg"), QStringLiteral("清空"), m_panel);
    VertScrollBox1 = new QScrollArea(m_panel);
    VertScrollBox1->setObjectName(QStringLiteral("VertScrollBox1"));
    VertScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    m_thumbs = new QWidget;
    VertScrollBox1->setWidget(m_thumbs);
    btn_Snap = new TTapButton(QStringLiteral("btn_Snap"), QStringLiteral("拍照"), m_panel);
    btn_OK = new TTapButton(QStringLiteral("btn_OK"), QStringLiteral("确认"), m_panel);
    btn_Close = new TTapButton(QStringLiteral("btn_Close"), QStringLiteral("关闭"), m_panel);
    for (TTapButton *b : {btn_CleanImg, btn_Snap, btn_OK, btn_Close})
        b->setProperty("styleLookup", QStringLiteral("Style_Snap_Button"));
    tmrRefreshImg = new QTimer(this);
    tmrRefreshImg->setObjectName(QStringLiteral("tmrRefreshImg"));
    tmrRefreshImg->setInterval(100);
    connect(tmrRefreshImg, &QTimer::timeout, this, [this] { tmrRefreshImgTimer(); });
    auto guarded = [this](void (TFamAIMenuSnap::*handler)()) {
        return [this, handler] { GuardedCall(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(btn_Snap, &TTapButton::tapped, this, guarded(&TFamAIMenuSnap::btn_SnapClick));
    connect(btn_OK, &TTapButton::tapped, this, guarded(&TFamAIMenuSnap::btn_OKClick));
    connect(btn_Close, &TTapButton::tapped, this, guarded(&TFamAIMenuSnap::btn_CloseClick));
    connect(btn_CleanImg, &TTapButton::tapped, this, guarded(&TFamAIMenuSnap::btn_CleanImgClick));
    layoutDialog();
}

TFamAIMenuSnap::~TFamAIMenuSnap() = default;

// Centres a panel of at most 847 x 629 and stacks the right column from the top. At full size the
// inner height is 629 - 48 - 37 = 544, and the thumbnails get what the fixed parts leave: 544 - 40
// - 30 - 16 - 147 - 50 - 8 = 253. The bottom buttons then run from 542 to 592, right down to the
// bottom band. The max calls keep a small window from giving negative sizes.
void TFamAIMenuSnap::layoutDialog()
{
    const int w = std::min(width(), DesignWidth);
    const int h = std::min(height(), DesignHeight);
    m_panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    const int top = 48, bottom = 37, column = 295;
    const int leftW = std::max(0, w - column - 4);
    const int innerH = std::max(0, h - top - bottom);
    Text_ItemName->setGeometry(0, top, leftW, 50);
    imgSnap->setGeometry(0, top + 50, leftW, std::max(0, innerH - 50));
    const int x = leftW + 4;
    Text_SnapImgCount->setGeometry(x, top, column - 80, 40);
    btn_CleanImg->setGeometry(x + column - 80, top, 80, 40);
    const int buttonsH = 50;
    const int snapH = 147;
    const int areaTop = top + 40 + 30;
    m_status->setGeometry(x, top + 40, column, 30);
    const int areaH = std::max(0, innerH - 40 - 30 - 16 - snapH - buttonsH - 8);
    VertScrollBox1->setGeometry(x, areaTop, column, areaH);
    btn_Snap->setGeometry(x, areaTop + areaH + 16, column, snapH);
    const int by = areaTop + areaH + 16 + snapH + 8;
    btn_OK->setGeometry(x, by, column - 95 - 8, buttonsH);
    btn_Close->setGeometry(x + column - 95, by, 95, buttonsH);
    ArrangeThumbnails();
}

void TFamAIMenuSnap::resizeEvent(QResizeEvent *e)
{
    TFamModal::resizeEvent(e);
    layoutDialog();
}

void TFamAIMenuSnap::paintEvent(QPaintEvent *)
{
    // The tool beneath stays visible but dimmed: the dialog has the screen.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 110));
}

void TFamAIMenuSnap::log(const QString &AText)
{
    if (FLog)
        FLog->Log(AText);
}

// Order matters here: the folder must be reset before the download fills it, and m_knownCount must
// be set before a failed download reads it. The last RefreshImages shows the emptied folder while
// the download is still under way.
void TFamAIMenuSnap::Init(const QString &AItemCode, const QString &AItemName, uint32_t AKnownCount)
{
    Text_ItemName->setText(QStringLiteral("    ") + AItemName);
    Text_SnapImgCount->setText(QStringLiteral("  已拍照片 0"));
    FLog = std::make_unique<TFileLog>(QStringLiteral("QMRClient"));
    FItemCode = AItemCode;
    try {
        // Checked before any file is touched: the folder is emptied below.
        FImageBufPath = ImageBuffer::ResetFolder(AItemCode);
    } catch (const QmrError &e) {
        log(QStringLiteral("TFamAIMenuSnap.Init 异常:%1").arg(e.message()));
        // The opener's close handler is given -1, and the caller of Init still gets the exception.
        FSnapImgCount = -1;
        CloseDialog();
        throw;
    }
    tmrRefreshImg->start();
    log(QStringLiteral("TFamAIMenuSnap.Init.ImageBufPath=[") + FImageBufPath + QLatin1Char(']'));
    m_knownCount = AKnownCount;
    DownloadImageFromAI();
    RefreshImages();
}

// Each begin needs exactly one end, or the buttons stay disabled. Callers read the settings and
// prepare files before begin, since an exception after it would leave m_busy raised.
void TFamAIMenuSnap::begin(const QString &AWhat)
{
    ++m_busy;
    m_status->setStyleSheet(QStringLiteral("color:#3060C0;"));
    m_status->setText(AWhat);
    updateButtons();
}

void TFamAIMenuSnap::end()
{
    --m_busy;
    // A text from blockConfirm must outlast the call that caused it, so the status is cleared only
    // when confirming is allowed.
    if (m_busy == 0 && !m_confirmBlocked)
        m_status->clear();
    updateButtons();
}

void TFamAIMenuSnap::updateButtons()
{
    // btn_Close is not switched here: the dialog can be closed while a call runs.
    const bool idle = m_busy == 0;
    btn_Snap->setEnabled(idle);
    btn_CleanImg->setEnabled(idle);
    btn_OK->setEnabled(idle && !m_confirmBlocked);
    for (QLabel *thumb : FImgList)
        thumb->setEnabled(idle);
}

void TFamAIMenuSnap::showError(const QString &AMessage)
{
    TFamErrorMessage::CreateModalShow(this, AMessage);
}

// Fetches the dish's photos as a zip and unpacks them into the folder, both on the pool thread.
// The worker gets copies of code, folder and endpoint and so touches no member of the dialog;
// members and widgets are left to the two answer handlers.
void TFamAIMenuSnap::DownloadImageFromAI()
{
    const QString code = FItemCode;
    const QString folder = FImageBufPath;
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    begin(QStringLiteral("正在下载已有图片..."));
    OffUi::run(
        new QObject(m_requests),
        [code, folder, endpoint] {
            const QByteArray zip = AIGetSingleImgMsg(code, endpoint);
            // Extracted here, off the UI thread: an archive may be large.
            const ImageZip::TUnzipResult r =
                ImageZip::UnZipImg(zip, folder, QStringLiteral("AIGetSingleImgMsg"));
            return TDownload{r.Extracted, r.Skipped};
        },
        [this](TDownload ADownload) {
            for (const QString &s : ADownload.Skipped)
                log(QStringLiteral("TFamAIMenuSnap.UnZipImg 跳过: ") + s);
            if (!ADownload.Skipped.isEmpty())
                blockConfirm(QStringLiteral("已有图片未能全部下载(跳过%1个)，请先清空再拍照")
                                 .arg(ADownload.Skipped.size()));
            end();
            RefreshImages();
        },
        [this](const QString &AMessage) {
            log(QStringLiteral("DownloadImageFromAI 异常(CheckPoint=%1):%2").arg(1).arg(AMessage));
            // What the folder got before the failure is not a whole set.
            ImageBuffer::ClearFolder(FImageBufPath);
            // With 5 known photos a failure blocks btn_OK; with 0 the user can go on from the
            // empty folder.
            if (m_knownCount > 0)
                blockConfirm(QStringLiteral("已有图片下载失败，请先清空再拍照"));
            end();
            RefreshImages();
        });
}

void TFamAIMenuSnap::blockConfirm(const QString &AWhy)
{
    m_confirmBlocked = true;
    m_status->setStyleSheet(QStringLiteral("color:#C03030;"));
    m_status->setText(AWhy);
    updateButtons();
}

void TFamAIMenuSnap::tmrRefreshImgTimer()
{
    if (!m_pictures)
        return;
    QImage picture = m_pictures();
    if (picture.isNull())
        return;
    m_live = std::move(picture);
    // Only the label gets the scaled copy; m_live keeps its full size, so the photo and its
    // cut-outs lose no detail to the display size.
    imgSnap->setPixmap(
        QPixmap::fromImage(m_live).scaled(imgSnap->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QImage TFamAIMenuSnap::CutImage(const QImage &APicture, const TRectF &ARect)
{
    const QRectF rect(QPointF(ARect.Left, ARect.Top), QPointF(ARect.Right, ARect.Bottom));
    // Rounding up keeps the last partial column: a width of 10.2 gives 11 pixels.
    const QSize size(static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height())));
    if (size.isEmpty() || !rect.intersects(QRectF(APicture.rect())))
        return {};
    QImage cut(size, QImage::Format_RGB32);
    // What the picture does not cover, such as the part of a rectangle past its edge, stays black
    // instead of undefined.
    cut.fill(Qt::black);
    QPainter p(&cut);
    p.drawImage(QRectF(QPointF(0, 0), rect.size()), APicture, rect);
    p.end();
    return cut;
}

// Saves the live picture as a Pro_ file, sends those JPEG bytes to the server and saves a Cut_
// file for each usable box in the answer. The Pro_ file is temporary: RefreshImages in either
// handler removes it through PurgeWholePictures.
void TFamAIMenuSnap::btn_SnapClick()
{
    if (m_busy > 0)
        return;
    if (m_live.isNull())
        throw QmrError(QStringLiteral("没有可拍的画面"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    // A copy, because the timer goes on replacing m_live while the server works and the boxes
    // belong to the picture that was sent.
    const QImage picture = m_live;
    const QString whole = FImageBufPath + QStringLiteral("Pro_") + stamp + QStringLiteral(".jpg");
    saveJpeg(picture, whole);
    QFile file(whole);
    if (!file.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("无法读取图片[%1]: %2").arg(whole, file.errorString()));
    const QByteArray photo = file.readAll();
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    begin(QStringLiteral("正在识别菜品..."));
    OffUi::run(
        new QObject(m_requests), [photo, endpoint] { return AITakingPicturesFrame(photo, endpoint); },
        [this, picture, stamp](QList<TAiRect> ABoxes) {
            // Comes first, so that the text set below for an empty result is not wiped by end.
            end();
            int k = 0;
            int outside = 0;
            for (const TAiRect &box : ABoxes) {
                const QImage cut = CutImage(picture, box.ToRectF());
                // A box wholly outside the picture uses up no number: of three boxes with the
                // second outside, the files end in _01 and _02.
                if (cut.isNull()) {
                    ++outside;
                    continue;
                }
                ++k;
                const QString file =
                    FImageBufPath +
                    QStringLiteral("Cut_%1_%2.jpg").arg(stamp).arg(k, 2, 10, QLatin1Char('0'));
                try {
                    saveJpeg(cut, file);
                } catch (const QmrError &e) {
                    log(QStringLiteral("TFamAIMenuSnap.CutImage 异常: ") + e.message());
                    RefreshImages();
                    showError(QStringLiteral("裁剪图片失败: %1").arg(e.message()));
                    return;
                }
            }
            if (outside > 0)
                log(QStringLiteral("TFamAIMenuSnap.btn_SnapClick: %1个框在画面之外").arg(outside));
            RefreshImages();
            if (k == 0 && !m_confirmBlocked) {
                m_status->setStyleSheet(QStringLiteral("color:#C03030;"));
                m_status->setText(QStringLiteral("未识别到菜品"));
            }
        },
        [this](const QString &AMessage) {
            end();
            RefreshImages();
            showError(AMessage);
        });
}

// Removes the whole pictures that snapping leaves and sets FSnapImgCount to the number of files
// that remain. The count starts from the full listing and falls only when a removal succeeds: 4
// files with one Pro_ file give 3, but 4 if that file can't be removed.
void TFamAIMenuSnap::PurgeWholePictures()
{
    QDir dir(FImageBufPath);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FSnapImgCount = static_cast<int32_t>(files.size());
    for (const QFileInfo &fi : files) {
        const QString name = fi.fileName();
        if (name.startsWith(QStringLiteral("Pro_")) && name.endsWith(QStringLiteral(".jpg")) &&
            QFile::remove(fi.filePath()))
            --FSnapImgCount;
    }
}

QStringList TFamAIMenuSnap::ThumbnailFiles() const
{
    QStringList files;
    for (QLabel *thumb : FImgList)
        files << thumb->property("TagString").toString();
    return files;
}

void TFamAIMenuSnap::RefreshImages()
{
    // Before Init the path is empty, and QDir would take that as the current directory and purge
    // files there.
    if (FImageBufPath.isEmpty())
        return;
    PurgeWholePictures();
    const QFileInfoList files =
        QDir(FImageBufPath).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    Text_SnapImgCount->setText(QStringLiteral("  已拍照片 %1").arg(files.size()));
    // The old labels are deleted at once; this is why the menu action below keeps the path and not
    // the label, which may be gone when the user picks it.
    qDeleteAll(FImgList);
    FImgList.clear();
    for (const QFileInfo &fi : files) {
        auto *thumb = new QLabel(m_thumbs);
        thumb->setObjectName(QStringLiteral("imgThumb"));
        thumb->resize(ThumbSize, ThumbSize);
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setPixmap(QPixmap(fi.filePath())
                             .scaled(ThumbSize, ThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        thumb->setProperty("TagString", fi.filePath());
        thumb->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(thumb, &QWidget::customContextMenuRequested, this, [this, thumb](const QPoint &at) {
            auto *menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QString path = thumb->property("TagString").toString();
            menu->addAction(QStringLiteral("删除"), this, [this, path] { DeleteImage(path); });
            menu->popup(thumb->mapToGlobal(at));
        });
        thumb->show();
        FImgList << thumb;
    }
    ArrangeThumbnails();
    updateButtons();
}

// 20 of the width is margin. A width of 295 leaves 275 and so 2 columns; the minimum of 1 also
// keeps ThumbnailPos from dividing by zero.
int TFamAIMenuSnap::ThumbnailColumns(double AWidth)
{
    return std::max(1, static_cast<int>(std::lround(AWidth - 20)) / ThumbSize);
}

// Shares the spare width among the columns and caps the gap between rows at 30. For a width of
// 295, d is (275 - 200) / 2 = 37.5 and v is 30, so index 3, the second column of the second row,
// lands at x = 137.5 + 10 = 147.5 and y = 130.
QPointF TFamAIMenuSnap::ThumbnailPos(int AIndex, double AWidth)
{
    const int columns = ThumbnailColumns(AWidth);
    const double d = (AWidth - 20 - columns * ThumbSize) / columns;
    const double v = std::min(d, 30.0);
    return {(AIndex % columns) * (d + ThumbSize) + 10, (AIndex / columns) * (v + ThumbSize)};
}

void TFamAIMenuSnap::ArrangeThumbnails()
{
    const double w = VertScrollBox1->viewport()->width();
    int bottom = 0;
    for (int i = 0; i < FImgList.size(); ++i) {
        const QPointF at = ThumbnailPos(i, w);
        FImgList[i]->move(at.toPoint());
        bottom = std::max(bottom, static_cast<int>(at.y()) + ThumbSize);
    }
    m_thumbs->resize(static_cast<int>(w), bottom);
}

void TFamAIMenuSnap::DeleteImage(const QString &APath)
{
    if (m_busy > 0)
        return;
    // Only a file of this dish's folder, by its plain name.
    const QFileInfo fi(APath);
    // FImageBufPath ends in a slash and absolutePath gives none, so one is added for the
    // comparison. A path elsewhere is ignored, and the refresh still runs.
    if (fi.absolutePath() + QLatin1Char('/') == FImageBufPath && ImageZip::IsPlainFileName(fi.fileName()))
        QFile::remove(APath);
    RefreshImages();
}

void TFamAIMenuSnap::btn_CleanImgClick()
{
    if (m_busy > 0)
        return;
    ImageBuffer::ClearFolder(FImageBufPath);
    // Emptied on purpose: an upload now says what the user wants.
    m_confirmBlocked = false;
    m_status->clear();
    RefreshImages();
}

// Uploads the set as a zip when files remain; with none, it sends the dish without photos and then
// switches it off. Both ways close the dialog on success and leave it open on failure, so the user
// can try again.
void TFamAIMenuSnap::btn_OKClick()
{
    if (m_busy > 0 || m_confirmBlocked)
        return;
    // Must precede the test of FSnapImgCount and the zip: both go by the files left in the folder.
    PurgeWholePictures();
    const QString code = FItemCode;
    const AiEndpoint endpoint = AiEndpoint::FromSettings();
    if (FSnapImgCount > 0) {
        // Zipped before begin: if this throws, m_busy has not been raised and the buttons still
        // work.
        const QByteArray zip = ImageZip::ZipImg(FImageBufPath);
        begin(QStringLiteral("正在上传图片..."));
        OffUi::run(
            new QObject(m_requests), [code, zip, endpoint] { AIPhotoGetFrame(code, zip, endpoint); },
            [this] {
                end();
                CloseDialog();
            },
            [this](const QString &AMessage) {
                end();
                showError(AMessage);
            });
        return;
    }
    begin(QStringLiteral("正在上传图片..."));
    // Shared by the worker, which writes it, and the failure handler, which reads it. In the
    // message 0 means the photo call failed, 4 the switch-off.
    auto checkpoint = std::make_shared<std::atomic<int>>(0);
    OffUi::run(
        new QObject(m_requests),
        [code, endpoint, checkpoint] {
            AIPhotoGetFrame(code, std::nullopt, endpoint);
            checkpoint->store(1);
            // The server takes a moment to drop the photos before the switch.
            QThread::msleep(300);
            checkpoint->store(4);
            AISetStateMsg({code}, 0, endpoint);
        },
        [this] {
            end();
            CloseDialog();
        },
        [this, checkpoint](const QString &AMessage) {
            end();
            const QString text = QStringLiteral("TFamAIMenuSnap.btn_OKClick 异常(CheckPoint=[%1]):%2")
                                     .arg(checkpoint->load())
                                     .arg(AMessage);
            log(text);
            showError(text);
        });
}

void TFamAIMenuSnap::btn_CloseClick()
{
    // Overwrites the count from the last purge, so the opener can tell this from a confirmed set
    // of 0.
    FSnapImgCount = -1;
    CloseDialog();
}

void TFamAIMenuSnap::CloseDialog()
{
    // A second close, such as an upload's answer after a tap on btn_Close, must not report twice.
    if (m_closed)
        return;
    m_closed = true;
    tmrRefreshImg->stop();
    // Calls still under way are cancelled when the released dialog is deleted.
    FLog.reset();
    ReleaseThen([cb = FOnClose, count = FSnapImgCount] { cb(count); });
}
