#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/ZNExportedDataImportManager.h"
#include "Document/ZNProjectMergeManager.h"
#include "Models/ZNExactRateMigration.h"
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

#include <QJsonDocument>
#include <QJsonObject>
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

// A show timed by a build before the exact rates: each frame's time was n / rate as a float
// (n / 23.976f, 1e-6 off n x 1001/24000; n / 23.98f, 1.7e-4 off). Frames of the master start,
// the scene (at the start), a line's in and out and a marker, and the labels they showed.
struct FloatTimedShow {
    float rate;
    bool drop;
    std::int64_t start, lineIn, lineOut, marker;
    QStringList labels; // start, scene, line in and out, marker
};

const FloatTimedShow kFloatTimedShows[] = {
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
    // Rates off the menu, as project-data and XML imports leave them.
    {59.94f,
     false,
     2160000,
     2196023,
     2323932,
     2323812,
     {"10:00:00:00", "10:00:00:00", "10:10:00:23", "10:45:32:12", "10:45:30:12"}},
    {23.98f,
     false,
     1987200,
     2001623,
     2052780,
     2052732,
     {"23:00:00:00", "23:00:00:00", "23:10:00:23", "23:45:32:12", "23:45:30:12"}},
    // A whole rate had exact times already.
    {25.0f,
     false,
     900000,
     915023,
     968312,
     968300,
     {"10:00:00:00", "10:00:00:00", "10:10:00:23", "10:45:32:12", "10:45:32:00"}},
};

void insertFloatTimedShow(ObjectContext& context, const FloatTimedShow& c)
{
    const auto floatTime = [&](std::int64_t frame) { return double(frame) / double(c.rate); };
    auto* project = ZNProject::projectInManagedObjectContext(&context);
    if (!project)
        project = context.insert<ZNProject>();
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
    spoken->setName(QStringLiteral("Ten hours in"));
    spoken->setStartOffset(0.0);
    spoken->setDuration(floatTime(c.lineOut) - floatTime(c.lineIn));
    auto* marker = context.insert<ZNTimelineMarker>();
    marker->setTime(floatTime(c.marker));
}

// The show as the builds that counted 23.976 and 29.97 exactly timed it: n / the exact rate.
void retimeAtTheExactRate(ObjectContext& context, const FloatTimedShow& c)
{
    const double ratio = double(c.rate) / ZNTimeCodeOption(c.rate, c.drop).exactFrameRate();
    for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>())
        line->setStart(*line->start() * ratio);
    for (ZNScene* scene : context.fetch<ZNScene>())
        scene->setStart(*scene->start() * ratio);
    for (ZNSpokenLine* spoken : context.fetch<ZNSpokenLine>())
        spoken->setDuration(*spoken->duration() * ratio);
    for (ZNTimelineMarker* marker : context.fetch<ZNTimelineMarker>())
        marker->setTime(*marker->time() * ratio);
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    project->setMasterStartOffsetTime(project->masterStartOffsetTime() * ratio);
}

// The labels the project shows, in the order of FloatTimedShow::labels.
QStringList labelsOf(Document& document)
{
    ZNProject* project = document.project();
    if (!project || project->allSortedScenes().empty())
        return {};
    const ZNTimeCodeOption& option = *project->timeCodeOption();
    ZNScene* scene = project->allSortedScenes().front();
    if (scene->sortedFilmedLine().empty())
        return {};
    ZNFilmedLine* line = scene->sortedFilmedLine().front();
    const std::vector<ZNTimelineMarker*> markers = document.managedObjectContext()->fetch<ZNTimelineMarker>();
    return {project->masterStartOffsetTimecode(), option.timeCodeStringFromTimeInterval(scene->start().value_or(-1.0)),
            line->startTimeCode(), line->endTimeCode(),
            markers.empty() ? QString()
                            : option.timeCodeStringFromTimeInterval(markers.front()->time().value_or(-1.0))};
}

// Builds before the exact rates opened with every line, scene and marker on the label it showed,
// and the start is the exact time of its label. Saved again, it keeps them.
TEST(EarlierBuilds, AProjectTimedAtAFloatRateOpensWithEveryTimeOnItsLabel)
{
    // Version 1 counted every rate as a float; version 2 counted 23.976 and 29.97 exactly.
    for (const int schema : {1, 2}) {
        for (const FloatTimedShow& c : kFloatTimedShows) {
            SCOPED_TRACE(testing::Message() << "schema " << schema << ", " << c.rate << " fps");
            const bool exactThen = schema == 2 && (c.rate == 23.976f || c.rate == 29.97f);
            QTemporaryDir dir;
            UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
            const QString path = dir.filePath(QStringLiteral("Reel 1.znproj"));
            {
                ObjectContext context(ZNProjectModel::sharedModel());
                insertFloatTimedShow(context, c);
                if (exactThen) // as that build saved it: times at the exact rate already
                    retimeAtTheExactRate(context, c);
                ZNError error;
                ASSERT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
            }
            // As the builds before wrote it.
            writeWithPython(path, QStringLiteral("import sqlite3,sys\ndb=sqlite3.connect(sys.argv[1])\n"
                                                 "db.execute(\"UPDATE zn_metadata SET value=%1 WHERE "
                                                 "key='schemaVersion'\")\ndb.commit()")
                                      .arg(schema));
            for (const char* round : {"opened", "saved and opened again"}) {
                SCOPED_TRACE(round);
                Document document(&defaults);
                ZNError error;
                ASSERT_TRUE(document.readFromURL(path, &error)) << error.message.toStdString();
                document.windowControllerDidLoadNib();
                drainEvents();
                ZNProject* project = document.project();
                ASSERT_NE(project, nullptr);
                EXPECT_EQ(labelsOf(document), c.labels);
                EXPECT_NEAR(project->masterStartOffsetTime(),
                            double(c.start) / project->timeCodeOption()->exactFrameRate(), 1e-6);
                ASSERT_TRUE(document.managedObjectContext()->save(&error)) << error.message.toStdString();
                document.close();
            }
        }
    }
}

// Project data of those builds carries "version": 1 and the same float-counted times: given to
// File > Import, opened from a snapshot or a cloud download (both read as an import), or merged
// into the project it came from, it names the labels it showed. Data written now carries its own
// version and reads back to the very seconds it was written with.
// The builds between, which counted 23.976 and 29.97 exactly, wrote "version": 1 too: their times
// sit on the exact rate's frames, and read back there.
TEST(EarlierBuilds, ProjectDataTimedAtAFloatRateReadsBackOnEveryLabelItShowed)
{
    std::vector<std::pair<bool, FloatTimedShow>> shows;
    for (const FloatTimedShow& c : kFloatTimedShows)
        shows.emplace_back(false, c);
    shows.emplace_back(true, kFloatTimedShows[0]); // 23.976
    shows.emplace_back(true, kFloatTimedShows[1]); // 29.97 DF
    for (const auto& [exactThen, c] : shows) {
        SCOPED_TRACE(testing::Message() << c.rate << " fps" << (exactThen ? ", counted exactly" : ""));
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        installScriptedAlerts();
        const auto exportOf = [&](Document& document, const QString& name) {
            const QString path = dir.filePath(name);
            bool done = false;
            document.writeProjectData(path, [&](bool ok, const ZNError& error) {
                EXPECT_TRUE(ok) << error.message.toStdString();
                done = true;
            });
            EXPECT_TRUE(runUntil([&] { return done; }, 20000));
            return path;
        };
        const auto importInto = [&](Document& document, const QString& path) {
            bool done = false;
            ZNExportedDataImportManager().startImportFrom(path, &document, [&](bool ok, const ZNError& error) {
                EXPECT_TRUE(ok) << error.message.toStdString();
                done = true;
            });
            EXPECT_TRUE(runUntil([&] { return done; }, 20000));
            drainEvents();
        };

        // The file as an earlier build wrote it.
        Document earlier(&defaults);
        earlier.findOrCreateProject();
        insertFloatTimedShow(*earlier.managedObjectContext(), c);
        if (exactThen)
            retimeAtTheExactRate(*earlier.managedObjectContext(), c);
        drainEvents();
        const QString old = exportOf(earlier, QStringLiteral("earlier.json"));
        QJsonObject top = QJsonDocument::fromJson(readText(old).c_str()).object();
        QJsonObject project = top.value("project").toObject();
        EXPECT_EQ(project.value("version").toInt(), ZNExactRateMigration::kFirstExactProjectDataVersion);
        project.insert(QStringLiteral("version"), 1);
        top.insert(QStringLiteral("project"), project);
        ASSERT_TRUE(writeText(old, QJsonDocument(top).toJson().toStdString()));

        Document imported(&defaults);
        imported.findOrCreateProject();
        drainEvents();
        importInto(imported, old);
        EXPECT_EQ(labelsOf(imported), c.labels);

        // Merged into the project it was exported from, as that project opens now (its store
        // moved onto the exact rate): every label stays.
        const QString path = dir.filePath(QStringLiteral("Reel 1.znproj"));
        {
            ZNError error;
            ASSERT_TRUE(earlier.managedObjectContext()->saveAs(path, StoreFormat::SQLite, &error));
            // The same build's store: schema 2 counted exactly what its project data did.
            writeWithPython(path, QStringLiteral("import sqlite3,sys\ndb=sqlite3.connect(sys.argv[1])\n"
                                                 "db.execute(\"UPDATE zn_metadata SET value=%1 WHERE "
                                                 "key='schemaVersion'\")\ndb.commit()")
                                      .arg(exactThen ? 2 : 1));
        }
        Document reopened(&defaults);
        {
            ZNError error;
            ASSERT_TRUE(reopened.readFromURL(path, &error)) << error.message.toStdString();
        }
        reopened.windowControllerDidLoadNib();
        drainEvents();
        ASSERT_EQ(labelsOf(reopened), c.labels);
        ZNProjectMergeManager merge(&reopened);
        bool merged = false;
        bool ended = false;
        merge.setEndHandler([&](bool done) {
            ended = true;
            merged = done;
        });
        merge.startMergeProjectWith(old);
        ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
        EXPECT_TRUE(merged);
        drainEvents();
        EXPECT_EQ(labelsOf(reopened), c.labels);
        reopened.close();

        // Written now, read back: the same seconds, to the last bit.
        const QString now = exportOf(imported, QStringLiteral("now.json"));
        Document again(&defaults);
        again.findOrCreateProject();
        drainEvents();
        importInto(again, now);
        EXPECT_EQ(labelsOf(again), c.labels);
        const auto secondsOf = [](Document& document) {
            std::vector<double> seconds{document.project()->masterStartOffsetTime()};
            for (const ZNFilmedLine* line : document.managedObjectContext()->fetch<ZNFilmedLine>())
                seconds.push_back(line->startTime());
            for (const ZNSpokenLine* line : document.managedObjectContext()->fetch<ZNSpokenLine>())
                seconds.push_back(line->durationTime());
            for (const ZNTimelineMarker* marker : document.managedObjectContext()->fetch<ZNTimelineMarker>())
                seconds.push_back(marker->time().value_or(-1.0));
            return seconds;
        };
        EXPECT_EQ(secondsOf(again), secondsOf(imported));
        earlier.close();
        imported.close();
        again.close();
    }
}

} // namespace
} // namespace zn::test
