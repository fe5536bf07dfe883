/*
 * Drives the image tool and its dialogs through their real widgets against two local fake servers,
 * one for the menu and one for the photo library. The fixture starts the servers, points the
 * settings at them and installs a main form; each test then taps buttons, pumps events until the
 * work is done, and compares the screen with what the fake library holds or was sent. Answers and
 * frame boxes for a test are set on the fake library before the step that fetches them. The last
 * test needs no fixture and checks the dialog's geometry functions directly.
 */
#include "../ui/WidgetTest.h"
#include "FakeAiServer.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "dialogs/FamErrorMessage.h"
#include "domain/SearchItemInfo.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "imagetool/FamAIMenuSnap.h"
#include "imagetool/FamAIMenuTool.h"
#include "imagetool/FamAIMenuToolBuildProgress.h"
#include "imagetool/ImageBuffer.h"
#include "ui/MainForm.h"
#include "ui/Screenshot.h"
#include "ui/TapButton.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::pumpUntil;

namespace {

// The sample menu with eleven more dishes, 23 in all, in a folder of its own.
QString writeMenu(const QString &dir)
{
    const QString sample = FakeCateringDefaultDataDir();
    QJsonObject menu = QJsonDocument::fromJson(testsupport::readFile(sample + "/menu.json")).object();
    QJsonArray items = menu.value("items").toArray();
    for (int i = 1; i <= 11; ++i) {
        QJsonObject it;
        it["id"] = QString::number(20000 + i);
        // The codes run from F001 to F011, padded to three digits. Their pinyin field starts with
        // hb, which gives the keyboard test a group of exactly 11 dishes to find.
        it["code"] = QStringLiteral("F%1").arg(i, 3, 10, QLatin1Char('0'));
        it["name"] = QStringLiteral("汉堡%1").arg(i);
        it["py"] = QStringLiteral("hb%1").arg(i);
        it["smallClass"] = "14";
        it["brand"] = "B01";
        it["unit"] = "份";
        it["price"] = "10.00";
        items.append(it);
    }
    menu["items"] = items;
    testsupport::writeFile(dir + "/menu.json", QJsonDocument(menu).toJson());
    QFile::copy(sample + "/logo.png", dir + "/logo.png");
    return dir;
}

// A 640x480 picture with two round dishes. The first spans 60 to 260 both ways, the second x 340
// to 560 and y 200 to 420; the snap test places its boxes on these same areas, so moving the
// shapes means moving the boxes.
QImage livePicture()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 40));
    QPainter p(&image);
    p.setBrush(QColor(230, 120, 30));
    p.drawEllipse(QRect(60, 60, 200, 200));
    p.setBrush(QColor(200, 200, 60));
    p.drawEllipse(QRect(340, 200, 220, 220));
    return image;
}

// Members are destroyed in reverse order, so both servers go before the form, and the menu folder
// outlives the catering server that was given its path.
class ImageToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Logging is directed into the temporary data root before anything else runs.
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        FakeCateringOptions copt;
        copt.dataDir = writeMenu(menuDir.path());
        catering = std::make_unique<FakeCateringServer>(copt);
        catering->start();
        FakeAiServerOptions aopt = FakeAiServerOptions::sampleData();
        // A build lasts 2500 ms, which leaves a test time to open a second box or close the tool
        // while the first build is still going on.
        aopt.BuildDurationMs = 2500;
        ai = std::make_unique<FakeAiServer>(aopt);
        ai->start();
        // Both servers must already be started here, because their host and port are read at this
        // point. The catering start-up below comes after it and so finds the new addresses.
        Settings::Update(
            [&](TSetting &s) {
                s.CYServer = catering->hostPort();
                s.AIServer = ai->hostPort();
            },
            false);
        CYResetProcessCaches();
        CYInitialize();
        SearchItemInfo::Start();
        MainForm::Set(form.get());
    }

    void TearDown() override
    {
        // The pointer clears itself when the tool is deleted, so a test that closed the tool, or
        // never opened it, skips this step. The tool has to be gone before the main form is unset
        // and the catering module is shut down.
        if (tool)
            tool->DoClose();
        wt::waitGone(tool);
        MainForm::Set(nullptr);
        SearchItemInfo::Stop();
        CYFinalize();
        CYResetProcessCaches();
        Settings::Update(
            [](TSetting &s) {
                s.CYServer.clear();
                s.AIServer.clear();
            },
            false);
    }

    // Opens the tool and waits until it lists the dishes.
    void open()
    {
        // The second argument supplies the live picture, so the snap dialog gets a fixed image
        // instead of a changing one.
        tool = TFamAIMenuTool::Open(form.get(), [] { return livePicture(); });
        // An idle tool is not enough, since the list may still be empty, so both conditions are
        // awaited. A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return !tool->Busy() && !tool->ItemInfoList().isEmpty(); }));
    }

    QString countText() { return wt::find<QLabel>(tool, "lbl_ItemInfo_Count")->text(); }
    // Hidden rows are skipped because the tool keeps its row widgets when a page has fewer dishes:
    // on page 3 of 23 dishes, 11 rows exist and one is visible.
    QStringList shownCodes()
    {
        QStringList codes;
        for (TFrameItemInfo *r : tool->Rows())
            if (r->isVisible())
                codes << r->ItemKey();
        return codes;
    }
    // Finds a dish on the current page and view only; a dish on another page gives null.
    TFrameItemInfo *rowOf(const QString &code)
    {
        for (TFrameItemInfo *r : tool->Rows())
            if (r->isVisible() && r->ItemKey() == code)
                return r;
        return nullptr;
    }
    // Returns the first open dialog of the type, or null. A released dialog may still be in the
    // form's list until it is deleted, so it is passed over.
    template <class T> T *modal()
    {
        for (TFamModal *m : ModalsOf(form.get()))
            if (auto *t = qobject_cast<T *>(m); t && !t->Released())
                return t;
        return nullptr;
    }
    // The message of the open notice, which is closed so taps reach the screen again.
    QString notice()
    {
        QPointer<TFamErrorMessage> box = modal<TFamErrorMessage>();
        if (!box)
            return {};
        // The text is taken before the box is released, because the box is deleted while waitGone
        // runs. With no notice open the result is an empty string.
        const QString text = box->Message();
        box->Release();
        wt::waitGone(box);
        return text;
    }
    // Reads the library as the server holds it, not the tool's copy. An unknown code gives a
    // default-built item, so a mistyped code shows up as wrong values rather than as an error.
    FakeAiServer::LibraryItem libraryItem(const QString &code)
    {
        for (const auto &i : ai->library())
            if (i.Code == code)
                return i;
        return {};
    }

    testsupport::ScopedDataRoot root;
    QTemporaryDir menuDir;
    wt::Form form{QSize(1070, 1080)};
    std::unique_ptr<FakeCateringServer> catering;
    std::unique_ptr<FakeAiServer> ai;
    QPointer<TFamAIMenuTool> tool;
};

TEST_F(ImageToolTest, ListsTheDishesPageByPageWithTheLibraryState)
{
    open();
    EXPECT_EQ(tool->RowCount(), 11); // (1080 - 243) div 72
    EXPECT_EQ(tool->ItemInfoList().size(), 23);
    EXPECT_EQ(countText(), QStringLiteral("共 23 道"));
    EXPECT_EQ(tool->PageCount(), 3);
    EXPECT_EQ(shownCodes().size(), 11);
    TFrameItemInfo *a1 = rowOf("A001");
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->IMP_ImgCount(), 3u);
    EXPECT_TRUE(a1->IMP_Active());
    EXPECT_TRUE(a1->IMP_Builded());
    EXPECT_EQ(wt::find<QLabel>(a1, "lblImgCount")->text(), QStringLiteral("图片: 3 张"));
    EXPECT_EQ(wt::find<QLabel>(a1, "lblItemCode")->text(), QStringLiteral("编号: A001"));
    EXPECT_TRUE(wt::find<QWidget>(a1, "btn_SetActive")->isVisible());
    TFrameItemInfo *a4 = rowOf("A004");
    ASSERT_NE(a4, nullptr);
    EXPECT_FALSE(wt::find<QWidget>(a4, "btn_SetActive")->isVisible()); // no images, no switch
    EXPECT_FALSE(wt::find<QWidget>(a4, "lblIMP_Builded")->isVisible());
    EXPECT_FALSE(wt::find<QWidget>(tool, "Layout_ItemClass")->isVisible());
    EXPECT_FALSE(tool->SmallClasses().isEmpty());
    // Every row lies wholly above the paging bar.
    const QWidget *list = wt::find<QWidget>(tool, "Layout_ItemList");
    const QWidget *paging = wt::find<QWidget>(tool, "Layout_ItemInfo_PageCtrl");
    // Positions are mapped to the tool because rows and paging bar have different parents. The
    // bottom edge of a row may touch the top of the bar but not pass it.
    for (TFrameItemInfo *r : tool->Rows())
        EXPECT_LE(r->mapTo(tool, QPoint(0, r->height())).y(), paging->mapTo(tool, QPoint(0, 0)).y())
            << r->objectName().toStdString();
    EXPECT_EQ(list->mapTo(tool, QPoint(0, list->height())).y(), paging->mapTo(tool, QPoint(0, 0)).y());
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("imagetool_page1_of_3"))));

    // The handler is called directly, so the page limit is tested in the handler itself and not
    // through the state of the button.
    tool->btn_ItemInfo_ViewPrevPageClick(); // on the first page: nothing
    EXPECT_EQ(tool->PageId(), 0);
    wt::tap(tool, "btn_ItemInfo_ViewNextPage");
    wt::tap(tool, "btn_ItemInfo_ViewNextPage");
    EXPECT_EQ(tool->PageId(), 2);
    // Pages hold 11, 11 and 1 dishes.
    EXPECT_EQ(shownCodes().size(), 1);
    wt::tap(tool, "btn_ItemInfo_ViewNextPage"); // on the last page: nothing
    EXPECT_EQ(tool->PageId(), 2);
    EXPECT_EQ(shownCodes().size(), 1);
}

TEST_F(ImageToolTest, ViewButtonsAndTheKeyboardFilterTheList)
{
    open();
    wt::tap(tool, "btn_ViewItem_Pic");
    EXPECT_EQ(countText(), QStringLiteral("共 4 道")); // A001, A002, A003, A005 have images
    for (const TItemInfo &i : tool->ItemInfoList())
        EXPECT_GT(i.IMP_ImgCount, 0) << i.Key.toStdString();
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("imagetool_with_pictures"))));
    wt::tap(tool, "btn_ViewItem_NoPic");
    // The two views split the menu without overlap: 4 with images and 19 without make 23.
    EXPECT_EQ(countText(), QStringLiteral("共 19 道"));
    wt::tap(tool, "btn_ViewItem_ALL");
    EXPECT_EQ(countText(), QStringLiteral("共 23 道"));

    tool->OnKey(QLatin1Char('H'));
    EXPECT_EQ(wt::find<QLineEdit>(tool, "edtSearch")->text(), QStringLiteral("H"));
    ASSERT_GE(tool->ItemInfoList().size(), 11); // the eleven 汉堡 (hb…) and others starting with H
    EXPECT_LT(tool->ItemInfoList().size(), 23);
    // Character 9 deletes the H, and the empty search text brings back the full list.
    tool->OnKey(QChar(9));
    EXPECT_EQ(countText(), QStringLiteral("共 23 道"));
    // Text set directly in the field is turned into capitals and filters at once, just like the
    // on-screen keys.
    wt::find<QLineEdit>(tool, "edtSearch")->setText(QStringLiteral("hb"));
    EXPECT_EQ(wt::find<QLineEdit>(tool, "edtSearch")->text(), QStringLiteral("HB"));
    EXPECT_EQ(countText(), QStringLiteral("共 11 道")); // the eleven 汉堡 (hb…)
}

TEST_F(ImageToolTest, AllOnSwitchesOnExactlyTheDishesSent)
{
    // A library dish that is not on the menu keeps its state on screen as at the server.
    ai->setLibraryItem({QStringLiteral("Z999"), 5, false, false, 1764547200, {}});
    open();
    wt::tap(tool, "btn_ViewItem_NoPic");
    tool->btn_AllActive_TrueClick();
    // With no dish with images in the view, the tool shows a notice and sends nothing. Reading the
    // notice also closes it, which the next tap depends on.
    EXPECT_EQ(notice(), QStringLiteral("没有有图菜品"));
    EXPECT_TRUE(ai->requestsFor("/dmp/ai/set_state_msg").empty());

    wt::tap(tool, "btn_ViewItem_Pic");
    tool->btn_AllActive_TrueClick();
    ASSERT_TRUE(pumpUntil([&] { return !tool->Busy(); }));
    const auto sent = ai->requestsFor("/dmp/ai/set_state_msg");
    ASSERT_EQ(sent.size(), 2u);
    // The second request carries the codes of the four listed dishes, joined by commas that form
    // encoding writes as %2C. A004 has no images and Z999 is not on the menu, so neither may
    // appear.
    EXPECT_EQ(sent[1].body, QByteArray("food_id=A001%2CA002%2CA003%2CA005&state=1"));
    for (const auto &i : ai->library())
        EXPECT_EQ(i.Active, i.Code != "A004" && i.Code != "Z999") << i.Code.toStdString();
    // The tool updates its own copy after the switch; Z999 shows whether it changes just the codes
    // it sent, as that dish must stay off on both sides.
    for (const TIMPTool_Item &i : tool->IMPToolInfo().Items)
        EXPECT_EQ(i.Active, libraryItem(i.Code).Active) << i.Code.toStdString();
    EXPECT_EQ(notice(), QStringLiteral("全部上架完成。"));

    tool->btn_AllActive_FalseClick();
    ASSERT_TRUE(pumpUntil([&] { return !tool->Busy(); }));
    for (const auto &i : ai->library())
        EXPECT_FALSE(i.Active) << i.Code.toStdString();
    for (TFrameItemInfo *r : tool->Rows())
        EXPECT_FALSE(r->IMP_Active());
}

TEST_F(ImageToolTest, BuildIsRefusedWithoutAnActiveDishAndFollowedToTheEndOtherwise)
{
    // The loop variable is a copy, so the change reaches the server only through setLibraryItem.
    // It must happen before open, which loads the library state.
    for (auto i : ai->library()) {
        i.Active = false;
        ai->setLibraryItem(i);
    }
    open();
    tool->btn_BuildClick();
    EXPECT_EQ(notice(), QStringLiteral("不允许构建！需要先对品项拍照、上架，才能执行构建。"));
    EXPECT_EQ(modal<TFamAIMenuTool_BuildProgress>(), nullptr);

    // The row's switch turns A003 on at the server and in the tool's copy.
    TFrameItemInfo *a3 = rowOf("A003");
    ASSERT_NE(a3, nullptr);
    wt::tap(a3, "btn_SetActive");
    // The row changes after the server has answered, so the test waits for it rather than checking
    // right after the tap.
    ASSERT_TRUE(pumpUntil([&] { return a3->IMP_Active(); }));
    EXPECT_TRUE(libraryItem("A003").Active);
    // The button names the action it offers next, so an active dish reads as one that can be taken
    // off.
    EXPECT_EQ(wt::find<QWidget>(a3, "btn_SetActive")->property("text").toString(), QStringLiteral("下架"));

    tool->btn_BuildClick();
    QPointer<TFamAIMenuTool_BuildProgress> box = modal<TFamAIMenuTool_BuildProgress>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), QSize(657, 94));
    EXPECT_EQ(box->geometry().center(), form->rect().center());
    // A second box follows no build of its own.
    auto *second = new TFamAIMenuTool_BuildProgress(nullptr);
    second->ShowModal(form.get());
    second->Init();
    EXPECT_TRUE(second->Failed());
    second->Release();
    ASSERT_TRUE(pumpUntil([&] { return box.isNull(); }, 60000));
    // The finished build has reached the row that was on screen from the start.
    EXPECT_TRUE(a3->IMP_Builded());
    // One request in total: neither the refused attempt nor the second box asked the server to
    // build.
    EXPECT_EQ(ai->requestsFor("/dmp/ai/pre_build").size(), 1u);
    EXPECT_FALSE(TFamAIMenuTool_BuildProgress::Running());
}

TEST_F(ImageToolTest, BuildBoxShowsProgressAndAFailureWithAWayOut)
{
    // The queued answers are used in order: a running build first, then a failure. In the first,
    // current_progress holds 100 and total holds 25, and the box must show 25. Taken the other way
    // round, the value would be 400 percent capped at 100.
    ai->enqueue(
        "/dmp/ai/build_state",
        ScriptedAnswer::json(
            R"({"code":0,"msg":"building","success":false,"data":{"current_progress":100,"total":25}})"));
    ai->enqueue("/dmp/ai/build_state",
                ScriptedAnswer::json(R"({"code":1,"msg":"显存不足","success":false})"));
    // The box runs without the tool here. The fixture's tool pointer stays null, and TearDown then
    // has nothing to close.
    QPointer<TFamAIMenuTool_BuildProgress> box = new TFamAIMenuTool_BuildProgress(nullptr);
    bool closed = false;
    box->SetOnClose(box, [&](bool) { closed = true; });
    box->ShowModal(form.get());
    box->Init();
    ASSERT_TRUE(pumpUntil([&] { return box->ProgressValue() == 25; }));
    EXPECT_TRUE(box->ProgressText().startsWith(QStringLiteral("正在构建，已经耗时 ")))
        << box->ProgressText().toStdString();
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("imagetool_build_25"))));
    ASSERT_TRUE(pumpUntil([&] { return box->Failed(); }));
    EXPECT_TRUE(box->ProgressText().contains(QStringLiteral("显存不足")));
    // A failure leaves the box open with the server's message and does not call the close
    // callback. Closing by the button does not call it either, so a caller hears nothing of a
    // failed build.
    EXPECT_FALSE(closed);
    wt::tap(box, "btnBuildClose");
    EXPECT_TRUE(wt::waitGone(box));
    EXPECT_FALSE(closed);
}

TEST_F(ImageToolTest, ClosingTheToolDropsTheBuildCallback)
{
    open();
    tool->btn_BuildClick();
    QPointer<TFamAIMenuTool_BuildProgress> box = modal<TFamAIMenuTool_BuildProgress>();
    ASSERT_NE(box, nullptr);
    // The tool goes away while the build it started is still running. The box belongs to the
    // form's dialogs and lives on, so its callback must not reach the deleted tool.
    tool->DoClose();
    ASSERT_TRUE(wt::waitGone(tool));
    ASSERT_TRUE(pumpUntil([&] { return box.isNull(); }, 60000)); // finishes without a tool to tell
}

TEST_F(ImageToolTest, ASmallScreenListsNoRows)
{
    // 300 - 243 leaves 57 pixels, less than one row of 72. The dishes are still loaded and
    // counted, but there are no pages to turn. The form is resized before open so that the tool is
    // laid out at this height.
    form->resize(1070, 300);
    open();
    EXPECT_EQ(tool->RowCount(), 0);
    EXPECT_EQ(tool->PageCount(), 0);
    EXPECT_EQ(countText(), QStringLiteral("共 23 道"));
    tool->btn_ItemInfo_ViewNextPageClick();
    EXPECT_EQ(tool->PageId(), 0);
}

// ---- the snap dialog ----

TEST_F(ImageToolTest, SnapDownloadsCutsAndUploadsTheDishPhotos)
{
    // Boxes are given by centre and size: 160, 160, 200, 200 covers 60 to 260 both ways, and 450,
    // 310, 220, 220 covers x 340 to 560 and y 200 to 420, the two dishes of the live picture.
    ai->setFrameBoxes({{160, 160, 200, 200}, {450, 310, 220, 220}});
    open();
    TFrameItemInfo *a2 = rowOf("A002");
    ASSERT_NE(a2, nullptr);
    wt::tap(a2, "btn_Snap");
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_NE(snap, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    const QStringList downloaded = snap->ThumbnailFiles();
    EXPECT_EQ(downloaded.size(), 2); // the server's two photos
    EXPECT_FALSE(snap->ConfirmBlocked());
    // The live picture arrives separately from the download, so an idle dialog may not have one
    // yet. The test waits for it before snapping.
    ASSERT_TRUE(pumpUntil([&] { return wt::find<QLabel>(snap, "imgSnap")->pixmap().width() > 0; }));

    snap->btn_SnapClick();
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    const QStringList files = snap->ThumbnailFiles();
    ASSERT_EQ(files.size(), 4);
    QStringList cuts;
    // What was not there after the download must have come from this snap.
    for (const QString &f : files)
        if (!downloaded.contains(f))
            cuts << QFileInfo(f).fileName();
    ASSERT_EQ(cuts.size(), 2);
    EXPECT_TRUE(QRegularExpression("^Cut_\\d{17}_01\\.jpg$").match(cuts[0]).hasMatch())
        << cuts[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Cut_\\d{17}_02\\.jpg$").match(cuts[1]).hasMatch())
        << cuts[1].toStdString();
    // The box lies wholly on the picture, so the saved cut-out keeps its full 200x200 size.
    EXPECT_EQ(QImage(snap->ImageBufPath() + cuts[0]).size(), QSize(200, 200));
    // No Pro_ file may remain in the dish's folder once the snap is done.
    EXPECT_EQ(QDir(snap->ImageBufPath()).entryList({"Pro_*"}, QDir::Files).size(), 0);
    EXPECT_EQ(wt::find<QLabel>(snap, "Text_SnapImgCount")->text(), QStringLiteral("  已拍照片 4"));
    ASSERT_TRUE(Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("imagetool_snap_four"))));

    wt::tap(snap, "btn_OK");
    ASSERT_TRUE(wt::waitGone(snap));
    // Confirming sends the whole set on display: two downloaded photos and two cut-outs give 4, at
    // the server as well as in the row.
    EXPECT_EQ(libraryItem("A002").ImgCount, 4);
    EXPECT_EQ(a2->IMP_ImgCount(), 4u);
    EXPECT_EQ(wt::find<QLabel>(a2, "lblImgCount")->text(), QStringLiteral("图片: 4 张"));
}

TEST_F(ImageToolTest, ConfirmWithNoPicturesLeavesTheDishWithoutPhotosAndOff)
{
    open();
    TFrameItemInfo *a1 = rowOf("A001");
    wt::tap(a1, "btn_Snap");
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    // Clearing empties the dialog's set; the server still has its 3 photos until the confirm
    // below. Confirming an empty set removes them and switches the dish off, so the row hides its
    // switch.
    wt::tap(snap, "btn_CleanImg");
    EXPECT_TRUE(snap->ThumbnailFiles().isEmpty());
    wt::tap(snap, "btn_OK");
    ASSERT_TRUE(wt::waitGone(snap));
    EXPECT_EQ(libraryItem("A001").ImgCount, 0);
    EXPECT_FALSE(libraryItem("A001").Active);
    EXPECT_EQ(a1->IMP_ImgCount(), 0u);
    EXPECT_FALSE(wt::find<QWidget>(a1, "btn_SetActive")->isVisible());
}

TEST_F(ImageToolTest, CloseReportsNothingAndTheRowKeepsItsValues)
{
    open();
    TFrameItemInfo *a1 = rowOf("A001");
    wt::tap(a1, "btn_Snap");
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    wt::tap(snap, "btn_Close");
    ASSERT_TRUE(wt::waitGone(snap));
    EXPECT_EQ(a1->IMP_ImgCount(), 3u);
    // Confirming is what sends to this address, so an empty request list shows that closing
    // uploaded nothing.
    EXPECT_TRUE(ai->requestsFor("/dmp/ai/photo_get_frame").empty());
}

// Boxes are centre x, centre y, width, height on the 640x480 live picture.
struct SnapBoxes {
    const char *name;
    QList<FakeAiServer::Box> boxes;
    int cuts; // cut-outs kept
};

class SnapBoxesTest : public ImageToolTest, public ::testing::WithParamInterface<SnapBoxes> {};

// Each case snaps once and compares the files on disk, the thumbnails, the count and the status
// text with the number of cut-outs expected.
TEST_P(SnapBoxesTest, OnlyBoxesOnThePictureBecomeCutOuts)
{
    ai->setFrameBoxes(GetParam().boxes);
    open();
    wt::tap(rowOf("A002"), "btn_Snap");
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_NE(snap, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    const QStringList downloaded = QDir(snap->ImageBufPath()).entryList(QDir::Files);
    ASSERT_EQ(downloaded.size(), 2); // the server's two photos
    ASSERT_TRUE(pumpUntil([&] { return wt::find<QLabel>(snap, "imgSnap")->pixmap().width() > 0; }));

    snap->btn_SnapClick();
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    const int cuts = GetParam().cuts;
    // The picture is sent once in each case, also when no box in the answer can be used.
    ASSERT_EQ(ai->requestsFor("/dmp/ai/taking_pictures_frame").size(), 1u);
    // Sorting by name puts the files in the order of their two-digit ending, so made[k] can be
    // checked against k + 1.
    QStringList made = QDir(snap->ImageBufPath()).entryList(QDir::Files, QDir::Name);
    for (const QString &f : downloaded)
        made.removeOne(f);
    ASSERT_EQ(made.size(), cuts);
    for (int k = 0; k < cuts; ++k)
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Cut_\\d{17}_%1\\.jpg$").arg(k + 1, 2, 10, QLatin1Char('0')))
                .match(made[k])
                .hasMatch())
            << made[k].toStdString();
    EXPECT_TRUE(QDir(snap->ImageBufPath()).entryList({"Pro_*"}, QDir::Files).isEmpty());
    // The two downloaded photos stay, whatever the snap yields: 2 with no cut-out, 3 with one.
    EXPECT_EQ(snap->ThumbnailFiles().size(), 2 + cuts);
    EXPECT_EQ(wt::find<QLabel>(snap, "Text_SnapImgCount")->text(),
              QStringLiteral("  已拍照片 %1").arg(2 + cuts));
    EXPECT_EQ(wt::find<QLabel>(snap, "lblSnapStatus")->text(),
              cuts == 0 ? QStringLiteral("未识别到菜品") : QString());
    EXPECT_EQ(modal<TFamErrorMessage>(), nullptr); // not an error: the staff simply snap again
    EXPECT_TRUE(wt::find<QWidget>(snap, "btn_OK")->isEnabled());
    // Nothing outside the dish's folder was written.
    EXPECT_EQ(QDir(QmrPaths::imageBufferRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"A002"});
}

// A box off the picture or without area is dropped, and numbering starts at 01 for the first one
// kept. The overTheEdge box spans x 580 to 680 and y 420 to 520, so it is partly on the 640x480
// picture and still yields a cut-out.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SnapBoxesTest,
    ::testing::Values(SnapBoxes{"noBox", {}, 0},
                      SnapBoxes{"allOutside", {{2000, 2000, 100, 100}, {-500, 240, 100, 100}}, 0},
                      SnapBoxes{"zeroSized", {{320, 240, 0, 0}}, 0},
                      SnapBoxes{"oneOutsideOneOn", {{2000, 2000, 100, 100}, {160, 160, 200, 200}}, 1},
                      SnapBoxes{"overTheEdge", {{630, 470, 100, 100}}, 1}),
    [](const ::testing::TestParamInfo<SnapBoxes> &i) { return std::string(i.param.name); });

// The answer is a plain function pointer, so the lambdas below must capture nothing; each builds
// its answer when its test runs.
struct BadDownload {
    const char *name;
    ScriptedAnswer (*answer)();
};

class SnapDownloadTest : public ImageToolTest, public ::testing::WithParamInterface<BadDownload> {};

TEST_P(SnapDownloadTest, AnIncompleteDownloadKeepsConfirmOffUntilCleared)
{
    // Must be queued before the tap on btn_Snap, as opening the dialog starts the download.
    ai->enqueue("/dmp/ai/get_single_img_msg", GetParam().answer());
    open();
    wt::tap(rowOf("A001"), "btn_Snap");
    QPointer<TFamAIMenuSnap> snap = modal<TFamAIMenuSnap>();
    ASSERT_TRUE(pumpUntil([&] { return !snap->Busy(); }));
    // Confirming replaces the server's set with the one on display, so confirming after a partial
    // download would lose photos. That is why it stays off until the staff clear the set on
    // purpose.
    EXPECT_TRUE(snap->ConfirmBlocked());
    EXPECT_FALSE(wt::find<QWidget>(snap, "btn_OK")->isEnabled());
    snap->btn_OKClick(); // refused as well when called directly
    EXPECT_TRUE(ai->requestsFor("/dmp/ai/photo_get_frame").empty());
    // Nothing outside the dish's folder was written.
    EXPECT_EQ(QDir(QmrPaths::imageBufferRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"A001"});
    wt::tap(snap, "btn_CleanImg");
    EXPECT_FALSE(snap->ConfirmBlocked());
    EXPECT_TRUE(wt::find<QWidget>(snap, "btn_OK")->isEnabled());
    EXPECT_EQ(libraryItem("A001").ImgCount, 3); // the server's set is untouched
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, SnapDownloadTest,
    ::testing::Values(BadDownload{"serverError",
                                  [] { return ScriptedAnswer::json("{}", 500, "Internal Server Error"); }},
                      BadDownload{"dotDotEntry",
                                  [] {
                                      ScriptedAnswer a;
                                      a.contentType = "application/zip";
                                      // One entry climbs out of the folder and the other is a
                                      // plain name. The archive as a whole counts as incomplete,
                                      // and the test checks that the buffer root holds nothing but
                                      // A001.
                                      a.body = zipfixtures::make({{"../x.jpg", "1"}, {"a.jpg", "2"}});
                                      return a;
                                  }},
                      BadDownload{"tenThousand",
                                  [] {
                                      ScriptedAnswer a;
                                      a.contentType = "application/zip";
                                      a.body = zipfixtures::many(10000);
                                      return a;
                                  }}),
    [](const ::testing::TestParamInfo<BadDownload> &i) { return std::string(i.param.name); });

TEST_F(ImageToolTest, AnUnusableCodeOpensNoFolder)
{
    // A folder in the data root that must still be there after the code with parent steps has been
    // refused.
    QDir().mkpath(root.file("keep"));
    auto *snap = new TFamAIMenuSnap(nullptr, {});
    int reported = 0;
    snap->SetOnClose(snap, [&](int32_t c) { reported = c; });
    snap->ShowModal(form.get());
    // Init reports -1 through the close callback, throws, and lets the dialog go by itself. The
    // callback is set beforehand, and reported starts at 0, so -1 proves that it was called.
    EXPECT_THROW(snap->Init(QStringLiteral("../.."), QStringLiteral("x")), QmrError);
    EXPECT_EQ(reported, -1);
    EXPECT_TRUE(QFileInfo::exists(root.file("keep")));
    EXPECT_TRUE(wt::waitGone(QPointer<TFamAIMenuSnap>(snap)));
}

TEST(SnapGeometryTest, ThumbnailsAndCutOuts)
{
    // A width of 295 holds two columns: index 1 is the second in the top row, and index 2 wraps to
    // the left at x 10, one row down at y 130. A width of 50 still gives one column, never zero.
    EXPECT_EQ(TFamAIMenuSnap::ThumbnailColumns(295), 2);
    EXPECT_EQ(TFamAIMenuSnap::ThumbnailPos(1, 295), QPointF(147.5, 0));
    EXPECT_EQ(TFamAIMenuSnap::ThumbnailPos(2, 295), QPointF(10, 130));
    EXPECT_EQ(TFamAIMenuSnap::ThumbnailColumns(50), 1);
    const QImage picture = livePicture();
    // Here the four numbers are left, top, right and bottom edges, not centre and size. The area
    // of 9.5 by 9.2 is widened to whole pixels and gives 10x10.
    EXPECT_EQ(TFamAIMenuSnap::CutImage(picture, {10.5f, 10, 20, 19.2f}).size(), QSize(10, 10));
    EXPECT_TRUE(TFamAIMenuSnap::CutImage(picture, {700, 500, 800, 600}).isNull()); // outside the picture
    EXPECT_TRUE(TFamAIMenuSnap::CutImage(picture, {10, 10, 10, 40}).isNull());     // no width
}

} // namespace
