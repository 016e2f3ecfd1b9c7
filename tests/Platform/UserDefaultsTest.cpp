/*
 * Checks the settings store against a file in a temporary folder: user values lie over registered
 * ones, written values come back after reopening with their types, typed reads convert, and
 * changes are announced by key. Each fixture test has its own folder, so no value passes from one
 * to another. The last test looks at the shared store instead, and only at where its file lies.
 */
#include "Platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("defaults.conf"); }
};

} // namespace

TEST_F(UserDefaultsTest, UserValueOverridesRegisteredAndRemovalRestoresIt)
{
    UserDefaults d(path());
    d.registerDefaults({{"zn_rate", 25}, {"zn_name", "factory"}});
    EXPECT_EQ(d.integerForKey("zn_rate"), 25);
    EXPECT_FALSE(d.hasUserValue("zn_rate"));
    d.setInteger("zn_rate", 30);
    EXPECT_EQ(d.integerForKey("zn_rate"), 30);
    d.removeObject("zn_rate");
    EXPECT_EQ(d.integerForKey("zn_rate"), 25);
    EXPECT_FALSE(d.objectForKey("zn_missing").isValid());
}

TEST_F(UserDefaultsTest, WritesSurviveReopeningButRegistrationDoesNot)
{
    {
        // The first store lives in its own block, so it is synced and destroyed before the second
        // one opens the same path.
        UserDefaults d(path());
        d.registerDefaults({{"factory", true}});
        d.setBool("flag", true);
        d.setDouble("ratio", 45.3);
        d.setString("name", "Zoë");
        // A list of one has to come back as a list, not as a bare string.
        d.setObject("one", QStringList{"only"});
        d.setObject("list", QStringList{"a", "b"});
        d.setObject("dict", QVariantMap{{"x", 1}, {"y", QVariantMap{{"z", "deep"}}}});
        // The length is given because the data begins with a zero byte, where a C string would
        // end.
        d.setObject("data", QByteArray("\x00\x01\xff", 3));
        d.sync();
    }
    UserDefaults d(path());
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 45.3);
    EXPECT_EQ(d.stringForKey("name"), QString("Zoë"));
    EXPECT_EQ(d.stringListForKey("one"), QStringList{"only"});
    EXPECT_EQ(d.stringListForKey("list"), (QStringList{"a", "b"}));
    EXPECT_EQ(d.dictionaryForKey("dict").value("y").toMap().value("z").toString(), QString("deep"));
    EXPECT_EQ(d.dataForKey("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(d.objectForKey("factory").isValid());
}

TEST_F(UserDefaultsTest, TypedReadsConvertLikeUsersExpect)
{
    UserDefaults d(path());
    d.registerDefaults({{"s", "12"}, {"d", 2.9}, {"b", "YES"}, {"z", "0"}});
    EXPECT_EQ(d.integerForKey("s"), 12);
    EXPECT_EQ(d.integerForKey("d"), 2); // truncates like a C cast
    EXPECT_TRUE(d.boolForKey("b"));
    EXPECT_FALSE(d.boolForKey("z"));
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_TRUE(d.dataForKey("s").isEmpty());
}

TEST_F(UserDefaultsTest, AnnouncesEachChangedKey)
{
    UserDefaults d(path());
    QSignalSpy spy(&d, &UserDefaults::valueChanged);
    d.setBool("a", true);
    d.removeObject("a");
    d.removeObject("never-set"); // nothing changed, nothing said
    d.registerDefaults({{"b", 1}});
    // Setting and removing "a" and registering "b" make three signals; removing a key that was
    // never set adds none.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toString(), QString("a"));
    EXPECT_EQ(spy[1][0].toString(), QString("a"));
    EXPECT_EQ(spy[2][0].toString(), QString("b"));
}

TEST(UserDefaultsStandard, TestModeWritesOutsideTheUsersConfig)
{
    const QString file = UserDefaults::standard().filePath();
    EXPECT_FALSE(file.contains("/.config/oltodigital")) << file.toStdString();
}
