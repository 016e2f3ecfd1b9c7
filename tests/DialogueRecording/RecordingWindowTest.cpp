#include "BackgroundTask/ZNTaskCommon.h"
#include "DialogueRecording/AAFExport/ZNAAFExportOptionsWindowController.h"
#include "DialogueRecording/UI/OTAudioMeterView.h"
#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/UI/ZNLocalRecordingProgressWindowController.h"
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewView.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNSpeechSynthesisAccess.h"

#include "Common/ServiceProviders/ZNTTSServiceProgressReport.h"
#include "Common/ViewUtilities/NNSelectionHelpers.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "FakeRecordingDocument.h"
#include "RecordingTestSupport.h"
#include "Support/FixtureProject.h"
#include "Support/PlayerSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <iterator>
#include <thread>

using namespace zn;
using namespace zn::test;

namespace {

QImage meterImage(double level, double peak, bool readOut = false)
{
    OTAudioMeterView meter;
    meter.setShowDecibel(readOut);
    meter.setDecibelValue(level);
    meter.setPeakValue(peak);
    QImage image(600, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    meter.drawInto(painter, image.size());
    return image;
}

bool lit(const QImage& image, int x)
{
    return image.pixelColor(x, 5) != OTAudioMeterView::backgroundImage().pixelColor(x, 0);
}

class RecordingWindow : public ::testing::Test {
protected:
    const ScopedPlayer programsPlayer;
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        buildFixtureProject(context);
        line = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-1"), &context);
        ASSERT_TRUE(line);
        line->setLineNumber(12);
        line->character()->setName(QStringLiteral("ANNA"));
        fake.defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
        fake.defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"),
                                fake.dir.filePath(QStringLiteral("Root")));
        auto owned = std::make_unique<FakeRecordingDocument>(line);
        document = owned.get();
        manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *fake.engine, fake.defaults);
    }
    void TearDown() override { manager.reset(); }

    QString takesFolder() const { return fake.dir.filePath(QStringLiteral("Root/My_Film")); }
    // The Record window, its takes WAV at 8 kHz.
    ZNLocalRecordingModeWindowController* openWindowForWavTakes()
    {
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
        fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
        manager->showLocalRecordingControlPanel();
        return manager->windowManager();
    }

    ScriptedAlertService* alerts = nullptr;
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNFilmedLine* line = nullptr;
    FakeMicrophoneEngine fake{[this](std::int64_t frame, int) { return frame == clickFrame ? 0.9f : 0.0f; }};
    FakeRecordingDocument* document = nullptr;
    std::unique_ptr<ZNLocalRecordingManager> manager;
    std::int64_t clickFrame = -1;
};

} // namespace

TEST(OTAudioMeterView, LightsTheScaleUpToTheLevel)
{
    QImage full = meterImage(0.0, -60.0);
    EXPECT_TRUE(lit(full, 1));
    EXPECT_TRUE(lit(full, 598));
    EXPECT_GT(full.pixelColor(598, 5).red(), 200); // the top of the scale is red
    const QImage none = meterImage(-60.0, -60.0);
    EXPECT_FALSE(lit(none, 1));
    EXPECT_FALSE(lit(none, 598));
    const QImage half = meterImage(-30.0, -60.0);
    EXPECT_TRUE(lit(half, 295));
    EXPECT_FALSE(lit(half, 305));
    EXPECT_GT(half.pixelColor(100, 5).green(), 150); // low levels are green
    // A peak at 0 dB: a marker at the right edge, in the last column's colour.
    const QImage peak = meterImage(-60.0, 0.0);
    EXPECT_TRUE(lit(peak, 599));
    EXPECT_FALSE(lit(peak, 590));
    // A read-out at -12.7 dB ("-12dB") stands to the left of a peak near the top.
    const QImage readOut = meterImage(-12.7, -1.0, true);
    int textFrom = 600;
    for (int y = 0; y < readOut.height(); ++y)
        for (int x = 480; x < 600; ++x) {
            const QColor c = readOut.pixelColor(x, y);
            if (c.green() > 100 && c.red() < 80 && !lit(readOut, x))
                textFrom = std::min(textFrom, x);
        }
    EXPECT_GT(textFrom, 480);
    EXPECT_LT(textFrom, 580);

    OTAudioMeterView meter;
    meter.setDecibelValue(5);
    EXPECT_EQ(meter.decibelValue(), 0.0);
    meter.setDecibelValue(-80);
    EXPECT_EQ(meter.decibelValue(), -60.0);
    meter.setPeakValue(std::nan(""));
    EXPECT_EQ(meter.peakValue(), -60.0);
}

// Pressing and dragging move the cursor; the seek happens on release.
TEST(ZNRecordingFileWaveformPreviewView, SeeksWhereTheMouseIsReleased)
{
    ZNRecordingFileWaveformPreviewView view;
    view.resize(200, 60);
    view.setDuration(10.0);
    std::vector<double> seeks;
    view.setSeekHandler([&](double t) { seeks.push_back(t); });
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_DOUBLE_EQ(view.currentTime(), 5.0);
    EXPECT_TRUE(seeks.empty());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(seeks, std::vector<double>{5.0});
    view.setDuration(0.0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(view.currentTime(), 0.0);
}

TEST_F(RecordingWindow, ShowsTheSelectedLineAndItsTakes)
{
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    for (const char* rest : {"_en_2021-03-04_15-05-06.wav", "_en_2021-03-04_15-05-07.wav"}) {
        QFile file(QDir(takesFolder()).filePath(QStringLiteral("F-1") + QString::fromUtf8(rest)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    EXPECT_TRUE(document->mode);
    EXPECT_TRUE(fake.engine->isRunning());
    EXPECT_EQ(document->recorder, manager.get());

    // A burst of refreshes lists the takes once.
    document->selectionAsked = 0;
    for (int i = 0; i < 5; ++i)
        window->updateRecordingFileList();
    ASSERT_TRUE(runUntil([&] { return document->selectionAsked > 0; }));
    drainEvents();
    EXPECT_EQ(document->selectionAsked, 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Record Line 12"));
    EXPECT_EQ(window->selectedLineScriptTextLabel()->text(), line->nonMarkdownVisibleText());
    ASSERT_EQ(window->recordingFileTableView()->rowCount(), 2);
    EXPECT_EQ(window->recordingFileTableView()->item(0, 0)->text(), QStringLiteral("Take 1"));

    window->recordingInfoDidUpdate(0, true);
    EXPECT_EQ(window->exportNameForTake(0), QStringLiteral("ANNA_00012_en_T001_1_F-1.wav"));
    EXPECT_EQ(window->exportNameForTake(1), QStringLiteral("ANNA_00012_en_T002_0_F-1.wav"));
    window->recordingInfoDidUpdate(1, true); // one kept take per line
    EXPECT_FALSE(window->recordingFilesOfSelectedLine()[0]->selected);
    line->character()->setName(QStringLiteral("DR. WHO"));
    window->refreshFileList();
    EXPECT_EQ(window->exportNameForTake(1), QStringLiteral("DR. WHO_00012_en_T002_1_F-1.wav"));

    // No line: the window says so.
    document->selected = nullptr;
    window->refreshFileList();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Record"));
    EXPECT_EQ(window->selectedLineScriptTextLabel()->text(), QStringLiteral("No selected line"));
    EXPECT_EQ(window->recordingFileTableView()->rowCount(), 0);

    window->close();
    EXPECT_FALSE(document->mode);
    EXPECT_FALSE(fake.engine->isRunning());
}

// Keep recordings switched in Preferences while the project is open: the takes recorded so far,
// and which one is kept, come along to the new place and the Record window goes on showing them.
TEST_F(RecordingWindow, TakesComeAlongWhenRecordingsAreKeptSomewhereElse)
{
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    document->tasks = &tasks;
    document->filePath = fake.dir.filePath(QStringLiteral("My Film.znproj"));
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    // Recorded since the window opened.
    const QStringList names = {QStringLiteral("F-1_en_2021-03-04_15-05-06.wav"),
                               QStringLiteral("F-1_en_2021-03-04_15-05-07.wav")};
    for (const QString& name : names) {
        QFile file(QDir(takesFolder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("take");
    }
    window->refreshFileList();
    ASSERT_EQ(window->recordingFileTableView()->rowCount(), 2);
    window->recordingInfoDidUpdate(1, true);

    ZNAudioRecordPreferencesViewController preferences(*fake.engine, fake.defaults);
    QComboBox* keep = preferences.workingDirType();
    keep->setCurrentIndex(keep->findText(QStringLiteral("Beside the project file")));
    const QDir beside(fake.dir.filePath(QStringLiteral("Recordings")));
    EXPECT_TRUE(runUntil([&] { return beside.exists(names[0]) && beside.exists(names[1]); }, 30000));
    drainEvents();
    window->refreshFileList();
    ASSERT_EQ(window->recordingFileTableView()->rowCount(), 2);
    EXPECT_TRUE(window->recordingFilesOfSelectedLine()[1]->selected);
    EXPECT_FALSE(window->recordingFilesOfSelectedLine()[0]->selected);
    window->close();
}

// Another sound output chosen while the movie plays and no take is previewed leaves the movie
// playing: only a take's preview ends (every project has its recording manager from its opening).
TEST_F(RecordingWindow, AnotherOutputChosenLeavesTheMoviePlaying)
{
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification), nullptr);
    drainEvents();
    EXPECT_EQ(document->stops, 0);
}

// Several lines selected leave the script no line to go to; the buttons used to look usable
// and do nothing.
TEST_F(RecordingWindow, LineButtonsAreUsableOnlyWhereTheScriptHasALineToGoTo)
{
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    QToolButton* previous = window->selectPreviousLineButton();
    QToolButton* next = window->selectNextLineButton();
    const struct {
        bool canPrevious, canNext;
    } cases[] = {{false, false}, {true, true}, {false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canPrevious << c.canNext);
        document->canPrevious = c.canPrevious;
        document->canNext = c.canNext;
        document->moves.clear();
        // A new selection refreshes the window.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNScriptSelectionChangedNotification),
                                                 document->notificationSender());
        ASSERT_TRUE(runUntil([&] { return previous->isEnabled() == c.canPrevious && next->isEnabled() == c.canNext; }));
        QTest::mouseClick(previous, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        std::vector<int> expected;
        if (c.canPrevious)
            expected.push_back(-1);
        if (c.canNext)
            expected.push_back(1);
        EXPECT_EQ(document->moves, expected);
    }
    // Lines hidden in the script without a new selection: the pointer coming in finds out.
    document->canNext = false;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_FALSE(next->isEnabled());
    window->close();
}

TEST_F(RecordingWindow, ExportsEveryTakeAsAZipFromTheExportPopover)
{
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    document->tasks = &tasks;
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    QFile take(QDir(takesFolder()).filePath(QStringLiteral("F-1_en_2021-03-04_15-05-06.wav")));
    ASSERT_TRUE(take.open(QIODevice::WriteOnly));
    take.write("RIFF");
    take.close();
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    const QString archive = fake.dir.filePath(QStringLiteral("takes.zip"));
    dialogs->enqueueSave(archive);

    window->findChild<QToolButton*>(QStringLiteral("exportButton"))->click();
    QPushButton* zip = nullptr;
    ASSERT_TRUE(runUntil([&] { return (zip = window->findChild<QPushButton*>(QStringLiteral("exportZipButton"))); }));
    zip->click();
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(archive) && window->isVisible(); }, 20000));
    ASSERT_EQ(dialogs->saveRequests().size(), 1u);
    EXPECT_TRUE(dialogs->saveRequests()[0].suggestedName.startsWith(QStringLiteral("My Film_recording_")));
    EXPECT_TRUE(dialogs->saveRequests()[0].suggestedName.endsWith(QStringLiteral(".zip")));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    // The fixture's line is not in the exporting project: the take goes as one of a lost line.
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()),
              QStringLiteral("takes/\ntakes/MediaFiles/\ntakes/MediaFiles/NoChr_00000_en_T001_0_F-1.wav\n"));
    window->close();
}

TEST_F(RecordingWindow, ExportsTheChosenTakesAsAnAAFFileThroughItsOptionsSheet)
{
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    document->tasks = &tasks;
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    const QString take = QDir(takesFolder()).filePath(QStringLiteral("F-1_en_2021-03-04_15-05-06.wav"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                  QStringLiteral("16"), take, QStringLiteral("synth"),
                                                  QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")}),
        0);
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    const QString aaf = fake.dir.filePath(QStringLiteral("takes.aaf"));
    dialogs->enqueueSave(aaf);
    QStringList revealed;
    manager->setRevealFile([&](const QString& path) { revealed << path; });

    window->findChild<QToolButton*>(QStringLiteral("exportButton"))->click();
    QPushButton* button = nullptr;
    ASSERT_TRUE(
        runUntil([&] { return (button = window->findChild<QPushButton*>(QStringLiteral("exportAAFButton"))); }));
    // What it exports is said: "selected" was read as the ticked rows only.
    EXPECT_EQ(button->text(), QStringLiteral("Export Kept Takes (AAF)…"));
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("latest take of a line with none kept")));
    button->click();
    ZNAAFExportOptionsWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = manager->exportAAFOptionsWindowController()) && sheet->isVisible(); }));
    EXPECT_EQ(sheet->productName(), QStringLiteral("My Film"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->findChild<QCheckBox*>(QStringLiteral("embedAudioFiles"))->setChecked(false);
    sheet->confirmExport();
    EXPECT_FALSE(fake.defaults.boolForKey(QStringLiteral("zn_aaf_embed_audio_files")));
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(aaf) && window->isVisible(); }, 20000));
    ASSERT_EQ(dialogs->saveRequests().size(), 1u);
    EXPECT_TRUE(dialogs->saveRequests()[0].suggestedName.endsWith(QStringLiteral(".aaf")));
    // The fixture's line is not in the exporting project: its take has no track, and the
    // alert names it, without saying the file that is there was not written; the file is shown
    // once the alert is answered.
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().back().message.contains(
        QStringLiteral("F-1_en_2021-03-04_15-05-06.wav (its line is not in the project or has no character)")))
        << alerts->requests().back().message.toStdString();
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("The AAF file was exported without some takes"));
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }));
    EXPECT_EQ(revealed, QStringList{aaf});
    // Its conversion does not stay behind.
    EXPECT_FALSE(
        QFileInfo::exists(QDir(takesFolder()).filePath(QStringLiteral("F-1_en_2021-03-04_15-05-06-output.wav"))));

    // A file that cannot be written is said to be missing, and nothing is shown.
    const QString blocked = fake.dir.filePath(QStringLiteral("a file/takes.aaf"));
    QFile blocker(fake.dir.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    alerts->clear();
    manager->exportAAFTo(blocked);
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty() && window->isVisible(); }, 20000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("The AAF file was not exported"));
    EXPECT_EQ(revealed, QStringList{aaf});
    window->close();
}

// A line closer than one pre-roll to the media's start: the transport starts there, the take when
// the line does (its delay), not a whole pre-roll after the request. Its preview with the picture
// starts where the recording's transport did, for a movie whose time code starts at 0 or not. The take
// waits for the transport to really play, and keeps the schedule of the transport's reserved start.
TEST_F(RecordingWindow, ALineNearTheMediaStartIsRecordedAndPreviewedFromItsStart)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    fake.engine->startSession();
    line->setStart(1.0);
    ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    ASSERT_TRUE(spoken);
    ASSERT_DOUBLE_EQ(spoken->start().value_or(-1), 1.0);
    // Heard one second after the transport's start, when the line starts.
    const auto ahead = std::int64_t(ZNLocalRecordingManager::kStartAheadSeconds * 8000);
    clickFrame = 8000 + ahead;
    const std::int64_t requested = fake.hostTime;
    ASSERT_TRUE(manager->startRecordFor(spoken, 1.0, 2.0));
    EXPECT_FALSE(fake.engine->isRecording()) << "armed: the transport, held back by a seek, has not started";
    // The transport runs from the media's start a moment after the request, the take a second
    // later, when the line shows, though the transport took 200 ms to start.
    EXPECT_EQ(document->reservedStarts, std::vector<double>{0.0});
    EXPECT_EQ(document->reservedHostTimes,
              std::vector<std::int64_t>{requested + std::llround(ZNLocalRecordingManager::kStartAheadSeconds * 1e9)});
    fake.hostTime += 200'000'000;
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    EXPECT_TRUE(fake.engine->isRecording());
    fake.hear(3.5 + ZNLocalRecordingManager::kStartAheadSeconds);
    EXPECT_FALSE(fake.engine->isRecording());
    const QStringList takes = QDir(takesFolder()).entryList({QStringLiteral("F-1_*.wav")}, QDir::Files);
    ASSERT_EQ(takes.size(), 1);
    const std::optional<std::vector<float>> samples = wavSamples(QDir(takesFolder()).filePath(takes.first()));
    ASSERT_TRUE(samples);
    ASSERT_FALSE(samples->empty());
    EXPECT_GT(samples->front(), 0.5f) << "the click opens the take";

    for (const double offset : {0.0, 3600.0}) {
        SCOPED_TRACE(offset);
        document->offset = offset;
        line->setStart(offset + 1.0);
        document->reservedStarts.clear();
        const std::vector<ZNRecordingFilePtr> recorded = manager->recordingFilesOfSelectedLine();
        ASSERT_FALSE(recorded.empty());
        manager->previewPlayRecordingFile(recorded.front());
        EXPECT_EQ(document->reservedStarts, std::vector<double>{offset});
        manager->stopPreviewPlayback();
    }
    line->setStart(1.0);

    // The transport's stop ends a take being recorded.
    ASSERT_TRUE(manager->startRecordFor(spoken, 1.0, 0.0));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    fake.hear(1.5);
    ASSERT_TRUE(fake.engine->isRecording());
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"), document);
    EXPECT_FALSE(fake.engine->isRecording());

    // A stop before the transport started drops the armed take: a later play records nothing.
    ASSERT_TRUE(manager->startRecordFor(spoken, 1.0, 0.0));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"), document);
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    EXPECT_FALSE(fake.engine->isRecording());
}

// A play that ran to the end it was given ends its take there on the schedule the take started
// on, however early or late the player's clock called the stop; a stop the user asked for ends
// it where it was heard.
TEST_F(RecordingWindow, ATakeEndsWhereItsPlayWasMeantToEndWhateverThePlayersClockSaid)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    fake.engine->startSession();
    line->setStart(1.0);
    ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    ASSERT_TRUE(spoken);
    struct Case {
        const char* what;
        std::optional<double> stopTime; // project seconds, in the stop's userInfo
        double heard; // seconds of the take the capture heard when the stop came
        qsizetype samples;
    };
    const Case cases[] = {
        {"run to its end, the player's clock 30 ms early", 3.0, 1.97, 16000},
        {"run to its end, the stop 20 ms late", 3.0, 2.02, 16000},
        {"run to the media's end before the post-roll's", 2.5, 1.48, 12000},
        {"paused by the user in the line", std::nullopt, 1.2, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.now = fake.now.addSecs(10);
        const QStringList before = QDir(takesFolder()).entryList({QStringLiteral("F-1_*.wav")}, QDir::Files);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        ASSERT_TRUE(manager->startRecordFor(spoken, 1.0, 2.0));
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                 document);
        ASSERT_TRUE(fake.engine->isRecording());
        const double toStop = ZNLocalRecordingManager::kStartAheadSeconds + 1.0 + c.heard;
        fake.hear(toStop);
        fake.hostTime += std::llround(toStop * 1e9);
        QVariantMap stopped;
        if (c.stopTime)
            stopped.insert(QStringLiteral("stopTime"), *c.stopTime);
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"),
                                                 document, stopped);
        fake.hear(0.3); // the capture hands over the last of it
        ASSERT_FALSE(fake.engine->isRecording());
        QStringList takes = QDir(takesFolder()).entryList({QStringLiteral("F-1_*.wav")}, QDir::Files);
        for (const QString& old : before)
            takes.removeOne(old);
        ASSERT_EQ(takes.size(), 1);
        const std::optional<std::vector<float>> samples = wavSamples(QDir(takesFolder()).filePath(takes.first()));
        ASSERT_TRUE(samples);
        EXPECT_EQ(qsizetype(samples->size()), c.samples);
    }
}

// What a crash leaves of a take: the file as it stood on the disk while its writer still ran.
void leaveUnfinishedTake(const QString& path, AudioTakeWriter::Container container, double seconds)
{
    const QString working = path + QStringLiteral(".writing");
    Expected<std::unique_ptr<AudioTakeWriter>> writer = AudioTakeWriter::open({working, container, 8000, 1});
    ASSERT_TRUE(writer) << writer.error().message.toStdString();
    const std::vector<float> sound(size_t(std::llround(seconds * 8000)), 0.25f);
    ASSERT_TRUE((*writer)->write(sound.data(), qsizetype(sound.size())));
    ASSERT_TRUE(QFile::copy(working, path));
    (*writer)->finish(nullptr);
    QFile::remove(working);
}

// Every take on the disk is in recordings.json as soon as it ends, and a take a crash
// interrupted is listed at the next start, marked as recovered, with the sound that reached the
// disk (all that was written); one that cannot be made whole stays as it is.
TEST_F(RecordingWindow, KeepsEveryTakeAndItsEntryThroughACrash)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    fake.engine->startSession();
    ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    ASSERT_TRUE(spoken);
    ASSERT_TRUE(manager->startRecordFor(spoken, 0.0, 0.5));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    fake.hear(1.0);
    ASSERT_FALSE(fake.engine->isRecording());
    const QStringList recorded = QDir(takesFolder()).entryList({QStringLiteral("F-1_*.wav")}, QDir::Files);
    ASSERT_EQ(recorded.size(), 1);
    ZNTakeBookkeeping written(takesFolder());
    written.load();
    EXPECT_EQ(written.table().value(QStringLiteral("F-1")).toMap().keys(), recorded);

    // Taken at 16:00:0n of the same day, after the recorded one.
    const QString stem = recorded.first().section(QLatin1Char('_'), 0, 2);
    const auto unfinished = [&](int second, const char* extension) {
        return ZNPartialTakeRecovery::workingPathFor(
            QDir(takesFolder())
                .filePath(QStringLiteral("%1_16-00-0%2.%3").arg(stem).arg(second).arg(QString::fromLatin1(extension))));
    };
    leaveUnfinishedTake(unfinished(1, "wav"), AudioTakeWriter::Container::Wav, 30.0);
    leaveUnfinishedTake(unfinished(2, "aiff"), AudioTakeWriter::Container::Aiff, 30.0);
    leaveUnfinishedTake(unfinished(3, "m4a"), AudioTakeWriter::Container::M4aAac, 5.0);
    QFile(unfinished(4, "wav")).open(QIODevice::WriteOnly); // nothing reached the disk
    // An MPEG-4 file indexed only at its end, which never came: another writer's.
    const QString unindexed = unfinished(5, "m4a");
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=5"), QStringLiteral("-c:a"),
                         QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("ipod"), unindexed}));
    QFile cut(unindexed);
    ASSERT_TRUE(cut.resize(cut.size() / 2));

    manager.reset(); // the next start
    auto owned = std::make_unique<FakeRecordingDocument>(line);
    document = owned.get();
    manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *fake.engine, fake.defaults);
    const std::vector<ZNRecordingFilePtr> takes = manager->recordingFilesOfSelectedLine();
    ASSERT_EQ(takes.size(), 4u);
    struct Recovered {
        const char* name;
        double seconds; // at least; a lossy take may lose the fragment its encoder held back
        bool exact;
    };
    const Recovered recovered[] = {
        {"Take 2 (Recovered)", 30.0, true}, {"Take 3 (Recovered)", 30.0, true}, {"Take 4 (Recovered)", 4.5, false}};
    for (size_t i = 1; i < takes.size(); ++i) {
        const Recovered& expected = recovered[i - 1];
        SCOPED_TRACE(takes[i]->filepath.toStdString());
        EXPECT_EQ(takes[i]->takeName, QString::fromLatin1(expected.name));
        const std::optional<std::vector<float>> samples = decodedSamples(takes[i]->filepath);
        ASSERT_TRUE(samples);
        EXPECT_GE(double(samples->size()) / 8000, expected.seconds);
        EXPECT_LE(double(samples->size()) / 8000, expected.exact ? expected.seconds : 5.1);
        if (expected.exact) {
            EXPECT_NEAR(samples->back(), 0.25f, 0.001f);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(unindexed));
    EXPECT_FALSE(QFileInfo::exists(unfinished(4, "wav")));
}

// The takes a project lists when its own folder holds none: those of the folder it came from
// (renamed or moved outside the application), found by the identity the project shares with that
// folder's table, with their Keep choices, copied so that the old folder keeps them. Never those of
// a copy made by Save As, which shares the lines but not the identity, nor of a folder no project
// claimed, nor any into a folder the project already claimed (its takes were deleted there).
TEST_F(RecordingWindow, AProjectFindsTheTakesOfTheFolderItCameFromAndNoOthers)
{
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    const QString kept = QStringLiteral("F-1_en_2021-03-04_15-05-06.wav");
    struct Case {
        const char* what;
        const char* origin; // under the temporary folder
        const char* originOwner; // "" for a folder no project claimed
        const char* remembered; // where the project last found its takes; "" for nowhere
        bool ownFolderClaimed;
        bool found;
    };
    const Case cases[] = {
        {"renamed: the old name's folder beside", "Root/Old_Name", "P", "", false, true},
        {"moved: the folder it was last in", "Elsewhere/Recordings", "P", "Elsewhere/Recordings", false, true},
        {"a Save As copy's folder beside", "Root/Copy", "Q", "", false, false},
        {"a copy's folder it was last in", "Elsewhere/Recordings", "Q", "Elsewhere/Recordings", false, false},
        {"a folder no project claimed", "Root/Other", "", "", false, false},
        {"its own folder, its takes deleted", "Root/Old_Name", "P", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.reset();
        QDir(fake.dir.filePath(QStringLiteral("Root"))).removeRecursively();
        QDir(fake.dir.filePath(QStringLiteral("Elsewhere"))).removeRecursively();
        const QString origin = fake.dir.filePath(QString::fromUtf8(c.origin));
        ASSERT_TRUE(QDir().mkpath(origin));
        QFile(QDir(origin).filePath(kept)).open(QIODevice::WriteOnly);
        ZNTakeBookkeeping originTable(origin);
        originTable.setTable(
            {{QStringLiteral("F-1"), QVariantMap{{kept, QVariantMap{{QStringLiteral("selected"), true}}}}}});
        if (*c.originOwner)
            originTable.setFolderIdentity(QString::fromUtf8(c.originOwner));
        ASSERT_TRUE(originTable.save());
        if (c.ownFolderClaimed) {
            ASSERT_TRUE(QDir().mkpath(takesFolder()));
            ZNTakeBookkeeping own(takesFolder());
            own.setFolderIdentity(QStringLiteral("P"));
            ASSERT_TRUE(own.save());
        }

        auto owned = std::make_unique<FakeRecordingDocument>(line);
        owned->claim = {QStringLiteral("P"),
                        *c.remembered ? fake.dir.filePath(QString::fromUtf8(c.remembered)) : QString()};
        owned->tasks = &tasks;
        document = owned.get();
        manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *fake.engine, fake.defaults);
        manager->showLocalRecordingControlPanel();
        ZNLocalRecordingModeWindowController* window = manager->windowManager();
        ASSERT_TRUE(window);
        // Copied in the background: the list changes by itself once they are in.
        ASSERT_TRUE(runUntil([&] { return !ZNTaskCommon::hasTasksShowingProgress(&tasks); }, 30000));
        drainEvents();
        window->refreshFileList();
        ASSERT_EQ(window->recordingFileTableView()->rowCount(), c.found ? 1 : 0);
        const std::vector<ZNRecordingFilePtr> takes = window->recordingFilesOfSelectedLine();
        if (c.found) {
            EXPECT_EQ(takes[0]->filepath, QDir(takesFolder()).filePath(kept));
            EXPECT_TRUE(takes[0]->selected);
        }
        EXPECT_TRUE(QFileInfo::exists(QDir(origin).filePath(kept)));
        // The project now remembers its folder, which it has claimed.
        EXPECT_EQ(document->claim.identity, QStringLiteral("P"));
        EXPECT_EQ(document->claim.folder, takesFolder());
        window->close();
    }
}

// With the takes kept beside the project, a project file moved outside the application finds its
// takes: beside its new place when they moved with it, else beside the place it was last open in,
// where only its own lines' takes are copied from (that folder serves every project there).
TEST_F(RecordingWindow, AProjectMovedWithTakesBesideItFindsThem)
{
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    fake.defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                             ZNDialogueRecordingFilenameResolver::kBesideTheProject);
    const QString kept = QStringLiteral("F-1_en_2021-03-04_15-05-06.wav");
    const QString others = QStringLiteral("X-9_en_2021-03-04_15-05-06.wav");
    const QString newPlace = fake.dir.filePath(QStringLiteral("New/Recordings"));
    const QString oldPlace = fake.dir.filePath(QStringLiteral("Archive/2025/Old/Recordings"));
    struct Case {
        const char* what;
        bool takesMovedAlong;
        const char* oldPlaceOwner;
        bool found;
    };
    const Case cases[] = {
        {"its takes moved along", true, "P", true},
        {"its takes left beside the old place", false, "P", true},
        {"another project's folder at the old place", false, "Q", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.reset();
        QDir(fake.dir.filePath(QStringLiteral("New"))).removeRecursively();
        QDir(fake.dir.filePath(QStringLiteral("Archive"))).removeRecursively();
        const QString takes = c.takesMovedAlong ? newPlace : oldPlace;
        ASSERT_TRUE(QDir().mkpath(takes));
        for (const QString& name : {kept, others})
            QFile(QDir(takes).filePath(name)).open(QIODevice::WriteOnly);
        ZNTakeBookkeeping table(takes);
        table.setFolderIdentity(QString::fromUtf8(c.oldPlaceOwner));
        ASSERT_TRUE(table.save());

        auto owned = std::make_unique<FakeRecordingDocument>(line);
        owned->filePath = fake.dir.filePath(QStringLiteral("New/My Film.znproj"));
        owned->claim = {QStringLiteral("P"), oldPlace};
        owned->tasks = &tasks;
        document = owned.get();
        manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *fake.engine, fake.defaults);
        ASSERT_TRUE(runUntil([&] { return !ZNTaskCommon::hasTasksShowingProgress(&tasks); }, 30000));
        drainEvents();
        const std::vector<ZNRecordingFilePtr> listed = manager->recordingFilesOfSelectedLine();
        ASSERT_EQ(listed.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(listed[0]->filepath, QDir(newPlace).filePath(kept));
        }
        EXPECT_EQ(QFileInfo::exists(QDir(newPlace).filePath(others)), c.takesMovedAlong);
        EXPECT_EQ(document->claim.folder, newPlace);
    }
}

// A take the user deleted does not come back at the next opening, though the folder the takes
// came from still has it.
TEST_F(RecordingWindow, ADeletedTakeStaysDeletedAtTheNextOpening)
{
    manager.reset(); // first opened under its new name below
    QDir(takesFolder()).removeRecursively();
    const QString old = fake.dir.filePath(QStringLiteral("Root/Old_Name"));
    const QString kept = QStringLiteral("F-1_en_2021-03-04_15-05-06.wav");
    ASSERT_TRUE(QDir().mkpath(old));
    QFile(QDir(old).filePath(kept)).open(QIODevice::WriteOnly);
    ZNTakeBookkeeping oldTable(old);
    oldTable.setFolderIdentity(QStringLiteral("P"));
    ASSERT_TRUE(oldTable.save());
    Document tasks(&fake.defaults);
    tasks.findOrCreateProject();
    const auto open = [&](const ZNTakeFolderClaim& claim) {
        manager.reset();
        auto owned = std::make_unique<FakeRecordingDocument>(line);
        owned->claim = claim;
        owned->tasks = &tasks;
        document = owned.get();
        manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *fake.engine, fake.defaults);
        runUntil([&] { return !ZNTaskCommon::hasTasksShowingProgress(&tasks); }, 30000);
        drainEvents();
        return manager->recordingFilesOfSelectedLine();
    };
    const std::vector<ZNRecordingFilePtr> adopted = open({QStringLiteral("P"), QString()});
    ASSERT_EQ(adopted.size(), 1u);
    manager->deleteRecordingFile(adopted[0]);
    ASSERT_EQ(manager->recordingFilesOfSelectedLine().size(), 0u);
    const ZNTakeFolderClaim remembered = document->claim;
    EXPECT_EQ(open(remembered).size(), 0u);
}

// A pass over several lines files a take for each: the part from the line's start to its end plus
// the post-roll (3 s), stopped where another line of the pass begins; the whole pass is kept aside
// under its first line's name. A line the pass ended before gets none, and the window says so.
TEST_F(RecordingWindow, APassOverSeveralLinesGivesEachLineItsTake)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    fake.engine->startSession();
    ZNFilmedLine* second = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-2"), &context);
    ZNFilmedLine* third = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-3"), &context);
    ASSERT_TRUE(second && third);
    line->setStartTime(1.0);
    line->setEnd(1.5);
    second->setStartTime(2.0); // 1 s into the pass
    second->setEnd(2.5);
    third->setStartTime(60.0); // long after the pass
    third->setEnd(61.0);
    document->selection = {line, second, third};
    // 100 frames into the second line, the transport started a moment after the request.
    clickFrame = 8100 + std::int64_t(ZNLocalRecordingManager::kStartAheadSeconds * 8000);
    ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 5.0));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    fake.hear(5.5 + ZNLocalRecordingManager::kStartAheadSeconds);
    ASSERT_FALSE(fake.engine->isRecording());
    drainEvents();

    const auto takeOf = [&](const char* uuid) -> std::optional<std::vector<float>> {
        const QStringList names =
            QDir(takesFolder()).entryList({QString::fromLatin1(uuid) + QStringLiteral("_*.wav")}, QDir::Files);
        if (names.size() != 1)
            return std::nullopt;
        return wavSamples(QDir(takesFolder()).filePath(names.first()));
    };
    const std::optional<std::vector<float>> ofFirst = takeOf("F-1");
    const std::optional<std::vector<float>> ofSecond = takeOf("F-2");
    ASSERT_TRUE(ofFirst && ofSecond);
    EXPECT_EQ(ofFirst->size(), 8000u) << "up to where the second line begins, 1 s into the pass";
    const QDir passes(QDir(takesFolder()).filePath(QStringLiteral("Passes")));
    ASSERT_EQ(passes.entryList(QDir::Files).size(), 1);
    const std::optional<std::vector<float>> pass = wavSamples(passes.filePath(passes.entryList(QDir::Files).first()));
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->size(), 40000u);
    EXPECT_EQ(ofSecond->size(), 28000u) << "from 1 s into the pass to 0.5 s + 3 s later";
    EXPECT_EQ(std::max_element(ofSecond->begin(), ofSecond->end()) - ofSecond->begin(), 100);
    EXPECT_FALSE(takeOf("F-3"));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests()[0].message.contains(QStringLiteral("F-3_")))
        << alerts->requests()[0].message.toStdString();

    // Each take is listed and written in recordings.json.
    ZNTakeBookkeeping written(takesFolder());
    written.load();
    EXPECT_EQ(written.table().value(QStringLiteral("F-2")).toMap().size(), 1);
}

// A pass over two lines stopped with the Record window's button in the second line: the first
// line, recorded whole, gets its take and is done; the second gets its part as far as it was
// recorded, listed as incomplete, and is not done. A line of the selection the stop came before
// gets no take, and nothing is said of it: the user stopped.
TEST_F(RecordingWindow, APassStoppedInItsSecondLineKeepsThatLinesPartAsIncomplete)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    ZNFilmedLine* second = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-2"), &context);
    ZNFilmedLine* third = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-3"), &context);
    ASSERT_TRUE(second && third);
    line->setStartTime(1.0);
    line->setEnd(1.5);
    second->setStartTime(2.0); // 1 s into the pass
    second->setEnd(2.5);
    third->setStartTime(3.0);
    third->setEnd(3.5);
    for (ZNFilmedLine* l : {line, second, third})
        l->setIsDone(false);
    document->selection = {line, second, third};
    ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 5.5));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    // 1.2 s into the pass, 0.2 s into the second line, the transport started a moment after the request.
    fake.hear(1.2 + ZNLocalRecordingManager::kStartAheadSeconds, 160);
    window->recordSelectedLinesButton()->click();
    drainEvents();
    ASSERT_FALSE(fake.engine->isRecording());

    const auto takesOf = [&](const char* uuid) {
        return QDir(takesFolder()).entryList({QString::fromLatin1(uuid) + QStringLiteral("_*.wav")}, QDir::Files);
    };
    ASSERT_EQ(takesOf("F-1").size(), 1);
    EXPECT_FALSE(takesOf("F-1").first().contains(QStringLiteral("Incomplete")));
    const std::optional<std::vector<float>> ofFirst = wavSamples(QDir(takesFolder()).filePath(takesOf("F-1").first()));
    ASSERT_TRUE(ofFirst);
    EXPECT_EQ(ofFirst->size(), 8000u);
    EXPECT_TRUE(line->isDone());

    ASSERT_EQ(takesOf("F-2").size(), 1) << "the second line's part, as far as it was recorded";
    const std::optional<std::vector<float>> ofSecond = wavSamples(QDir(takesFolder()).filePath(takesOf("F-2").first()));
    ASSERT_TRUE(ofSecond);
    EXPECT_EQ(ofSecond->size(), 1600u);
    EXPECT_FALSE(second->isDone());
    document->selected = second;
    const std::vector<ZNRecordingFilePtr> listed = manager->recordingFilesOfSelectedLine();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->takeName.toStdString(), "Take 1 (Incomplete)");

    EXPECT_TRUE(takesOf("F-3").isEmpty());
    EXPECT_FALSE(third->isDone());
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().title.toStdString();
    window->close();
}

// Takes recorded with the Record window's button, each run to its length: one through which the
// film's sound and the capture kept their sample clocks is listed as it is and ticks its line done;
// one through which the film's sound broke (its stream ran dry, or it skipped to catch up) or the
// capture lost sound does not stand where it was spoken: it is listed "Out of Sync" and leaves its
// line undone, rather than be filed whole and ticked with no word.
TEST_F(RecordingWindow, ATakeThroughWhichTheFilmOrTheCaptureBrokeIsListedOutOfSync)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    line->setStartTime(1.0);
    line->setEnd(1.5);
    struct Case {
        const char* what;
        std::function<void()> midway;
        const char* listed;
        bool done;
    };
    const Case cases[] = {
        {"nothing broke", [] {}, "Take 1", true},
        {"the film's sound broke", [&] { ++document->filmBreaks; }, "Take 2 (Out of Sync)", false},
        {"the capture lost sound", [&] { fake.microphone->setLosses(1); }, "Take 3 (Out of Sync)", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        line->setIsDone(false);
        fake.now = fake.now.addSecs(10);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 1.0));
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                 document);
        fake.hear(ZNLocalRecordingManager::kStartAheadSeconds + 0.5, 160);
        ASSERT_TRUE(fake.engine->isRecording() && !fake.engine->prepareRecording()) << "the take began";
        c.midway();
        fake.hear(0.7, 160);
        ASSERT_FALSE(fake.engine->isRecording()) << "the take ran its length";
        const std::vector<ZNRecordingFilePtr> listed = manager->recordingFilesOfSelectedLine();
        ASSERT_EQ(listed.size(), i + 1);
        EXPECT_EQ(listed.back()->takeName.toStdString(), c.listed);
        const std::optional<std::vector<float>> sound = wavSamples(listed.back()->filepath);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->size(), 8000u) << "the take is kept whole";
        EXPECT_EQ(line->isDone(), c.done);
    }
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().title.toStdString();
    window->close();
}

// A take that reached its full length while its play still runs (the play's clock stood still a
// moment with a held server while the take's sound came on) stops the play a moment later; a play
// that stops by itself meanwhile is left alone.
TEST_F(RecordingWindow, APlayGoingOnPastItsTakeIsStopped)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    for (const bool stopsItself : {false, true}) {
        SCOPED_TRACE(stopsItself ? "the play stops by itself" : "the play goes on");
        document->stops = 0;
        fake.now = fake.now.addSecs(10);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 1.0));
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                 document);
        fake.hear(ZNLocalRecordingManager::kStartAheadSeconds + 1.2, 160);
        ASSERT_FALSE(fake.engine->isRecording()) << "the take ended at its length";
        if (stopsItself)
            NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"),
                                                     document);
        if (stopsItself)
            runUntil([] { return false; }, 2 * ZNLocalRecordingManager::kPlayAfterTakeMs);
        else
            EXPECT_TRUE(runUntil([&] { return document->stops > 0; }));
        EXPECT_EQ(document->stops, stopsItself ? 0 : 1);
    }
    window->close();
}

// Record, then the Record window's button (Stop while a take runs) pressed within the take's first
// tenth of a second, whether or not the capture handed over more than the block the take began
// in: no take is listed, none is on the disk, the line is not done and nothing is said (a stop
// 80 ms in kept a take listed "0.0 s"). A fifth of a second in the take is kept, as incomplete:
// it was stopped before the line's words ended.
TEST_F(RecordingWindow, AStopWithinTheTakesFirstTenthOfASecondLeavesNoTake)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    line->setStartTime(1.0);
    line->setEnd(2.0);
    struct Case {
        int blocks; // of 20 ms, heard before the stop
        bool kept;
    };
    for (const Case c : {Case{1, false}, Case{4, false}, Case{10, true}}) {
        SCOPED_TRACE(c.blocks);
        line->setIsDone(false);
        fake.now = fake.now.addSecs(10);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 0.0));
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                 document);
        fake.hear(ZNLocalRecordingManager::kStartAheadSeconds, 160);
        fake.hear(0.02 * c.blocks, 160);
        ASSERT_TRUE(fake.engine->isRecording() && !fake.engine->prepareRecording()) << "the take began";
        window->recordSelectedLinesButton()->click();
        drainEvents();
        EXPECT_FALSE(fake.engine->isRecording());
        const std::vector<ZNRecordingFilePtr> listed = manager->recordingFilesOfSelectedLine();
        EXPECT_FALSE(line->isDone());
        EXPECT_TRUE(alerts->requests().empty());
        if (!c.kept) {
            EXPECT_TRUE(listed.empty());
            EXPECT_TRUE(QDir(takesFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden).isEmpty());
        } else {
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed.front()->takeName.toStdString(), "Take 1 (Incomplete)");
        }
    }
    window->close();
}

// The microphone unplugged in a take (its capture fails, as the sound server tells it) ends the
// take and is told once, under what happened to it; unplugged while no take runs, it is told too.
TEST_F(RecordingWindow, AMicrophoneUnpluggedIsToldOnce)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    line->setStartTime(1.0);
    line->setEnd(2.0);
    const ZNError unplugged(QStringLiteral("com.oltodigital.zarnel.audio"), AudioInput::kErrorCode,
                            QStringLiteral("Booth microphone was disconnected"));
    for (const bool inATake : {true, false}) {
        SCOPED_TRACE(inATake ? "in a take" : "between takes");
        alerts->clear();
        fake.now = fake.now.addSecs(10);
        ASSERT_TRUE(fake.microphone && fake.microphone->isRunning());
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        if (inATake) {
            ASSERT_TRUE(manager->startRecordFor(line->currentlyDefaultSpokenLine(), 0.0, 0.0));
            NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                     document);
            fake.hear(ZNLocalRecordingManager::kStartAheadSeconds + 0.5, 160);
            ASSERT_TRUE(fake.engine->isRecording() && !fake.engine->prepareRecording()) << "the take began";
        }
        fake.microphone->fail(unplugged);
        drainEvents();
        EXPECT_FALSE(fake.engine->isRecording());
        ASSERT_EQ(alerts->requests().size(), 1u);
        EXPECT_EQ(alerts->requests()[0].title.toStdString(), "The microphone stopped recording");
        EXPECT_EQ(alerts->requests()[0].message, unplugged.message);
        // Plugged in again: the engine takes it up at the next change of the devices.
        fake.engine->reloadDevices();
        drainEvents();
    }
    window->close();
}

// The on-screen display (the overlays' record indicator, the video windows, the toolbar) hears of
// a take starting and ending; the record buttons turn into stop buttons meanwhile.
TEST_F(RecordingWindow, TellsTheOnScreenDisplayWhenATakeStartsAndEnds)
{
    ZNLocalRecordingModeWindowController* window = openWindowForWavTakes();
    ASSERT_TRUE(window);
    int posts = 0;
    const ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNProjectOSDSettingDidChangeNotification"), document, [&](const Notification&) { ++posts; }));
    ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    ASSERT_TRUE(spoken);

    ASSERT_TRUE(manager->startRecordFor(spoken, 3.0, 0.0));
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"), document);
    ASSERT_TRUE(fake.engine->isRecording());
    EXPECT_GE(posts, 1);
    EXPECT_EQ(window->recordSelectedLinesButton()->property("picture").toString(), QStringLiteral("ToolbarStop"));
    fake.hear(0.5);
    const int whileRecording = posts;
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStopPlaybackNotification"), document);
    ASSERT_FALSE(fake.engine->isRecording());
    EXPECT_GT(posts, whileRecording);
    EXPECT_EQ(window->recordSelectedLinesButton()->property("picture").toString(),
              QStringLiteral("ToolbarRecordActive"));
    window->close();
}

// A take's copy goes under its export name through a temporary file; a copy chosen onto the
// take itself is refused and the take stays whole.
TEST_F(RecordingWindow, SavesACopyOfATakeButNeverOverTheTake)
{
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    const QString take = QDir(takesFolder()).filePath(QStringLiteral("F-1_en_2021-03-04_15-05-06.wav"));
    {
        QFile file(take);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF the take");
    }
    auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    QStringList revealed;
    window->setRevealer([&](const QString& path) { revealed << path; });
    ASSERT_TRUE(runUntil([&] { return window->recordingFileTableView()->rowCount() == 1; }));
    auto saveCopy = [&] {
        QTableWidget* table = window->recordingFileTableView();
        QWidget* actions = table->cellWidget(0, table->columnCount() - 1);
        QPushButton* button =
            actions ? actions->findChild<QPushButton*>(QStringLiteral("downloadRecordingFile")) : nullptr;
        ASSERT_TRUE(button);
        button->click();
    };

    const QString copies = fake.dir.filePath(QStringLiteral("Copies"));
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString older = QDir(copies).filePath(QStringLiteral("older.wav"));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older copy, longer than the take");
    }
    for (const QString& target : {QDir(copies).filePath(QStringLiteral("MR. SMITH.wav")), older}) {
        SCOPED_TRACE(target.toStdString());
        const qsizetype before = revealed.size();
        dialogs->enqueueSave(target);
        saveCopy();
        ASSERT_TRUE(runUntil([&] { return revealed.size() > before; }));
        EXPECT_EQ(revealed.back(), target);
        EXPECT_EQ(bytesOf(target), QByteArray("RIFF the take"));
    }
    ASSERT_EQ(dialogs->saveRequests().size(), 2u);
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, QStringLiteral("ANNA_00012_en_T001_0_F-1.wav"));
    EXPECT_EQ(QDir(copies).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("MR. SMITH.wav"), QStringLiteral("older.wav")}))
        << "no temporary file stays behind";

    const qsizetype alertsBefore = qsizetype(alerts->requests().size());
    dialogs->enqueueSave(take);
    saveCopy();
    ASSERT_TRUE(runUntil([&] { return qsizetype(alerts->requests().size()) > alertsBefore; }));
    EXPECT_EQ(bytesOf(take), QByteArray("RIFF the take"));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("The copy was not saved"));
    EXPECT_EQ(revealed.size(), 2);
    window->close();
}

// The document's menu keys keep working while the recording window is in front.
TEST(ZNLocalRecordingModeWindowController, TakesOverTheDocumentsMenuKeys)
{
    FakeMicrophoneEngine fake;
    QWidget documentWindow;
    auto* menus = new QMenuBar(&documentWindow);
    QMenu* playback = menus->addMenu(QStringLiteral("Playback"));
    QAction* play = playback->addAction(QStringLiteral("Play/Stop"));
    play->setShortcut(QKeySequence(Qt::Key_Space));
    playback->addAction(QStringLiteral("No key"));
    ZNLocalRecordingModeWindowController window(*fake.engine, &documentWindow);
    EXPECT_EQ(window.actions(), QList<QAction*>{play});
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

namespace {

// Speech synthesis whose project checks and requests are answered by the test.
class FakeSynthesis final : public ZNSpeechSynthesisAccess {
public:
    bool isTTSServiceAvailable() const override { return available; }
    void checkVoiceProject(const ZNRecordingFolderOwner& owner, std::function<void(bool)> done) override
    {
        owners << owner.projectNameForPrint;
        pending.push_back(std::move(done));
    }
    Cancel requestTextToSpeech(Document*, const std::vector<ZNSpokenLine*>& lines,
                               std::shared_ptr<ZNTTSServiceProgressReport> progress, Done done) override
    {
        requested = uuidsOf(lines);
        reporter = std::move(progress);
        synthesised = std::move(done);
        return [this] { ++cancels; };
    }
    Cancel previewLines(Document*, const std::vector<ZNSpokenLine*>& lines,
                        std::shared_ptr<ZNTTSServiceProgressReport> progress, PreviewsDone done) override
    {
        requested = uuidsOf(lines);
        reporter = std::move(progress);
        previewed = std::move(done);
        return [this] { ++cancels; };
    }
    // Audio for a line whose move writes the text given, or fails with it.
    static ZNSynthesisedPreview preview(const QString& spokenLineUUID, const QString& audio, bool moves = true)
    {
        return {spokenLineUUID, [audio, moves](const QString& destination, ZNError* error) {
                    QFile file(destination);
                    if (!moves || !file.open(QIODevice::WriteOnly))
                        return fail(error, ZNError(2, audio));
                    file.write(audio.toUtf8());
                    return true;
                }};
    }
    static QStringList uuidsOf(const std::vector<ZNSpokenLine*>& lines)
    {
        QStringList uuids;
        for (ZNSpokenLine* line : lines)
            uuids << line->uuid().value_or(QString());
        return uuids;
    }

    bool available = true;
    QStringList owners;
    std::vector<std::function<void(bool)>> pending;
    QStringList requested;
    std::shared_ptr<ZNTTSServiceProgressReport> reporter;
    Done synthesised;
    PreviewsDone previewed;
    int cancels = 0;
};

QString contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(RecordingWindow, SynthesisControlsFollowTheServiceAndItsProjectCheck)
{
    FakeSynthesis synthesis;
    providePart(kZNSpeechSynthesisAccess, &synthesis);
    const auto restore = qScopeGuard([] { withdrawPart(kZNSpeechSynthesisAccess); });
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    ASSERT_EQ(synthesis.pending.size(), 1u) << "checked when the window gets its manager";
    EXPECT_EQ(synthesis.owners.value(0), QStringLiteral("My Film"));
    EXPECT_FALSE(window->synthesiseButton()->isEnabled()) << "not before the answer";

    // A project chosen meanwhile asks again; the older answer no longer counts.
    NotificationCenter::defaultCenter().post(QStringLiteral("TTSVerify"), nullptr,
                                             {{QStringLiteral("project_id"), "p2"}});
    drainEvents();
    ASSERT_EQ(synthesis.pending.size(), 2u);
    synthesis.pending[0](true);
    EXPECT_FALSE(window->isTTSServiceValid());
    synthesis.pending[1](true);
    EXPECT_TRUE(window->isTTSServiceValid());
    EXPECT_TRUE(window->synthesiseButton()->isEnabled());
    EXPECT_TRUE(window->previewClipsButton()->isEnabled());

    synthesis.available = false; // the provider set back to "N/A"
    NotificationCenter::defaultCenter().post(QStringLiteral("TTSChanged"));
    drainEvents();
    EXPECT_FALSE(window->synthesiseButton()->isEnabled());
    EXPECT_FALSE(window->previewClipsButton()->isEnabled());
}

namespace {

class RecordingWindowSynthesis : public RecordingWindow {
protected:
    void SetUp() override
    {
        RecordingWindow::SetUp();
        providePart(kZNSpeechSynthesisAccess, &synthesis);
        manager->showLocalRecordingControlPanel();
        window = manager->windowManager();
        ASSERT_TRUE(window);
        ASSERT_EQ(synthesis.pending.size(), 1u);
        synthesis.pending[0](true);
        second = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-2"), &context);
        ZNFilmedLine* third = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-3"), &context);
        ASSERT_TRUE(second && third);
        // Nothing to say: left out.
        third->spokenLineInLanguage(ZNLanguage::currentDefaultLanguageInContext(&context))
            ->setScriptText(QStringLiteral(" *\n"));
        document->selection = {line, third, second};
    }
    void TearDown() override
    {
        RecordingWindow::TearDown();
        withdrawPart(kZNSpeechSynthesisAccess);
    }
    QDialog* sheet() const
    {
        ZNLocalRecordingProgressWindowController* progress = manager->progressWindowController();
        return progress ? progress->window() : nullptr;
    }
    // The take names of the selected line, as the window lists them after a refresh.
    QStringList listedTakes()
    {
        drainEvents();
        window->refreshFileList();
        QStringList names;
        for (const ZNRecordingFilePtr& take : window->recordingFilesOfSelectedLine())
            names << QFileInfo(take->filepath).fileName() + QLatin1Char('|') + take->takeName;
        return names;
    }

    FakeSynthesis synthesis;
    ZNLocalRecordingModeWindowController* window = nullptr;
    ZNFilmedLine* second = nullptr;
};

} // namespace

// Preview clips of the selected lines become takes of their lines, "Veritone" in their names; a
// second clip of a line within the same second takes the next; what came before a failure stays.
TEST_F(RecordingWindowSynthesis, PreviewClipsBecomeTakesOfTheirLines)
{
    ASSERT_TRUE(window->previewClipsButton()->isEnabled());
    window->previewClipsButton()->click();
    EXPECT_EQ(synthesis.requested, (QStringList{QStringLiteral("P-1en"), QStringLiteral("P-2en")}));
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(manager->progressWindowController()->messageLabel()->text(),
              QStringLiteral("Downloading preview audio..."));
    // The service reports from its worker.
    std::thread worker([reporter = synthesis.reporter] {
        reporter->updateProgress(0.5);
        reporter->updateProgressMessage(QStringLiteral("(1/2) Processing"));
    });
    worker.join();
    drainEvents();
    EXPECT_EQ(manager->progressWindowController()->progressIndicator()->value(), 500);
    EXPECT_EQ(manager->progressWindowController()->messageLabel()->text(), QStringLiteral("(1/2) Processing"));
    QPointer<QDialog> firstSheet = sheet();
    synthesis.previewed(true, {FakeSynthesis::preview(QStringLiteral("P-1en"), QStringLiteral("first"))}, ZNError());
    EXPECT_FALSE(manager->progressWindowController());
    EXPECT_TRUE(!firstSheet || !firstSheet->isVisible());
    EXPECT_TRUE(alerts->requests().empty());

    // Same second, and the service fails after the first of the two lines.
    window->previewClipsButton()->click();
    synthesis.previewed(
        false,
        {FakeSynthesis::preview(QStringLiteral("P-1en"), QStringLiteral("second")),
         FakeSynthesis::preview(QStringLiteral("P-2en"), QStringLiteral("other line"))},
        ZNError(QStringLiteral("com.oltodigital.zarnel.tts"), 10006, QStringLiteral("The service went away.")));
    const QDir takes(takesFolder());
    EXPECT_EQ(contentsOf(takes.filePath(QStringLiteral("F-1_en-US_2021-03-04_15-05-06_Veritone.mp3"))),
              QStringLiteral("first"));
    EXPECT_EQ(contentsOf(takes.filePath(QStringLiteral("F-1_en-US_2021-03-04_15-05-07_Veritone.mp3"))),
              QStringLiteral("second"));
    EXPECT_EQ(contentsOf(takes.filePath(QStringLiteral("F-2_en-US_2021-03-04_15-05-06_Veritone.mp3"))),
              QStringLiteral("other line"));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests()[0].message.contains(QStringLiteral("The service went away.")));
    EXPECT_EQ(listedTakes(),
              (QStringList{QStringLiteral("F-1_en-US_2021-03-04_15-05-06_Veritone.mp3|Take 1 (Veritone)"),
                           QStringLiteral("F-1_en-US_2021-03-04_15-05-07_Veritone.mp3|Take 2 (Veritone)")}));
}

// Cancel stops the request and keeps what came; a clip that cannot be filed is said.
TEST_F(RecordingWindowSynthesis, CancelKeepsWhatCameAndAFailedFilingIsSaid)
{
    window->previewClipsButton()->click();
    ASSERT_TRUE(sheet());
    manager->progressWindowController()->cancelButton()->click();
    EXPECT_EQ(synthesis.cancels, 1);
    EXPECT_FALSE(manager->progressWindowController()->cancelButton()->isEnabled());
    EXPECT_TRUE(sheet()->isVisible()) << "until the request has ended";
    synthesis.previewed(false, {FakeSynthesis::preview(QStringLiteral("P-1en"), QStringLiteral("kept"))}, ZNError());
    EXPECT_TRUE(alerts->requests().empty()) << "a cancel is no failure";
    EXPECT_EQ(listedTakes().size(), 1);

    window->previewClipsButton()->click();
    synthesis.previewed(
        true, {FakeSynthesis::preview(QStringLiteral("P-2en"), QStringLiteral("The disk is full."), false)}, ZNError());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Some preview clips were not filed as takes"));
    EXPECT_TRUE(alerts->requests()[0].message.contains(QStringLiteral("The disk is full.")));

    // Escape asks for the same as Cancel; the sheet waits for the request to end all the same.
    window->previewClipsButton()->click();
    ASSERT_TRUE(sheet());
    QTest::keyClick(sheet(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(synthesis.cancels, 2);
    EXPECT_TRUE(sheet()->isVisible());
    synthesis.previewed(false, {}, ZNError());
    EXPECT_FALSE(sheet());
}

TEST_F(RecordingWindowSynthesis, SynthesisesTheSelectedLinesAndSaysWhyNot)
{
    window->synthesiseButton()->click();
    EXPECT_EQ(synthesis.requested, (QStringList{QStringLiteral("P-1en"), QStringLiteral("P-2en")}));
    ASSERT_TRUE(sheet());
    window->synthesiseButton()->click(); // one request at a time
    synthesis.synthesised(false, ZNError(QStringLiteral("com.oltodigital.zarnel.tts"), 10006, QStringLiteral("No.")));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("No."));
    EXPECT_FALSE(sheet());

    // Without a recording folder (beside a project never saved) there is no voice configuration
    // either: nothing is asked of the service.
    alerts->clear();
    synthesis.requested.clear();
    fake.defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1002);
    for (QToolButton* button : {window->synthesiseButton(), window->previewClipsButton()}) {
        button->click();
        EXPECT_FALSE(sheet());
    }
    EXPECT_TRUE(synthesis.requested.isEmpty());
    ASSERT_EQ(alerts->requests().size(), 2u);
    EXPECT_TRUE(alerts->requests()[1].message.startsWith(QStringLiteral("There is no recording folder")));

    // No provider: the buttons are off and the manager starts nothing.
    synthesis.available = false;
    NotificationCenter::defaultCenter().post(QStringLiteral("TTSChanged"));
    drainEvents();
    EXPECT_FALSE(window->previewClipsButton()->isEnabled());
    fake.defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
    manager->requestPreviewAudioFiles();
    EXPECT_FALSE(sheet());
    EXPECT_EQ(alerts->requests().size(), 2u);
}

namespace {

// A project of three lines in one scene, its outline and Record window shown.
class RecordingWindowOfAProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        installScriptedAlerts();
        auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
        ASSERT_TRUE(made);
        shell.reset(dynamic_cast<ZNShellDocument*>(made->release()));
        ZNMainWindowScriptEditing* editing = shell->scriptEditController();
        ASSERT_NE(editing, nullptr);
        controller = &dynamic_cast<ZNScriptEditingExtension&>(*editing).controller();
        shell->showWindows();
        drainEvents();
        ObjectContext* context = shell->document().managedObjectContext();
        auto* scene = context->insert<ZNScene>();
        scene->setProject(shell->document().project());
        for (int number : {1, 2, 3}) {
            ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
                nullptr, scene, 10.0 * number, QStringLiteral("Line %1 says this").arg(number));
            line->updateSpokenLinesWithLanguageList(ZNLanguage::allProjectLanguagesInContext(context));
            line->setScriptText(QStringLiteral("Line %1 says this").arg(number));
            line->setLineNumber(number + 3); // the project may number them again meanwhile
            lines.push_back(line);
        }
        controller->treeModel().rearrangeObjects();
        select(lines);
        manager = ZNLocalRecordingManager::of(*shell);
        ASSERT_TRUE(manager);
        manager->showLocalRecordingControlPanel();
        window = manager->windowManager();
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        if (shell)
            shell->close();
    }

    // As the outline's click on the lines does.
    void select(const std::vector<ZNFilmedLine*>& chosen)
    {
        QVariantList objects;
        for (ZNFilmedLine* line : chosen)
            objects.append(QVariant::fromValue<ManagedObject*>(line));
        NNTreeController::selectNodesContainingObjectsInArray(controller->treeController(), objects);
    }
    // The line's number of now, and its text: the line its Record button records.
    bool showsLine(ZNFilmedLine* line)
    {
        return runUntil([&] {
            return window->windowTitle() == QStringLiteral("Record Line %1").arg(line->lineNumber()) &&
                   window->selectedLineScriptTextLabel()->text() == line->nonMarkdownVisibleText();
        });
    }

    FakeMicrophoneEngine fake;
    ScopedDocumentExtensionMaker editingMaker{
        QString::fromLatin1(kZNScriptEditingExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNScriptEditingExtension>(document); }};
    ScopedDocumentExtensionMaker recordingMaker{
        QString::fromLatin1(kZNLocalRecordingExtension), [this](ZNShellDocument& document) {
            return ZNLocalRecordingManager::makeFor(document, *fake.engine, fake.defaults);
        }};
    ZNShellDocumentFactory factory;
    std::unique_ptr<ZNShellDocument> shell;
    ZNScriptEditController* controller = nullptr;
    std::vector<ZNFilmedLine*> lines;
    ZNLocalRecordingManager* manager = nullptr;
    ZNLocalRecordingModeWindowController* window = nullptr;
};

} // namespace

// The window follows the script's selection at once, lines dropped from it too: with three lines
// selected, a click on the second selects it alone, and the window shows that line, the one its
// Record button records (it kept showing the first until something else refreshed it).
TEST_F(RecordingWindowOfAProject, FollowsALineClickedInsideASelectionOfSeveral)
{
    ASSERT_TRUE(showsLine(lines[0])) << window->windowTitle().toStdString();

    select({lines[1]});
    EXPECT_TRUE(showsLine(lines[1])) << window->windowTitle().toStdString();
    EXPECT_EQ(window->selectedLineScriptTextLabel()->text(), lines[1]->nonMarkdownVisibleText());
}

// The script numbers its lines again a while after an edit; the window's title says the number
// the outline shows (it kept the number of when the line was selected).
TEST_F(RecordingWindowOfAProject, SaysTheLinesNumberOnceTheScriptIsNumberedAgain)
{
    select({lines[2]});
    ASSERT_TRUE(showsLine(lines[2])) << window->windowTitle().toStdString();

    // The first line deleted from the timeline's menu: the third is the second now.
    controller->deleteFilmedLine(lines[0]);
    ASSERT_TRUE(runUntil([&] { return lines[1]->lineNumber() == 1 && lines[2]->lineNumber() == 2; }))
        << lines[2]->lineNumber();
    EXPECT_TRUE(showsLine(lines[2])) << window->windowTitle().toStdString();
    EXPECT_EQ(window->windowTitle().toStdString(), "Record Line 2");
}

// Every project has its recording manager from its opening, and its close closed the one capture
// session of the application: the Test Input the user runs in Preferences went dark when any
// project closed, with or without its Record window open.
TEST(PreferencesTestInput, GoesOnWhileAProjectCloses)
{
    installScriptedAlerts();
    FakeMicrophoneEngine fake{[](std::int64_t, int) { return 0.5f; }};
    ScopedDocumentExtensionMaker editingMaker{
        QString::fromLatin1(kZNScriptEditingExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNScriptEditingExtension>(document); }};
    ScopedDocumentExtensionMaker recordingMaker{
        QString::fromLatin1(kZNLocalRecordingExtension), [&fake](ZNShellDocument& document) {
            return ZNLocalRecordingManager::makeFor(document, *fake.engine, fake.defaults);
        }};
    ZNShellDocumentFactory factory;
    for (const bool recordWindowOpen : {false, true}) {
        SCOPED_TRACE(recordWindowOpen ? "Record window open" : "Record window never opened");
        auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
        ASSERT_TRUE(made);
        std::unique_ptr<ZNShellDocument> shell(dynamic_cast<ZNShellDocument*>(made->release()));
        shell->showWindows();
        drainEvents();
        ZNLocalRecordingManager* manager = ZNLocalRecordingManager::of(*shell);
        ASSERT_TRUE(manager);
        if (recordWindowOpen)
            manager->showLocalRecordingControlPanel();

        ZNAudioRecordPreferencesViewController preferences(*fake.engine, fake.defaults);
        auto* testInput = preferences.findChild<QPushButton*>(QStringLiteral("startSessionTestButton"));
        ASSERT_TRUE(testInput);
        testInput->click();
        fake.hear(0.2);
        ASSERT_GT(preferences.leftMeterView()->peakValue(), OTAudioMeterView::kFloor);

        shell->close();
        shell.reset();
        drainEvents();
        ASSERT_TRUE(fake.engine->isRunning());
        ASSERT_TRUE(fake.microphone);
        preferences.leftMeterView()->setPeakValue(OTAudioMeterView::kFloor);
        fake.hear(0.2);
        EXPECT_GT(preferences.leftMeterView()->peakValue(), OTAudioMeterView::kFloor);
    }
}

// With several inputs and none chosen, the window records from the system's default one and says
// which; it follows the system's default until the user picks an input in the format popover, and
// that choice stays for the next sessions. (The input first taken was kept as if chosen, so a later
// default was passed over.)
TEST_F(RecordingWindow, RecordsFromTheSystemsDefaultInputUntilTheUserChoosesOne)
{
    fake.microphones = {{"booth", QStringLiteral("Booth microphone"), false},
                        {"usb", QStringLiteral("USB microphone"), true}};
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    const auto recordsFrom = [&](const char* id, const QString& label) {
        ASSERT_TRUE(fake.microphone);
        EXPECT_EQ(fake.microphone->deviceId(), QByteArray(id));
        EXPECT_EQ(window->inputDeviceLabel()->text(), label);
    };
    recordsFrom("usb", QStringLiteral("Input: USB microphone (the system's default)"));

    fake.microphones[0].isDefault = true;
    fake.microphones[1].isDefault = false;
    fake.engine->reloadDevices();
    recordsFrom("booth", QStringLiteral("Input: Booth microphone (the system's default)"));

    window->findChild<QToolButton*>(QStringLiteral("recordingFormatButton"))->click();
    QComboBox* inputs = nullptr;
    ASSERT_TRUE(runUntil([&] { return (inputs = window->findChild<QComboBox*>(QStringLiteral("inputDevices"))); }));
    EXPECT_EQ(inputs->currentText(), QStringLiteral("Booth microphone"));
    inputs->setCurrentIndex(1);
    recordsFrom("usb", QStringLiteral("Input: USB microphone"));

    window->close();
    manager->showLocalRecordingControlPanel();
    recordsFrom("usb", QStringLiteral("Input: USB microphone"));
    window->close();
}

// A take stopped early marks its line done like any other: the list shows each take's length,
// which tells a 1.3 s take from the line's whole one; a take that cannot be read shows a dash.
TEST_F(RecordingWindow, TheTakeListShowsEachTakesLength)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    QFile unreadable(QDir(takesFolder()).filePath(QStringLiteral("F-1_en_2021-03-04_15-05-05.wav")));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("RIFF");
    unreadable.close();
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    ASSERT_TRUE(spoken);
    for (const double seconds : {1.3, 75.0}) {
        fake.now = fake.now.addSecs(1);
        ASSERT_TRUE(manager->startRecordFor(spoken, 0.0, 0.0));
        NotificationCenter::defaultCenter().post(QStringLiteral("kZNTimelinePlayerDidStartPlaybackNotification"),
                                                 document);
        // The take starts with the transport, a moment after the request.
        const double heard = seconds + ZNLocalRecordingManager::kStartAheadSeconds;
        fake.hear(heard);
        fake.hostTime += std::llround(heard * 1e9);
        manager->stopRecording();
        drainEvents();
    }
    QTableWidget* table = window->recordingFileTableView();
    ASSERT_TRUE(runUntil([&] { return table->rowCount() == 3; }));
    int length = -1;
    for (int column = 0; column < table->columnCount(); ++column)
        if (table->horizontalHeaderItem(column)->text() == QStringLiteral("Length"))
            length = column;
    ASSERT_GE(length, 0);
    QStringList lengths;
    for (int row = 0; row < table->rowCount(); ++row)
        lengths << table->item(row, length)->text();
    lengths.sort();
    EXPECT_EQ(lengths, (QStringList{QStringLiteral("1.3 s"), QStringLiteral("1:15.0"), QStringLiteral("–")}));
    window->close();
}

// Takes from other programs put in the folder: the list shows the length of their sound, as
// ffprobe reads it, not of everything after the sound's start (a Broadcast WAVE's iXML after it).
TEST_F(RecordingWindow, TheTakeListShowsTheLengthOfTheSoundOfTakesFromOtherPrograms)
{
    ASSERT_TRUE(QDir().mkpath(takesFolder()));
    const auto sized = [](const char* id, const QByteArray& body, bool bigEndian) {
        QByteArray size(4, '\0');
        if (bigEndian)
            qToBigEndian(quint32(body.size()), size.data());
        else
            qToLittleEndian(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    const auto le = [](auto v) {
        QByteArray b(sizeof v, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // 3 s at 8 kHz, mono.
    const QByteArray pcm16(48000, '\x10');
    const QByteArray float32(96000, '\0');
    const QByteArray iXML = "<?xml version=\"1.0\"?><BWFXML>" + QByteArray(17000, ' ') + "</BWFXML>";
    const auto riff = [](const QByteArray& chunks) {
        QByteArray size(4, '\0');
        qToLittleEndian(quint32(chunks.size() + 4), size.data());
        return "RIFF" + size + "WAVE" + chunks;
    };
    const QByteArray fmt16 = sized("fmt ",
                                   le(quint16(1)) + le(quint16(1)) + le(quint32(8000)) + le(quint32(16000)) +
                                       le(quint16(2)) + le(quint16(16)),
                                   false);
    const QByteArray fmtFloat = sized("fmt ",
                                      le(quint16(3)) + le(quint16(1)) + le(quint32(8000)) + le(quint32(32000)) +
                                          le(quint16(4)) + le(quint16(32)) + le(quint16(0)),
                                      false);
    // COMM: 1 channel, 24000 frames, 16 bits, 8000 Hz as an 80-bit float.
    QByteArray comm("\x00\x01\x00\x00\x5d\xc0\x00\x10\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00", 18);
    QByteArray form = "AIFF" + sized("COMM", comm, true) + sized("SSND", QByteArray(8, '\0') + pcm16, true) +
                      sized("ANNO", QByteArray(20000, 'a'), true);
    QByteArray formSize(4, '\0');
    qToBigEndian(quint32(form.size()), formSize.data());
    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"Broadcast WAVE, iXML after the sound", "F-1_en_2021-03-04_15-06-01.wav",
         riff(fmt16 + sized("bext", QByteArray(602, '\0'), false) + sized("data", pcm16, false) +
              sized("iXML", iXML, false))},
        {"float WAVE of an 18-byte format", "F-1_en_2021-03-04_15-06-02.wav",
         riff(fmtFloat + sized("data", float32, false) + sized("LIST", QByteArray(9000, 'l'), false))},
        {"AIFF with an annotation after the sound", "F-1_en_2021-03-04_15-06-03.aiff", "FORM" + formSize + form},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const QString path = QDir(takesFolder()).filePath(QString::fromLatin1(f.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        const std::optional<QByteArray> probed =
            runToolToPipe(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                           QStringLiteral("stream=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->trimmed().toDouble(), 3.0);
    }
    manager->showLocalRecordingControlPanel();
    ZNLocalRecordingModeWindowController* window = manager->windowManager();
    ASSERT_TRUE(window);
    QTableWidget* table = window->recordingFileTableView();
    ASSERT_TRUE(runUntil([&] { return table->rowCount() == int(std::size(files)); }));
    int length = -1;
    for (int column = 0; column < table->columnCount(); ++column)
        if (table->horizontalHeaderItem(column)->text() == QStringLiteral("Length"))
            length = column;
    ASSERT_GE(length, 0);
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_EQ(table->item(row, length)->text(), QStringLiteral("3.0 s")) << row;
    window->close();
}
