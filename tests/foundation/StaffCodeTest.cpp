/*
 * Checks the staff code from storage to entry. StaffCode validates a code, turns it into a salted
 * hash and keeps it through SecretStore, replacing a code found in clear text on the first load.
 * TStaffGate then compares typed codes with such a hash, counts wrong ones and locks entry for a
 * while. The storage tests share a fixture with a temporary data root, while the gate tests need
 * no file and take their time from a clock moved by hand.
 */
#include "foundation/StaffCode.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "foundation/StaffGate.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Members are built in the order they are declared, so the temporary data root is in place before
// the store is created and outlives it.
class StaffCodeTest : public ::testing::Test {
protected:
    testsupport::ScopedDataRoot root;
    SecretStore store;

    QByteArray fileBytes() const { return testsupport::readFile(store.path()); }
    // Puts a file in place without going through StaffCode, readable and writable by its owner
    // only. A failed assertion here ends just this helper, not the test that called it.
    void writeClear(const QByteArray &json)
    {
        testsupport::writeFile(store.path(), json);
        ASSERT_EQ(::chmod(QFile::encodeName(store.path()).constData(), 0600), 0);
    }
};

TEST_F(StaffCodeTest, OnlyFourToTwelveDigitsAreACode)
{
    // The bounds are tried on both sides: 4 and 12 digits pass, 3 and 13 do not. The trailing
    // newline catches a pattern whose end marker also matches before a final line break, and the
    // full-width digits catch a check that accepts any Unicode digit.
    struct Case {
        const char *code;
        bool valid;
    } cases[] = {{"1234", true},     {"0000", true},           {"123456789012", true},
                 {"123", false},     {"1234567890123", false}, {"12a4", false},
                 {" 1234", false},   {"1234\n", false},        {"", false},
                 {"１２３４", false} /* full-width digits */};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StaffCode::isValidCode(QString::fromUtf8(c.code)), c.valid);
    }
}

TEST_F(StaffCodeTest, TheFileHoldsASaltedHashNeverTheCode)
{
    StaffCode::store(store, QStringLiteral("004711"));
    const QByteArray bytes = fileBytes();
    // The search leaves out the leading zeros, so it would also find the code if it had been
    // stored as a number.
    EXPECT_FALSE(bytes.contains("4711"));
    const QString stored = store.staffCode();
    EXPECT_TRUE(StaffCode::isHashed(stored)) << stored.toStdString();
    EXPECT_TRUE(StaffCode::matches(stored, QStringLiteral("004711")));
    // Digit strings, not numbers: the leading zeros count.
    EXPECT_FALSE(StaffCode::matches(stored, QStringLiteral("4711")));
    EXPECT_FALSE(StaffCode::matches(stored, QStringLiteral("0047110")));
    // The same code stored twice gives two different hashes (fresh salt).
    EXPECT_NE(StaffCode::hashed(QStringLiteral("004711")), StaffCode::hashed(QStringLiteral("004711")));
}

TEST_F(StaffCodeTest, AnInvalidCodeIsRefusedAndTheOldOneKept)
{
    StaffCode::store(store, QStringLiteral("2468"));
    const QByteArray before = fileBytes();
    for (const char *bad : {"123", "12ab", "1234567890123"}) {
        SCOPED_TRACE(bad);
        try {
            StaffCode::store(store, QString::fromLatin1(bad));
            ADD_FAILURE() << "no error";
        } catch (const QmrError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("员工密码必须是4到12位数字"));
        }
        // Each hash gets a fresh salt, so even storing the old code again would change the bytes.
        // Equal bytes mean that nothing was written.
        EXPECT_EQ(fileBytes(), before);
    }
}

TEST_F(StaffCodeTest, ACodeStoredInClearIsHashedWhenFirstRead)
{
    writeClear(R"({"CardKey":"A1B2C3D4E5F6","StaffCode":"0815"})");
    // Load returns the hash, not the clear text, and has already written it back by the time it
    // returns.
    const QString loaded = StaffCode::load(store);
    EXPECT_TRUE(StaffCode::matches(loaded, QStringLiteral("0815")));
    const QByteArray after = fileBytes();
    EXPECT_FALSE(after.contains("0815")) << after.toStdString();
    EXPECT_EQ(store.staffCode(), loaded);
    EXPECT_EQ(store.cardKey(), QStringLiteral("A1B2C3D4E5F6")); // the other member is kept
    // A hash already there is left as it is.
    EXPECT_EQ(StaffCode::load(store), loaded);
    // Hashing again would bring a new salt and so different bytes; a second load must leave the
    // file alone.
    EXPECT_EQ(fileBytes(), after);
}

TEST_F(StaffCodeTest, NoCodeLoadsEmptyWithoutWriting)
{
    EXPECT_EQ(StaffCode::load(store), QString());
    EXPECT_FALSE(QFile::exists(store.path()));
}

TEST_F(StaffCodeTest, MalformedHashesMatchNothing)
{
    const QString good = StaffCode::hashed(QStringLiteral("1234"));
    QString shortSalt = good;
    // The prefix "sha256$" takes positions 0 to 6, so this removes the first two characters of the
    // salt. The other variants change the algorithm name or add one character at the end. A bare
    // clear code does not match either, not even itself.
    shortSalt.remove(7, 2);
    for (const QString &s :
         {QString(), QStringLiteral("1234"), QStringLiteral("sha256$$"), shortSalt,
          QString(good).replace(0, 6, QStringLiteral("sha512")), good + QLatin1Char('0')}) {
        SCOPED_TRACE(s.toStdString());
        EXPECT_FALSE(StaffCode::isHashed(s));
        EXPECT_FALSE(StaffCode::matches(s, QStringLiteral("1234")));
    }
}

// The gate runs on a clock the test moves by hand: no waiting.
struct ManualClock {
    qint64 now = 1000000;
    // The function reads the clock through its pointer at each call, so the clock must outlive the
    // gate. The tests declare it first for that reason.
    TStaffGate::TClock fn()
    {
        return [this] { return now; };
    }
};

TEST(StaffGateTest, FiveWrongCodesLockEntryForSixtySeconds)
{
    ManualClock clock;
    TStaffGate gate(StaffCode::hashed(QStringLiteral("2580")), clock.fn());
    using R = TStaffGate::TResult;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gate.Check(QStringLiteral("1111")), R::Wrong) << i;
    EXPECT_FALSE(gate.LockedNow());
    // The fifth wrong code is itself answered with Locked, not with Wrong followed by a lock on
    // the next try.
    EXPECT_EQ(gate.Check(QStringLiteral("1111")), R::Locked);
    EXPECT_TRUE(gate.LockedNow());
    EXPECT_EQ(gate.LockRemainingMs(), TStaffGate::LockMs);
    // Even the right code is refused while locked.
    clock.now += TStaffGate::LockMs - 1;
    // One millisecond before the end the gate is still shut. The refused attempt does not prolong
    // the lock, as 1 ms remains afterwards, and at exactly LockMs it opens.
    EXPECT_EQ(gate.Check(QStringLiteral("2580")), R::Locked);
    EXPECT_EQ(gate.LockRemainingMs(), 1);
    clock.now += 1;
    EXPECT_FALSE(gate.LockedNow());
    EXPECT_EQ(gate.Check(QStringLiteral("2580")), R::Accepted);
}

TEST(StaffGateTest, ARightCodeResetsTheCountAndAnExpiredLockStartsAfresh)
{
    ManualClock clock;
    TStaffGate gate(StaffCode::hashed(QStringLiteral("2580")), clock.fn());
    using R = TStaffGate::TResult;
    for (int i = 0; i < 4; ++i)
        gate.Check(QStringLiteral("0000"));
    EXPECT_EQ(gate.Check(QStringLiteral("2580")), R::Accepted);
    // Without the reset, the first of these would be the fifth wrong code and would lock. With it,
    // four more are merely wrong and only the next one locks.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gate.Check(QStringLiteral("0000")), R::Wrong) << i;
    EXPECT_EQ(gate.Check(QStringLiteral("0000")), R::Locked);
    clock.now += TStaffGate::LockMs;
    // After the lock, one wrong code does not lock again at once.
    EXPECT_EQ(gate.Check(QStringLiteral("0000")), R::Wrong);
    EXPECT_FALSE(gate.LockedNow());
}

TEST(StaffGateTest, WithoutAStoredCodeNothingIsAccepted)
{
    ManualClock clock;
    TStaffGate gate(QString(), clock.fn());
    EXPECT_FALSE(gate.Configured());
    // The empty entry equals the empty stored value, yet it is not accepted.
    for (const char *c : {"", "0", "1234"})
        EXPECT_EQ(gate.Check(QString::fromLatin1(c)), TStaffGate::TResult::NotConfigured) << c;
    EXPECT_FALSE(gate.LockedNow());
}

} // namespace
