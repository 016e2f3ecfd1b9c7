#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/Python.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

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

// Builds before the exact rates kept a frame's time as n / 23.976f, 1e-6 off n x 1001/24000: such a
// project opens with every line, scene and marker on the label it showed, and the start is the
// exact time of its label. Saved again, it keeps them.
TEST(EarlierBuilds, AProjectTimedAtAFloatRateOpensWithEveryTimeOnItsLabel)
{
    struct Case {
        float rate;
        bool drop;
        std::int64_t start, lineIn, lineOut, marker; // frames
        QStringList labels; // start, scene, line in and out, marker
    };
    const Case cases[] = {
        {23.976f,
         false,
         864000,
         878423,
         929580,
         929532,
         {"10:00:00:00", "10:00:00:00", "10:10:00:23", "10:45:32:12", "10:45:30:12"}},
        {29.97f,
         true,
         2481516,
         2499521,
         2563406,
         2563346,
         {"23;00;00;00", "23;00;00;00", "23;10;00;23", "23;45;32;12", "23;45;30;12"}},
        // A whole rate had exact times already.
        {25.0f,
         false,
         900000,
         915023,
         968312,
         968300,
         {"10:00:00:00", "10:00:00:00", "10:10:00:23", "10:45:32:12", "10:45:32:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.front().toStdString());
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        const QString path = dir.filePath(QStringLiteral("Reel 1.znproj"));
        const auto floatTime = [&](std::int64_t frame) { return double(frame) / double(c.rate); };
        {
            ObjectContext context(ZNProjectModel::sharedModel());
            auto* project = context.insert<ZNProject>();
            project->setMasterFrameRate(c.rate);
            project->setMasterDropFrames(c.drop);
            project->setMasterStartOffsetTime(floatTime(c.start));
            auto* scene = context.insert<ZNScene>();
            scene->setProject(project);
            scene->setStart(floatTime(c.start));
            auto* line = context.insert<ZNFilmedLine>();
            line->setParent(scene);
            line->setProject(project);
            line->setStart(floatTime(c.lineIn));
            auto* language = context.insert<ZNLanguage>();
            language->setCode(QStringLiteral("en"));
            language->setIsDefault(true);
            auto* spoken = context.insert<ZNSpokenLine>();
            spoken->setParent(line);
            spoken->setProject(project);
            spoken->setLanguage(language);
            spoken->setStartOffset(0.0);
            spoken->setDuration(floatTime(c.lineOut) - floatTime(c.lineIn));
            auto* marker = context.insert<ZNTimelineMarker>();
            marker->setTime(floatTime(c.marker));
            ZNError error;
            ASSERT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        }
        // As the builds before wrote it.
        writeWithPython(path,
                        QStringLiteral("import sqlite3,sys\ndb=sqlite3.connect(sys.argv[1])\n"
                                       "db.execute(\"UPDATE zn_metadata SET value=1 WHERE key='schemaVersion'\")\n"
                                       "db.commit()"));
        for (const char* round : {"opened", "saved and opened again"}) {
            SCOPED_TRACE(round);
            Document document(&defaults);
            ZNError error;
            ASSERT_TRUE(document.readFromURL(path, &error)) << error.message.toStdString();
            document.windowControllerDidLoadNib();
            drainEvents();
            ZNProject* project = document.project();
            ASSERT_NE(project, nullptr);
            const ZNTimeCodeOption& option = *project->timeCodeOption();
            ZNScene* scene = project->allSortedScenes().front();
            ZNFilmedLine* line = scene->sortedFilmedLine().front();
            const ZNTimelineMarker* marker = document.managedObjectContext()->fetch<ZNTimelineMarker>().front();
            EXPECT_EQ((QStringList{project->masterStartOffsetTimecode(),
                                   option.timeCodeStringFromTimeInterval(scene->start().value_or(-1.0)),
                                   line->startTimeCode(), line->endTimeCode(),
                                   option.timeCodeStringFromTimeInterval(marker->time().value_or(-1.0))}),
                      c.labels);
            EXPECT_NEAR(project->masterStartOffsetTime(), double(c.start) / option.exactFrameRate(), 1e-6);
            ASSERT_TRUE(document.managedObjectContext()->save(&error)) << error.message.toStdString();
            document.close();
        }
    }
}

} // namespace
} // namespace zn::test
