#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNStrandedTakes.h"
#include "DialogueRecording/ZNTakeRecoveryAtOpen.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "RecordingTestSupport.h"
#include "Support/FixtureProject.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include <sys/wait.h>
#include <unistd.h>

namespace zn::test {
namespace {

constexpr int kRate = 8000;

// A take's working file as a crash leaves it: its sound written, its end never.
void writeCutShortTake(const QString& path, double seconds)
{
    Expected<std::unique_ptr<AudioTakeWriter>> writer =
        AudioTakeWriter::open({path, AudioTakeWriter::Container::Wav, kRate, 1});
    ASSERT_TRUE(writer);
    std::vector<float> sound(size_t(seconds * kRate));
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.25f * float(std::sin(double(i) * 0.05));
    ASSERT_TRUE((*writer)->write(sound.data(), std::int64_t(sound.size())));
}

struct Line {
    QString uuid;
    QString character;
    QString text;
};

// A project opened in the application as it runs, with takes a crash cut short in its folder.
class TakeRecoveryAtOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                            ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("Takes")));
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        ZNTakeRecoveryAtOpen::install(defaults);

        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built);
        for (const ZNFilmedLine* line : built.fetch<ZNFilmedLine>()) {
            lines.push_back({line->uuid().value_or(QString()),
                             line->character() ? line->character()->name().value_or(QString()) : QString(),
                             line->nonMarkdownVisibleText()});
        }
        // Lines told apart by their speakers and words.
        ASSERT_GE(lines.size(), 3u);
        std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.character > b.character; });
        ASSERT_FALSE(lines[1].character.isEmpty());
        ASSERT_NE(lines[0].character, lines[1].character);
        ASSERT_FALSE(lines[2].text.isEmpty());
        project = dir.filePath(QStringLiteral("spot.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(project, StoreFormat::SQLite, &error)) << error.message.toStdString();
        folder = *ZNDialogueRecordingFilenameResolver::recordingFolderPath(
            ZNRecordingFolderOwner{QStringLiteral("spot"), project, {}}, defaults);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override
    {
        if (app)
            if (ZNControlledDocument* document = app->documentController()->currentDocument())
                document->close();
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
    }
    void open()
    {
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([] {});
        app->launch();
        app->documentController()->openDocumentWithContentsOfURL(project, true, {});
        ASSERT_TRUE(runUntil([&] { return app->documentController()->currentDocument(); }, 30000));
        drainEvents(10);
    }
    QString working(const Line& line, const char* stamp) const
    {
        return QDir(folder).filePath(QStringLiteral(".partial-%1_fr_%2.wav").arg(line.uuid, QLatin1String(stamp)));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNAppDelegate> app;
    std::vector<Line> lines;
    QString project;
    QString folder;
};

// The takes come back as the project opens, before any recording window, and one alert names
// the lines whose takes came back and those whose takes held nothing.
TEST_F(TakeRecoveryAtOpen, RecoversAtOnceAndNamesTheLinesRecoveredAndLost)
{
    writeCutShortTake(working(lines[0], "2021-03-04_15-05-06"), 0.5);
    writeCutShortTake(working(lines[0], "2021-03-04_15-07-00"), 0.25);
    QFile empty(working(lines[1], "2021-03-04_15-06-00"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile finished(QDir(folder).filePath(lines[2].uuid + QStringLiteral("_fr_2021-03-04_15-08-00.wav")));
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.close();

    open();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    ASSERT_EQ(alerts->requests().size(), 1u);
    const QString message = alerts->requests().front().message;
    const QStringList paragraphs = message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 2) << message.toStdString();
    EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("Recovered"))) << message.toStdString();
    EXPECT_EQ(paragraphs[0].count(lines[0].character), 1) << message.toStdString();
    EXPECT_TRUE(paragraphs[0].contains(lines[0].text.left(20))) << message.toStdString();
    EXPECT_TRUE(paragraphs[1].startsWith(QStringLiteral("Lost"))) << message.toStdString();
    EXPECT_TRUE(paragraphs[1].contains(lines[1].character)) << message.toStdString();
    EXPECT_FALSE(message.contains(lines[2].text.left(20))) << message.toStdString();

    const QString recovered =
        QDir(folder).filePath(lines[0].uuid + QStringLiteral("_fr_2021-03-04_15-05-06_Recovered.wav"));
    const std::optional<std::vector<float>> samples = wavSamples(recovered);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), size_t(kRate / 2));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".partial-*")}, QDir::Files | QDir::Hidden).isEmpty());

    // Once: the next opening finds nothing to say.
    app->documentController()->currentDocument()->close();
    app.reset();
    drainEvents();
    alerts->clear();
    open();
    drainEvents(20);
    EXPECT_TRUE(alerts->requests().empty());
}

// The folder of an untitled project whose process ended without closing it is named at the next
// start, its cut-short takes recovered, and "Show Folder" shows it; a folder still in use by a
// running process, or holding no take, is not.
TEST(ZNStrandedTakes, TheNextStartSaysWhereACrashedUntitledProjectsTakesAre)
{
    QTemporaryDir dir;
    ScriptedAlertService* alerts = installScriptedAlerts();
    ZNStrandedTakes marks(dir.filePath(QStringLiteral("Marks")));
    const QString crashed = dir.filePath(QStringLiteral("Untitled_ZN2_Project-a1/Recordings"));
    const QString noTakes = dir.filePath(QStringLiteral("Untitled_ZN2_Project-b2/Recordings"));
    const QString running = dir.filePath(QStringLiteral("Untitled_ZN2_Project-c3/Recordings"));
    for (const QString& folder : {crashed, noTakes, running})
        ASSERT_TRUE(QDir().mkpath(folder));
    writeCutShortTake(QDir(crashed).filePath(QStringLiteral(".partial-L1_fr_2021-03-04_15-05-06.wav")), 0.5);
    QFile(QDir(running).filePath(QStringLiteral("L2_fr_2021-03-04_15-05-06.wav"))).open(QIODevice::WriteOnly);
    // Another process marks two projects and ends without closing them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        marks.mark(QStringLiteral("a1"), crashed);
        marks.mark(QStringLiteral("b2"), noTakes);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    marks.mark(QStringLiteral("c3"), running);

    QStringList revealed;
    alerts->enqueue(0); // Show Folder
    ZNStrandedTakes::sayWhereStrandedTakesAre(marks, [&](const QString& folder) { revealed << folder; });
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }));
    ASSERT_EQ(alerts->requests().size(), 1u);
    const QString message = alerts->requests().front().message;
    EXPECT_TRUE(message.contains(crashed)) << message.toStdString();
    EXPECT_FALSE(message.contains(noTakes) || message.contains(running)) << message.toStdString();
    EXPECT_EQ(revealed, QStringList{crashed});
    EXPECT_EQ(QDir(crashed).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("L1_fr_2021-03-04_15-05-06_Recovered.wav")});

    // Said once; this process's own project is not stranded while it runs.
    alerts->clear();
    ZNStrandedTakes::sayWhereStrandedTakesAre(marks, {});
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    marks.unmark(QStringLiteral("c3"));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Marks"))).isEmpty());
}

} // namespace
} // namespace zn::test
