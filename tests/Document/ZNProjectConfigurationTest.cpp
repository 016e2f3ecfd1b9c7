/*
 * A project's configuration is kept as a JSON file in a folder derived from the project's name,
 * and these tests cover the folder, the round trip and damaged files. The configuration gets the
 * name from a function passed to it. Setting a value writes the file without a separate save, so a
 * second object with the same name can load it straight away.
 */
#include "Document/ZNProjectConfiguration.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(ZNProjectConfiguration, LivesInAFolderNamedAfterTheProject)
{
    struct Case {
        const char* printName;
        const char* folder;
    };
    // Spaces and slashes turn into underscores, and ".." gets one in front. "a/b" thus stays a
    // single folder, a_b, instead of two levels.
    const Case cases[] = {
        {"Spot 12", "Spot_12"},
        {"Untitled ZN2 Project", "Untitled_ZN2_Project"},
        // Never a way out of the application's folder.
        {"..", "_.."},
        {"a/b", "a_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printName);
        ZNProjectConfiguration config([&] { return QString::fromUtf8(c.printName); });
        const QString root = config.configurationRootPath();
        EXPECT_TRUE(root.endsWith(QStringLiteral("/%1/Configurations").arg(QString::fromUtf8(c.folder))))
            << root.toStdString();
        // A path that cleaning leaves unchanged has no ".." step left in it.
        EXPECT_EQ(QDir::cleanPath(root), root);
    }
}

class ConfigurationFile : public ::testing::Test {
protected:
    // Removes the folder one level above Configurations, which belongs to this project name alone.
    // The process number in the name keeps test runs going on at the same time out of each other's
    // files.
    void TearDown() override { QDir(QFileInfo(config.configurationRootPath()).path()).removeRecursively(); }
    QString name = QStringLiteral("Config Test %1").arg(QCoreApplication::applicationPid());
    ZNProjectConfiguration config{[this] { return name; }};
};

TEST_F(ConfigurationFile, WritesEveryChangeAndReadsItBack)
{
    config.loadProjectConfigurations();
    EXPECT_TRUE(config.projectConfigurations().isEmpty());
    config.setProjectConfiguration(QStringLiteral("C-1"), QStringLiteral("pinned_char_uid"));
    config.setProjectConfiguration(3, QStringLiteral("other"));
    // An invalid QVariant removes the entry: "other" is 3 for a moment and is gone when the file
    // is read back.
    config.setProjectConfiguration(QVariant(), QStringLiteral("other"));

    ZNProjectConfiguration reread([this] { return name; });
    reread.loadProjectConfigurations();
    EXPECT_EQ(reread.projectConfigurations(),
              (QVariantMap{{QStringLiteral("pinned_char_uid"), QStringLiteral("C-1")}}));
    const std::optional<QString> path = config.configurationFilePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->endsWith(QStringLiteral("/Configurations/configurations.json")));
}

TEST_F(ConfigurationFile, AMalformedFileGivesAnEmptyConfiguration)
{
    // The three contents are an object cut off in the middle, valid JSON that is not an object,
    // and bytes that are not UTF-8.
    for (const QByteArray& bytes :
         {QByteArray("{\"pinned_char_uid\": "), QByteArray("[1, 2]"), QByteArray("\xFF\xFE")}) {
        SCOPED_TRACE(bytes.toStdString());
        const std::optional<QString> path = config.configurationFilePath();
        ASSERT_TRUE(path.has_value());
        QFile f(*path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Puts an entry in memory that the load has to drop. Setting it also rewrites the file,
        // which is why the malformed bytes are written once more below.
        config.setProjectConfiguration(1, QStringLiteral("stale"));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        config.loadProjectConfigurations();
        EXPECT_TRUE(config.projectConfigurations().isEmpty());
    }
}

} // namespace
} // namespace zn::test
