#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/FixtureProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>

namespace zn::test {
namespace {

// Projects written by earlier builds, a folder for each build that changed a file format
// (tests/fixtures/Document/EarlierBuilds/<version>/): the fixture project in each store format and
// exported as project data, and beside each the dump of the project it must read back to. Round
// trips cannot see a change made to the writer and the reader together; these files can. A later
// format change adds a folder and never rewrites one. To add today's, run DocumentTests with
// ZN_WRITE_EARLIER_BUILD=tests/fixtures/Document/EarlierBuilds/<version> (an absolute path) and
// --gtest_filter='EarlierBuilds.*:ProjectImport.FilesOfEarlierBuilds*'.
const char* const kWriteVariable = "ZN_WRITE_EARLIER_BUILD";

struct StoreFile {
    const char* name;
    StoreFormat format;
};
constexpr StoreFile kStoreFiles[] = {
    {"project.znproj", StoreFormat::SQLite},
    {"project.znprojb", StoreFormat::Binary},
    {"project.xml", StoreFormat::XML},
};

QStringList earlierBuilds()
{
    const QDir root(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/EarlierBuilds"));
    QStringList folders;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders.append(root.filePath(name));
    return folders;
}

std::string readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

bool writeText(const QString& path, const std::string& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

TEST(EarlierBuilds, StoresOfEveryEarlierBuildOpenToTheProjectTheyHeld)
{
    if (const QString target = qEnvironmentVariable(kWriteVariable); !target.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(target));
        ObjectContext context(ZNProjectModel::sharedModel());
        buildFixtureProject(context);
        for (const StoreFile& file : kStoreFiles) {
            const QString path = QDir(target).filePath(QString::fromLatin1(file.name));
            ZNError error;
            ASSERT_TRUE(context.writeCopy(path, file.format, &error)) << error.message.toStdString();
            auto reopened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &error);
            ASSERT_NE(reopened, nullptr) << error.message.toStdString();
            ASSERT_TRUE(writeText(path + QStringLiteral(".dump"), dumpGraph(*reopened)));
        }
    }

    const QStringList builds = earlierBuilds();
    ASSERT_FALSE(builds.isEmpty());
    for (const QString& build : builds) {
        for (const StoreFile& file : kStoreFiles) {
            const QString path = QDir(build).filePath(QString::fromLatin1(file.name));
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(QFileInfo::exists(path));
            EXPECT_EQ(ObjectContext::sniffFormat(path), file.format);
            ZNError error;
            auto context = ObjectContext::open(path, ZNProjectModel::sharedModel(), &error);
            ASSERT_NE(context, nullptr) << error.message.toStdString();
            EXPECT_EQ(dumpGraph(*context), readText(path + QStringLiteral(".dump")));
        }
    }
}

} // namespace
} // namespace zn::test
