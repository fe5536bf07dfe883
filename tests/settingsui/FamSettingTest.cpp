#include "settingsui/FamSetting.h"
#include "../ui/WidgetTest.h"
#include "FakeCateringServer.h"
#include "TestSupport.h"
#include "catering/CYRequest.h"
#include "catering/Catering.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamReferrer.h"
#include "foundation/FileLog.h"
#include "foundation/OffUi.h"
#include "foundation/Paths.h"
#include "foundation/Setting.h"
#include "ui/MainForm.h"
#include "ui/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <sys/stat.h>

namespace {

constexpr int Deadline = 20000;

class SettingDialogTest : public ::testing::Test {
protected:
    testsupport::ScopedDataRoot root;
    wt::Form form{QSize(900, 700)};
    QPointer<TFamSetting> dialog;
    int closes = 0;
    bool pluginEnabled = false;
    QString chosenReferrer;

    void SetUp() override
    {
        TSetting s;
        s.Init();
        s.CYServer = QStringLiteral("127.0.0.1:8081");
        s.AIServer = QStringLiteral("127.0.0.1:8082");
        s.DeviceID = QStringLiteral("D01");
        s.AutoClose_SuccessPay = 0;
        s.DefaultReferrer = QStringLiteral("E7");
        s.SaveToFile(QmrPaths::settingsFile());
        Settings::Initialize(QmrPaths::settingsFile());
    }
    void TearDown() override
    {
        delete dialog.data();
        testsupport::pumpUntil([] { return OffUi::pending() == 0; }, Deadline);
    }
    void Open(const TCameraSettings &cams = {{1920, 1080, 30}, {1280, 720, 25}}, int index = 1)
    {
        TFamSetting::TDeps d;
        d.MemberPluginEnabled = [this] { return pluginEnabled; };
        d.FindReferrer = [](const QString &id) {
            TReferrer r;
            if (id == QLatin1String("E7")) {
                r.ID = id;
                r.Name = QStringLiteral("王芳");
                r.Mobile = QStringLiteral("13800000007");
            }
            return r;
        };
        d.ChooseReferrer = [this](QWidget *, const QString &, std::function<void(const TReferrer &)> done) {
            TReferrer r; // closed with no one chosen
            done(r);
        };
        dialog = new TFamSetting(nullptr, d);
        dialog->SetOnClose(dialog, [this] { ++closes; });
        dialog->ShowModal(form.get());
        dialog->Init(cams, index);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialog->Asking(); }, Deadline));
    }
    template <class T> T *c(const char *name) { return wt::find<T>(dialog, QString::fromLatin1(name)); }
    QString errorBox()
    {
        for (TFamModal *m : ModalsOf(form.get()))
            if (auto *e = qobject_cast<TFamErrorMessage *>(m))
                return e->Message();
        return QString();
    }
    TSetting saved() const
    {
        TSetting s;
        s.ReadFile(QmrPaths::settingsFile());
        return s;
    }
};

TEST_F(SettingDialogTest, TheControlsShowTheSettingsAndClosingSavesThem)
{
    Open();
    EXPECT_EQ(c<QLineEdit>("edtCY")->text(), QStringLiteral("127.0.0.1:8081"));
    EXPECT_EQ(c<QPushButton>("btnReferrer")->text(), QStringLiteral("王芳 13800000007"));
    EXPECT_FALSE(c<QCheckBox>("ckbCloseSuccessPay")->isChecked());
    EXPECT_EQ(c<QSpinBox>("nbbCloseSuccessPay")->value(), 3); // 0 shows as the box's least
    EXPECT_FALSE(c<QSpinBox>("nbbCloseSuccessPay")->isEnabled());
    EXPECT_FALSE(c<QWidget>("ckbTimely")->isVisible());
    EXPECT_TRUE(c<QWidget>("ckbDiscount")->isVisible());
    EXPECT_EQ(c<QComboBox>("cmbCameraSettings")->currentIndex(), 1);
    Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("settings_dialog")));

    c<QLineEdit>("edtAI")->setText(QStringLiteral("10.0.0.5:9000"));
    c<QLineEdit>("edtDevice")->setText(QStringLiteral("  D02 "));
    c<QCheckBox>("ckbCloseSuccessPay")->setChecked(true);
    EXPECT_TRUE(c<QSpinBox>("nbbCloseSuccessPay")->isEnabled());
    c<QSpinBox>("nbbCloseSuccessPay")->setValue(45);
    dialog->btnCloseClick();
    EXPECT_EQ(closes, 1);
    const TSetting s = saved();
    EXPECT_EQ(s.AIServer, QStringLiteral("10.0.0.5:9000"));
    EXPECT_EQ(s.DeviceID, QStringLiteral("D02"));
    EXPECT_EQ(s.AutoClose_SuccessPay, 45u);
    EXPECT_EQ(s.CameraWidth, 1280);
    EXPECT_EQ(s.CameraHeight, 720);
    EXPECT_DOUBLE_EQ(s.CameraFrameRate, 25);
    EXPECT_TRUE(wt::waitGone(dialog));
}

TEST_F(SettingDialogTest, DependentSwitchesFollowTheirBoxes)
{
    Open();
    const struct {
        const char *box;
        QStringList dependants;
    } cases[] = {{"ckbAllowEC", {"ckbECNotify"}},
                 {"ckbAllowEdit", {"ckbEditNotify", "ckbCash"}},
                 {"ckbCloseSuccessPay", {"nbbCloseSuccessPay", "labCloseSuccessPay"}}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.box);
        for (bool on : {true, false}) {
            c<QCheckBox>(k.box)->setChecked(on);
            for (const QString &d : k.dependants)
                EXPECT_EQ(wt::find<QWidget>(dialog, d)->isEnabled(), on) << d.toStdString();
        }
    }
}

TEST_F(SettingDialogTest, ABadServerAddressKeepsTheDialogAndSavesNothing)
{
    Open();
    const QByteArray before = testsupport::readFile(QmrPaths::settingsFile());
    for (const char *bad : {"http://10.0.0.1", "10.0.0.1:99999", "", "a b:80"}) {
        SCOPED_TRACE(bad);
        c<QLineEdit>("edtCY")->setText(QString::fromLatin1(bad));
        dialog->btnCloseClick();
        EXPECT_FALSE(errorBox().isEmpty());
        EXPECT_FALSE(dialog->Released());
        EXPECT_EQ(closes, 0);
        EXPECT_EQ(testsupport::readFile(QmrPaths::settingsFile()), before);
        for (TFamModal *m : ModalsOf(form.get()))
            if (qobject_cast<TFamErrorMessage *>(m))
                delete m;
    }
}

TEST_F(SettingDialogTest, AFailedSaveIsShownAndTheDialogStays)
{
    Open();
    // A folder where the file's temporary twin must go cannot be written.
    const QString dir = QFileInfo(QmrPaths::settingsFile()).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        // root writes anyway: stand the file's place in with a directory.
        QFile::remove(QmrPaths::settingsFile());
        ASSERT_TRUE(QDir().mkpath(QmrPaths::settingsFile() + QStringLiteral("/x")));
    }
    dialog->btnCloseClick();
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    EXPECT_TRUE(errorBox().startsWith(QStringLiteral("保存配置文件失败"))) << errorBox().toStdString();
    EXPECT_FALSE(dialog->Released());
    EXPECT_EQ(closes, 0);
}

TEST_F(SettingDialogTest, TheMemberPluginHidesTheDiscountAndNoCamerasHideTheirRow)
{
    pluginEnabled = true;
    Open({}, 0);
    EXPECT_FALSE(c<QWidget>("ckbDiscount")->isVisible());
    EXPECT_FALSE(c<QWidget>("layCamera")->isVisible());
    dialog->btnCloseClick();
    EXPECT_EQ(saved().CameraWidth, TSetting().CameraWidth);
}

TEST_F(SettingDialogTest, ClosingTheReferrerChoiceWithNoOneEmptiesTheReferrer)
{
    Open();
    wt::tap(c<QPushButton>("btnReferrer"));
    EXPECT_EQ(Settings::Current().DefaultReferrer, QString());
    EXPECT_EQ(c<QPushButton>("btnReferrer")->text(), QStringLiteral(" "));
}

// The dialog with its own referrer choice against the fake catering server's
// three employees (E001 to E003): the choice lies over the
// main window, starts on the referrer of the settings and hands back the one
// chosen, which the settings take at once and save on "关闭".
class SettingReferrerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        server.start();
        TSetting s;
        s.Init();
        s.CYServer = server.hostPort();
        s.AIServer = QStringLiteral("127.0.0.1:8082");
        s.DeviceID = QStringLiteral("D01");
        s.SaveToFile(QmrPaths::settingsFile());
        Settings::Initialize(QmrPaths::settingsFile());
        CYResetProcessCaches();
        CYInitialize();
        MainForm::Set(form.get());
    }
    void TearDown() override
    {
        delete dialog.data();
        testsupport::pumpUntil([] { return OffUi::pending() == 0; }, Deadline);
        MainForm::Set(nullptr);
        CYFinalize();
        CYResetProcessCaches();
    }
    TFamReferrer *referrerDialog()
    {
        for (TFamModal *m : ModalsOf(form.get()))
            if (auto *r = qobject_cast<TFamReferrer *>(m); r && !r->Released())
                return r;
        return nullptr;
    }

    testsupport::ScopedDataRoot root;
    FakeCateringServer server;
    wt::Form form{QSize(1024, 768)};
    QPointer<TFamSetting> dialog;
};

TEST_F(SettingReferrerTest, TheChoiceOpensOverTheWindowAndTheChosenOneIsKept)
{
    struct Case {
        const char *start;
        int checked; // the item checked on opening; -1: none
        int click;   // the item tapped; -1: none
        const char *id;
        const char *text;
    } cases[] = {
        {"E002", 1, 0, "E001", "张敏 13800000001"},
        {"E002", 1, -1, "E002", "王磊 13800000002"},
        {"E001", 0, 2, "E003", "刘芳 "},
        {"", -1, -1, "", " "},
        {"GONE", -1, 1, "E002", "王磊 13800000002"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        Settings::Update([&](TSetting &s) { s.DefaultReferrer = QString::fromLatin1(c.start); }, false);
        dialog = new TFamSetting();
        dialog->ShowModal(form.get());
        dialog->Init({}, -1);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialog->Asking(); }, Deadline));
        auto *button = wt::find<QPushButton>(dialog, QStringLiteral("btnReferrer"));
        wt::tap(button);

        QPointer<TFamReferrer> choice = referrerDialog();
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->parentWidget(), form.get());
        EXPECT_EQ(ModalsOf(form.get()).last(), choice.data()); // above the settings
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !choice->Loading(); }, Deadline));
        const QList<QRadioButton *> items = choice->Items();
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->isChecked(), i == c.checked) << i;
        if (c.start == QLatin1String("E002"))
            Screenshot::SavePng(form.get(), wt::shotPath(QStringLiteral("settings_referrer_choice")));
        if (c.click >= 0)
            items[c.click]->click();
        wt::tap(choice, QStringLiteral("btnClose"));
        EXPECT_TRUE(wt::waitGone(choice));

        EXPECT_EQ(Settings::Current().DefaultReferrer, QString::fromLatin1(c.id));
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        dialog->btnCloseClick();
        EXPECT_TRUE(wt::waitGone(dialog));
        TSetting saved;
        saved.ReadFile(QmrPaths::settingsFile());
        EXPECT_EQ(saved.DefaultReferrer, QString::fromLatin1(c.id));
    }
}

// The choice still open when the settings go (the window closing) goes with
// them, and its late answer touches nothing.
TEST_F(SettingReferrerTest, TheChoiceGoesWithTheSettingsDialog)
{
    Settings::Update([](TSetting &s) { s.DefaultReferrer = QStringLiteral("E002"); }, false);
    dialog = new TFamSetting();
    dialog->ShowModal(form.get());
    dialog->Init({}, -1);
    wt::tap(wt::find<QPushButton>(dialog, QStringLiteral("btnReferrer")));
    QPointer<TFamReferrer> choice = referrerDialog();
    ASSERT_NE(choice, nullptr);
    delete dialog.data();
    EXPECT_TRUE(wt::waitGone(choice));
    EXPECT_EQ(Settings::Current().DefaultReferrer, QStringLiteral("E002"));
}

} // namespace
