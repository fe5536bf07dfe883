// qmrctl secret set-staff-code, run as the real program on a data root.
#include "foundation/StaffCode.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/SecretStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ProgramRun;

// Sets the staff code through the real program and then opens the secret file with the program's
// own SecretStore class to see what was kept. The code goes in as an argument or, after a dash, on
// standard input. Matching is done against the stored hash, because the digits themselves must not
// appear in the file or the output.
class QmrctlStaffCode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    ProgramRun set(const QString &arg, const QByteArray &input = {})
    {
        return testsupport::runQmrctl(
            home.path(), {QStringLiteral("secret"), QStringLiteral("set-staff-code"), arg}, input);
    }
    // Built anew on each call, so no object made before a run is used to judge what that run
    // wrote.
    SecretStore store() const
    {
        return SecretStore(QDir(home.path()).filePath(QStringLiteral("QMR.Secret")));
    }
    QTemporaryDir home;
};

TEST_F(QmrctlStaffCode, StoresOnlyTheHashAndNeverPrintsTheCode)
{
    const ProgramRun r = set(QStringLiteral("007531"));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Searching for 7531 also catches the code printed with its leading zeros lost.
    EXPECT_FALSE(r.out.contains("7531")) << r.out.constData();
    EXPECT_FALSE(r.err.contains("7531")) << r.err.constData();
    const QByteArray file = testsupport::readFile(store().path());
    EXPECT_FALSE(file.contains("7531")) << file.constData();
    EXPECT_TRUE(StaffCode::matches(store().staffCode(), QStringLiteral("007531")));
    // Leading zeros count: the code is text, not a number.
    EXPECT_FALSE(StaffCode::matches(store().staffCode(), QStringLiteral("7531")));
}

TEST_F(QmrctlStaffCode, ADashReadsTheCodeFromStandardInput)
{
    // The newline that ends the input is not part of the code.
    const ProgramRun r = set(QStringLiteral("-"), "86420\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(StaffCode::matches(store().staffCode(), QStringLiteral("86420")));
}

TEST_F(QmrctlStaffCode, AnythingButFourToTwelveDigitsIsRefusedAndNothingWritten)
{
    // A good code is stored first, so a refused one can be seen to leave it in place.
    ASSERT_EQ(set(QStringLiteral("1357")).exitCode, 0);
    const QByteArray before = testsupport::readFile(store().path());
    // 3 and 13 digits lie just outside the range of 4 to 12. -1234 must be refused as a code, not
    // taken for the dash that means standard input.
    for (const char *bad : {"123", "1234567890123", "12a4", "-1234"}) {
        SCOPED_TRACE(bad);
        const ProgramRun r = set(QString::fromLatin1(bad));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("员工密码必须是4到12位数字")))
            << r.err.constData();
        EXPECT_EQ(testsupport::readFile(store().path()), before);
    }
}

} // namespace
