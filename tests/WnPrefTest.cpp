// The preference store: two roots, the machine-wide one read first, writes to both.
#include <gtest/gtest.h>

#include "PrefSandbox.h"
#include "WnAtom/WnPref.h"

namespace {

// Each test gets a fresh sandbox and a store on the program's key path. The sandbox is declared
// first, so it is built before prefs and destroyed after it.
class WnPrefTest : public ::testing::Test {
protected:
    PrefSandbox sandbox;
    WnPref prefs{VarivezKeyPath()};
};

TEST_F(WnPrefTest, KeyPathNamesVevezuVarivezAndVersion)
{
    EXPECT_EQ(VarivezKeyPath(), "Software\\Vevezu\\Varivez\\1.x");
}

TEST_F(WnPrefTest, FreshStoreReadsNothingAndKeepsTheDefault)
{
    // The 77 is a sentinel. A failed read must leave the out-parameter untouched, and ReadNumberOr
    // must hand back its fallback of 5 for every one of these names.
    for (const char* name : {"BACKUP", "OBACK", "LOG", "LOGALL", "ALLOWCROP", "BYTESSAVED", "FILESPROCESSED"}) {
        std::uint32_t value = 77;
        EXPECT_FALSE(prefs.ReadNumber(name, value)) << name;
        EXPECT_EQ(value, 77u) << name;
        EXPECT_EQ(prefs.ReadNumberOr(name, 5), 5u) << name;
    }
}

TEST_F(WnPrefTest, WriteGoesToBothRootsUnderTheProgramsKey)
{
    // 4294967295 is the largest uint32_t. It must come back unchanged and be stored as the decimal
    // text "4294967295" in each root.
    ASSERT_TRUE(prefs.WriteNumber("BYTESSAVED", 4294967295u));
    EXPECT_EQ(PrefSandbox::Stored(QSettings::SystemScope, "BYTESSAVED"), "4294967295");
    EXPECT_EQ(PrefSandbox::Stored(QSettings::UserScope, "BYTESSAVED"), "4294967295");
    std::uint32_t value = 0;
    EXPECT_TRUE(prefs.ReadNumber("BYTESSAVED", value));
    EXPECT_EQ(value, 4294967295u);
}

TEST_F(WnPrefTest, SeveralValuesAtOnceGoToBothRootsAndFailOnlyWhenNeitherTakesThem)
{
    ASSERT_TRUE(prefs.WriteNumbers({{"BYTESSAVED", 7}, {"FILESPROCESSED", 3}}));
    for (QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope}) {
        EXPECT_EQ(PrefSandbox::Stored(scope, "BYTESSAVED"), "7");
        EXPECT_EQ(PrefSandbox::Stored(scope, "FILESPROCESSED"), "3");
    }
    // With the machine root blocked, the batch still succeeds because the user root takes it. Only
    // after both are blocked does it fail.
    sandbox.BlockScope(QSettings::SystemScope);
    EXPECT_TRUE(prefs.WriteNumbers({{"BYTESSAVED", 8}, {"FILESPROCESSED", 4}}));
    EXPECT_EQ(PrefSandbox::Stored(QSettings::UserScope, "FILESPROCESSED"), "4");
    sandbox.BlockScope(QSettings::UserScope);
    EXPECT_FALSE(prefs.WriteNumbers({{"BYTESSAVED", 9}, {"FILESPROCESSED", 5}}));
}

TEST_F(WnPrefTest, MachineRootHidesTheUserRoot)
{
    // The roots disagree here. The machine root is read first, so its 0 wins over the user's 1.
    // The fallback of 9 shows that a value was found.
    PrefSandbox::Store(QSettings::SystemScope, "LOG", "0");
    PrefSandbox::Store(QSettings::UserScope, "LOG", "1");
    EXPECT_EQ(prefs.ReadNumberOr("LOG", 9), 0u);
}

TEST_F(WnPrefTest, UserRootAnswersWhenTheMachineRootLacksTheValue)
{
    // The machine root holds only LOG, so the lookup for OBACK falls through to the user root.
    PrefSandbox::Store(QSettings::SystemScope, "LOG", "1");
    PrefSandbox::Store(QSettings::UserScope, "OBACK", "1");
    EXPECT_EQ(prefs.ReadNumberOr("OBACK", 0), 1u);
}

TEST_F(WnPrefTest, UnwritableMachineRootStillLetsTheUserRootTakeTheValue)
{
    sandbox.BlockScope(QSettings::SystemScope);
    EXPECT_TRUE(prefs.WriteNumber("FILESPROCESSED", 12));
    EXPECT_EQ(prefs.ReadNumberOr("FILESPROCESSED", 0), 12u);
}

TEST_F(WnPrefTest, WriteFailsWhenNeitherRootCanBeWritten)
{
    sandbox.BlockScope(QSettings::SystemScope);
    sandbox.BlockScope(QSettings::UserScope);
    EXPECT_FALSE(prefs.WriteNumber("FILESPROCESSED", 12));
    // The write failed in both roots, so the read gives back the fallback of 3.
    EXPECT_EQ(prefs.ReadNumberOr("FILESPROCESSED", 3), 3u);
}

TEST_F(WnPrefTest, OnlyUnsigned32BitNumbersAreReadable)
{
    // Each case pairs stored text with whether it reads. 4294967296 is one past the uint32_t
    // maximum. Negatives, letters, empty text and decimals are rejected, and then the value stays
    // 42.
    const struct {
        const char* stored;
        bool readable;
        std::uint32_t value;
    } cases[] = {
        {"0", true, 0}, {"4294967295", true, 4294967295u}, {"4294967296", false, 0},
        {"-1", false, 0}, {"abc", false, 0},             {"", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        // The value is stored only in the user root, so each read must fall through the machine
        // root to reach it.
        PrefSandbox::Store(QSettings::UserScope, "ALLOWCROP", c.stored);
        std::uint32_t value = 42;
        EXPECT_EQ(prefs.ReadNumber("ALLOWCROP", value), c.readable) << c.stored;
        EXPECT_EQ(value, c.readable ? c.value : 42u) << c.stored;
    }
}

TEST_F(WnPrefTest, OpenKeyRefusesASecondOpenAndKeepsTheFirst)
{
    // Only one key is held at a time. A second open fails rather than replacing the first.
    ASSERT_TRUE(prefs.OpenKey(WnPref::rootCurrentUser));
    EXPECT_FALSE(prefs.OpenKey(WnPref::rootLocalMachine));
    // While a key is held open, reads cannot open theirs: the held key is untouched by them.
    std::uint32_t value = 0;
    EXPECT_FALSE(prefs.ReadNumber("LOG", value));
    // CloseKey is called twice, so closing with no key open must be harmless. A fresh open still
    // succeeds afterwards.
    prefs.CloseKey();
    prefs.CloseKey();
    EXPECT_TRUE(prefs.OpenKey(WnPref::rootLocalMachine));
    prefs.CloseKey();
}

TEST_F(WnPrefTest, MalformedKeyPathOpensNothing)
{
    // A path with only two parts is refused, and writes fail too because no root can be opened.
    WnPref bad("Software\\OnlyOne");
    EXPECT_FALSE(bad.OpenKey(WnPref::rootCurrentUser));
    EXPECT_FALSE(bad.WriteNumber("LOG", 1));
}

} // namespace
