#include "DialogueRecording/OTTakeRecorder.h"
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
#include "Platform/Media/AudioTrackReader.h"
#include "Platform/PartRegistry.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "RecordingTestSupport.h"
#include "Support/FixtureProject.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csignal>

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
        withdrawPart(kZNCloudHooks);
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

// Launched with a project whose takes a crash cut short, the application shows the alert about
// them first and keeps it up; the cloud's log-in window waits until the alert is answered.
TEST_F(TakeRecoveryAtOpen, TheCloudLogInWaitsForTheAlertAboutTheTakes)
{
    writeCutShortTake(working(lines[0], "2021-03-04_15-05-06"), 0.5);
    AlertService::setInstance(std::make_unique<QtAlertService>());
    const auto takesAlert = []() -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->isVisible() && box->text() == QLatin1String("Takes cut short by a crash"))
                return box;
        return nullptr;
    };
    int logIns = 0;
    bool alertUpAtLogIn = false;
    ZNAppDelegate::CloudHooks cloud;
    cloud.loggedIn = [] { return false; };
    cloud.showLogInWindow = [&] {
        ++logIns;
        alertUpAtLogIn = takesAlert() != nullptr;
    };
    providePart(kZNCloudHooks, cloud);
    defaults.setBool(kZNPromptLoginAtLaunchKey, true);

    app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
    app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
    app->setQuitHandler([] {});
    app->launch({project});
    ASSERT_TRUE(runUntil([&] { return takesAlert() != nullptr; }, 30000));
    EXPECT_FALSE(runUntil([&] { return logIns > 0; }, 4 * int(ZNAppDelegate::kLogInRetrySeconds * 1000)))
        << "the log-in window came over the alert";
    QMessageBox* alert = takesAlert();
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return logIns > 0; }, 30000));
    EXPECT_EQ(logIns, 1);
    EXPECT_FALSE(alertUpAtLogIn);
}

// A file's bytes, or what replaces them.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A take's working file as the take writer leaves it when the process dies after `seconds`.
QByteArray cutShortTakeBytes(AudioTakeWriter::Container container, double seconds, const QString& scratch)
{
    const int rate = container == AudioTakeWriter::Container::M4aAac ? 48000 : kRate;
    {
        Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open({scratch, container, rate, 1});
        EXPECT_TRUE(writer);
        if (!writer)
            return {};
        std::vector<float> sound(size_t(seconds * rate), 0.25f);
        EXPECT_TRUE((*writer)->write(sound.data(), std::int64_t(sound.size())));
    }
    const QByteArray bytes = fileBytes(scratch);
    QFile::remove(scratch);
    return bytes;
}

// The boxes of an MPEG-4 file, each whole.
QList<QByteArray> boxesOf(const QByteArray& bytes)
{
    QList<QByteArray> boxes;
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        const qsizetype size = qFromBigEndian<quint32>(bytes.constData() + at);
        if (size < 8)
            break;
        boxes << bytes.mid(at, size);
        at += size;
    }
    return boxes;
}

// A take stopped in its pre-roll holds a header and no sound: it is lost like an empty file, and
// nothing of it is listed. A working file recovery cannot make sense of is named and left exactly
// as it was, at this opening and the next; one it can repair is repaired once.
TEST_F(TakeRecoveryAtOpen, NoSoundIsLostAndWhatCannotBeRepairedIsLeftAsItWas)
{
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    struct Lost {
        const char* what;
        const char* extension;
        QByteArray bytes;
    };
    const Lost lost[] = {
        {"WAVE header only", "wav", cutShortTakeBytes(AudioTakeWriter::Container::Wav, 0.0, scratch + ".wav")},
        {"AIFF header only", "aiff", cutShortTakeBytes(AudioTakeWriter::Container::Aiff, 0.0, scratch + ".aiff")},
        {"MPEG-4 header only", "m4a", cutShortTakeBytes(AudioTakeWriter::Container::M4aAac, 0.0, scratch + ".m4a")},
        {"nothing", "wav", QByteArray()},
    };

    const QByteArray aiff = cutShortTakeBytes(AudioTakeWriter::Container::Aiff, 0.5, scratch + ".aiff");
    const qsizetype comm = aiff.indexOf("COMM"), ssnd = aiff.indexOf("SSND");
    ASSERT_TRUE(comm > 0 && ssnd > comm);
    const QList<QByteArray> mp4 = boxesOf(cutShortTakeBytes(AudioTakeWriter::Container::M4aAac, 1.0, scratch + ".m4a"));
    ASSERT_GE(mp4.size(), 4);
    ASSERT_EQ(mp4[0].mid(4, 4), "ftyp");
    ASSERT_EQ(mp4[1].mid(4, 4), "moov");
    ASSERT_EQ(mp4[2].mid(4, 4), "moof");
    ASSERT_EQ(mp4[3].mid(4, 4), "mdat");
    const QByteArray wholeFragment = mp4[0] + mp4[1] + mp4[2] + mp4[3];
    struct Damaged {
        const char* what;
        const char* extension;
        QByteArray bytes;
    };
    const Damaged damaged[] = {
        {"AIFF whose sound chunk is its last 8 bytes", "aiff", aiff.left(ssnd + 8)},
        // The frame count would be written into the sound chunk's header.
        {"AIFF whose COMM chunk is too short", "aiff",
         aiff.left(comm + 4) + be32(4) + aiff.mid(comm + 8, 4) + aiff.mid(ssnd)},
        {"MPEG-4 whose file type is not first", "m4a", mp4[1] + mp4[0] + mp4[2] + mp4[3] + mp4[2].left(20)},
        // Whole fragments of an AAC track that is no audio and has no sampling rate.
        {"MPEG-4 whose track is no sound", "m4a",
         fileBytes(QStringLiteral(ZN_CUT_SHORT_TAKE_SEEDS "/aac-track-without-rate.m4a"))},
        // The same cut inside a fragment: refused before anything of it is cut.
        {"MPEG-4 whose track is no sound, cut inside a fragment", "m4a",
         fileBytes(QStringLiteral(ZN_CUT_SHORT_TAKE_SEEDS "/aac-track-without-rate.m4a")) + mp4[2].left(48)},
    };
    ASSERT_FALSE(damaged[std::size(damaged) - 2].bytes.isEmpty());
    // A box claiming nearly 2^63 bytes is a box cut short: the whole fragments before it stay.
    const QByteArray hugeBox = wholeFragment + be32(1) + "free" + be32(0x7fffffff) + be32(0xfffffff0) + "xyz";

    QStringList lostPaths, damagedPaths;
    int minute = 10;
    const auto stamp = [&] { return QStringLiteral("2021-03-04_15-%1-00").arg(minute++).toLatin1(); };
    for (const Lost& l : lost) {
        lostPaths << working(lines[1], stamp().constData())
                         .replace(QLatin1String(".wav"), QLatin1Char('.') + QLatin1String(l.extension));
        putBytes(lostPaths.back(), l.bytes);
    }
    for (const Damaged& d : damaged) {
        damagedPaths << working(lines[0], stamp().constData())
                            .replace(QLatin1String(".wav"), QLatin1Char('.') + QLatin1String(d.extension));
        putBytes(damagedPaths.back(), d.bytes);
    }
    const QString huge = working(lines[2], "2021-03-04_15-30-00").replace(QLatin1String(".wav"), QLatin1String(".m4a"));
    putBytes(huge, hugeBox);

    open();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    const QString message = alerts->requests().front().message;
    const QStringList paragraphs = message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), qsizetype(2 + std::size(damaged))) << message.toStdString();
    EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("Recovered"))) << message.toStdString();
    EXPECT_TRUE(paragraphs[0].contains(lines[2].text.left(20))) << message.toStdString();
    EXPECT_TRUE(paragraphs[1].startsWith(QStringLiteral("Lost")) && paragraphs[1].contains(lines[1].character))
        << message.toStdString();
    for (const QString& path : lostPaths)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QDir(folder).entryList({lines[1].uuid + QLatin1Char('*')}, QDir::Files).isEmpty());
    const QStringList recovered = QDir(folder).entryList({lines[2].uuid + QLatin1Char('*')}, QDir::Files);
    ASSERT_EQ(recovered.size(), 1);
    const QString recoveredPath = QDir(folder).filePath(recovered[0]);
    const QByteArray recoveredBytes = fileBytes(recoveredPath);
    {
        QTemporaryDir kept;
        const QString wholePath = kept.filePath(QStringLiteral("whole.m4a"));
        putBytes(wholePath, wholeFragment);
        const std::optional<std::vector<float>> sound = decodedSamples(recoveredPath);
        const std::optional<std::vector<float>> whole = decodedSamples(wholePath);
        ASSERT_TRUE(sound && whole);
        // Its first fragment, less the encoder's priming.
        EXPECT_EQ(sound->size() + 1024, whole->size());
    }

    // The next opening names them again and changes nothing.
    QString said = message;
    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            app->documentController()->currentDocument()->close();
            app.reset();
            drainEvents();
            alerts->clear();
            open();
            ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
            said = alerts->requests().front().message;
            EXPECT_FALSE(said.contains(QStringLiteral("Recovered")) || said.contains(QStringLiteral("Lost")))
                << said.toStdString();
        }
        for (std::size_t i = 0; i < std::size(damaged); ++i) {
            SCOPED_TRACE(damaged[i].what);
            EXPECT_EQ(fileBytes(damagedPaths[int(i)]), damaged[i].bytes);
            EXPECT_TRUE(said.contains(damagedPaths[int(i)])) << said.toStdString();
        }
        EXPECT_EQ(fileBytes(recoveredPath), recoveredBytes);
    }
}

// Records an AAC take through the capture's take recorder, as the engine does, in a process of its
// own that is killed at one step of the take's end; answers whether it died there.
bool recordAndDieAt(AudioTakeWriter::EndStep step, const QString& takePath, int rate, std::int64_t frames)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        static AudioTakeWriter::EndStep fatal;
        fatal = step;
        AudioTakeWriter::setEndStepObserverForTesting([](AudioTakeWriter::EndStep reached) {
            if (reached == fatal)
                std::raise(SIGKILL);
        });
        OTTakeRecorder recorder({});
        recorder.reset({rate, 1});
        Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open(
            {ZNPartialTakeRecovery::workingPathFor(takePath), AudioTakeWriter::Container::M4aAac, rate, 1});
        if (!writer)
            _exit(1);
        recorder.arm(std::move(*writer), takePath, 0, frames);
        constexpr qsizetype kBlock = 4096;
        std::vector<float> sound(kBlock);
        for (std::int64_t first = 0; recorder.hasTake(); first += kBlock) {
            for (qsizetype i = 0; i < kBlock; ++i)
                sound[size_t(i)] = 0.25f * float(std::sin(double(first + i) * 0.05));
            recorder.process({sound.data(), kBlock, first, first * 1'000'000'000 / rate, true});
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A crash at any step of an AAC take's end, after its last sound reached the disk, leaves the
// take whole: the next opening gives it its own name and every sample it was given, with no
// word of a crash, and no copy stays hidden beside it.
TEST_F(TakeRecoveryAtOpen, AnAACTakeKilledAtEachStepOfItsEndIsKeptWhole)
{
    constexpr int kAacRate = 44100;
    constexpr std::int64_t kFrames = 33100; // no whole number of the encoder's frames, nor of milliseconds
    struct Step {
        AudioTakeWriter::EndStep step;
        const char* stamp;
        bool copyLeft; // what the kill leaves beside the working file: the copy, whole or in part
    };
    const Step steps[] = {
        {AudioTakeWriter::EndStep::Fragmented, "2021-03-04_15-05-06", false},
        {AudioTakeWriter::EndStep::Copying, "2021-03-04_15-06-06", true},
        {AudioTakeWriter::EndStep::Copied, "2021-03-04_15-07-06", true},
        {AudioTakeWriter::EndStep::Replaced, "2021-03-04_15-08-06", false},
    };
    QStringList takes;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.stamp);
        const QString take = QDir(folder).filePath(QStringLiteral("%1_fr_%2.m4a").arg(lines[0].uuid, s.stamp));
        ASSERT_TRUE(recordAndDieAt(s.step, take, kAacRate, kFrames));
        const QString working = ZNPartialTakeRecovery::workingPathFor(take);
        EXPECT_TRUE(QFileInfo::exists(working));
        EXPECT_EQ(QFileInfo::exists(AudioTakeWriter::wholeCopyPathFor(working)), s.copyLeft);
        EXPECT_FALSE(QFileInfo::exists(take));
        takes << QFileInfo(take).fileName();
    }

    open();
    drainEvents(20);
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().message.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ').toStdString(),
              takes.join(u' ').toStdString());
    for (const QString& take : takes) {
        SCOPED_TRACE(take.toStdString());
        const Expected<QByteArray> samples = readAudioTrack(
            QDir(folder).filePath(take), -1, AudioOutputSettings{fourCharCode("lpcm"), 16, false, 1, kAacRate});
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        EXPECT_EQ(samples->size() / 2, kFrames);
    }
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
