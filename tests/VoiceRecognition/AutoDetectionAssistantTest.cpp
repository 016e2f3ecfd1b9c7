/*
 * Drives the assistant window controller through whole passes (audio extraction, speech blocks,
 * recognition, matching, saving, review, import) on a real document in a temporary folder. The
 * controller gets its outside work as a set of replaceable functions: most tests pass scripted
 * ones that answer through the main queue, and a few leave some empty to run the real loader,
 * detector, matcher or recogniser. Recording views note the calls made to them, so tests compare
 * order as well as outcome. Since answers arrive as events, a test starts an action, runs events
 * until a condition holds, and checks then. Later fixtures build on the first one to cover
 * stopping a pass at each stage and importing links as timed lines.
 */
#include "Document/Document.h"
#include "Document/ZNProgressSheetView.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNDetectionState.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "VoiceRecognition/Assistant/ZNAssistantAudioLoader.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportTask.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionReviewView.h"
#include "VoiceRecognition/ZNAutoDetectionConnector.h"
#include "VoiceRecognition/ZNVoiceDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include <sys/resource.h>

namespace zn::test {
namespace {

// Answers every block on the main thread a little later, later blocks first within a batch, with
// the text "block <index>".
class FakeDecoder final : public ZNVoiceDecoder {
public:
    FakeDecoder() : ZNVoiceDecoder(NoLocalEngine{}) { }

    // Called off the main thread, as the first pass test checks, so the request records are
    // written under the mutex while the counters are atomics. With hold set the completion is only
    // stored, and cancelRequests answers it later.
    void detectData(const QByteArray& audio, qint64 index, Completion completion) override
    {
        {
            std::lock_guard lock(mutex);
            requests.push_back(index);
            sizes.push_back(audio.size());
            workerThread = !MainQueue::isMainThread();
        }
        // Keeps the highest number of requests open at once. A failed exchange reloads seen, so
        // the loop ends either when this thread has stored now or when another thread has already
        // recorded a value at least as high.
        const int now = ++outstanding;
        int seen = maxOutstanding.load();
        while (now > seen && !maxOutstanding.compare_exchange_weak(seen, now)) { }
        // A held request stays counted in outstanding, also after a cancel, so maxOutstanding is
        // meant for tests that do not hold.
        if (hold) {
            std::lock_guard lock(mutex);
            held.push_back(std::move(completion));
            return;
        }
        // Index 0 waits 16 ms, index 7 waits 2 ms and index 8 waits 16 ms again, so answers tend
        // to come back in reverse within a batch. A controller that stored texts by order of
        // arrival instead of by index would give them to the wrong blocks.
        mainQueue().after(0.002 * double(8 - index % 8), [this, index, completion] {
            // The count goes down before the completion runs. Otherwise a next request made in
            // response to this answer would be counted on top of it and the maximum would read one
            // too high.
            --outstanding;
            answeredOnMainThread = answeredOnMainThread && MainQueue::isMainThread();
            // answerFor wins over silent when both are set. The score carries the index, so block
            // 18 gets -118 and a text and score from different blocks can be told apart.
            if (answerFor)
                completion(answerFor(index), -100 - index);
            else if (silent.contains(index))
                completion(QString(), 0);
            else
                completion(QStringLiteral("block %1").arg(index), -100 - index);
        });
    }
    // As the local recogniser does: what is held answers at once, with no text.
    void cancelRequests() override
    {
        // The held completions are swapped out under the lock and posted after it is released, so
        // none of them runs with the mutex taken. A second cancel finds the list empty, which
        // keeps each completion from being answered twice.
        std::vector<Completion> dropped;
        {
            std::lock_guard lock(mutex);
            ++cancels;
            dropped = std::exchange(held, {});
        }
        for (Completion& completion : dropped)
            mainQueue().post([completion = std::move(completion)] { completion(QString(), 0); });
    }
    // These are floats that the matcher holds as doubles. The test therefore compares with
    // double(0.85f), which is not the same number as 0.85.
    float extremelyHighSimilarityThreshold() const override { return 0.85f; }
    float highSimilarityThreshold() const override { return 0.70f; }
    // Takes the lock because tests poll it from the main thread while workers may still be adding
    // requests.
    std::size_t requestCount()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    std::atomic_bool hold = false; // requests wait for a cancel
    std::mutex mutex; // guards the five below
    std::vector<Completion> held;
    int cancels = 0;
    std::vector<qint64> requests;
    std::vector<qsizetype> sizes;
    bool workerThread = false;
    std::atomic<int> outstanding{0};
    std::atomic<int> maxOutstanding{0};
    bool answeredOnMainThread = true; // main thread only
    // Block indexes answered with a null text and score 0, the way a recogniser reports that it
    // heard nothing.
    QSet<qint64> silent;
    std::function<QString(qint64)> answerFor; // main thread, when set
};

// Links the first line to the first block; remembers how it was set up.
class FakeMatcher final : public ZNAutoDetectionConnector {
public:
    // Counts the run at once but reports and completes from the main queue, as an asynchronous
    // matcher would. With no blocks or no script nodes it still completes, with an empty list, so
    // the pass can go on. The posted function holds a bare this, which the fixture's shared
    // matcher pointer keeps alive.
    void beginGenerateConnectionWithCompletion(Completion completion, Progress progress) override
    {
        ++runs;
        mainQueue().post([this, completion, progress] {
            progress(0.5);
            ZNConnectionList links;
            if (!m_scriptNodes.empty() && !m_audioBlocks.empty())
                links.push_back(ZNAutoDetectionConnection::connectionWithStatus(
                    ZNAutoDetectionConnection::kStatusTentative, m_audioBlocks.front(), m_scriptNodes.front()));
            completion(links);
        });
    }
    int runs = 0;
};

// Notes the controller's calls by name so that a test can compare the whole sequence. Running and
// stopped go to a list of their own, which keeps the loading sequence free of them.
class RecordingView final : public ZNAutoDetectionReviewView {
public:
    void loadPlayer() override { calls << "loadPlayer"; }
    void passRunningChanged(bool running) override { passes << (running ? "running" : "stopped"); }
    void loadAudioBlockViews() override { calls << "loadAudioBlockViews"; }
    void loadScriptNodeViews() override { calls << "loadScriptNodeViews"; }
    void scaleWaveFormPreviewToFit() override { calls << "fit"; }
    void prepareConnectionStatusView() override { calls << "prepareConnectionStatusView"; }
    void presentAssetSelectWindow() override { calls << "startSheet"; }
    void clearReview() override { calls << "clearReview"; }
    // Agrees at once and synchronously, so the effects of a reset can be checked right after
    // didTapReset returns. The counter shows whether the question was asked at all.
    void confirmReset(std::function<void()> reset) override
    {
        ++resetsAsked;
        reset();
    }
    QStringList calls;
    QStringList passes;
    int resetsAsked = 0;
};

// Stands in for the progress sheet with a visible flag and the end callback, without opening a
// window. Tests press Cancel by calling the stored action.
class RecordingSheet final : public ZNProgressSheetView {
public:
    bool isProgressSheetVisible() const override { return visible; }
    void setProgressValue(double fraction) override { values.push_back(fraction); }
    void setProgressMessage(const QString& message) override { messages << message; }
    void startProgressAnimation() override { }
    void stopProgressAnimation() override { }
    void beginProgressSheet(QWidget*, std::function<void()> didEnd) override
    {
        visible = true;
        m_didEnd = std::move(didEnd);
    }
    // The flag drops before the callback runs, so code in the callback already sees the sheet as
    // closed. The callback is moved out first, so it runs once per sheet and may itself begin a
    // new sheet without its new callback being wiped.
    void endProgressSheet(QWidget*) override
    {
        visible = false;
        if (m_didEnd)
            std::exchange(m_didEnd, {})();
    }
    void setCancelAction(std::function<void()> action) override { cancel = std::move(action); }
    bool isActivitySheetVisible() const override { return false; }
    void endActivitySheet(QWidget*) override { }

    bool visible = false;
    std::function<void()> cancel; // the sheet's Cancel, Escape and close
    std::vector<double> values;
    QStringList messages;

private:
    std::function<void()> m_didEnd;
};

// One second of 16 kHz mono samples per block, blocks 1 s apart.
std::vector<ZNWaveFormAudioBlockDescription> blocksOf(const QByteArray& samples, int count)
{
    std::vector<ZNWaveFormAudioBlockDescription> blocks;
    for (int i = 0; i < count; ++i) {
        ZNWaveFormAudioBlockDescription b;
        // Block 0 spans 0.5 s to 1.5 s, block 1 spans 2.5 s to 3.5 s, and so on, which puts a
        // one-second gap between neighbours.
        b.start = 2.0 * i + 0.5;
        b.end = 2.0 * i + 1.5;
        b.samplingRate = 16000;
        b.bitDepth = 16;
        // Each block carries the whole recording and not its own slice. Start and end tell where
        // in it the block lies.
        b.fullData = samples;
        blocks.push_back(b);
    }
    return blocks;
}

ZNAutoDetectionImportScriptNode row(const QString& text, const QString& character, const QString& cue = {})
{
    // The text is entered twice on purpose: once as the English entry of the row's languages and
    // once as the plain script. The cue number is set only when one is given, so a row without it
    // keeps the default.
    ZNAutoDetectionImportScriptNode r;
    r.addScript(text, QStringLiteral("en"));
    r.script = text;
    r.characterName = character;
    if (!cue.isEmpty())
        r.cueNumber = cue;
    return r;
}

// Owns the document, the scripted services' state and the controller under test. Member order
// matters: defaults is built from dir, and controller is declared last so that it is destroyed
// before the view, decoder and document it was given.
class AutoDetectionAssistant : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document = std::make_unique<Document>(&defaults);
        document->findOrCreateProject();
        document->setProgressSheetView(&sheet);
        drainEvents();
        // The fakes decode nothing, but the media file must be found.
        QFile movie(dir.filePath(QStringLiteral("movie.mov")));
        // Opening for writing is enough to create an empty file, which is all that a pass with
        // scripted extraction needs to find.
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        media = context().insert<ZNMediaFile>();
        media->setOriginalPath(movie.fileName());
        context().processPendingChanges();
    }
    // The controller goes first so that nothing new is started. Then the pool's jobs finish and
    // the events they posted run, all while the document still exists; only after that is it
    // closed.
    void TearDown() override
    {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
        document->close();
        installScriptedAlerts();
    }

    ObjectContext& context() { return *document->managedObjectContext(); }

    // Builds services that make a pass of the given number of one-second blocks without reading
    // any media. A test may overwrite single entries before handing them to makeController, and an
    // empty function there selects the real implementation.
    ZNAutoDetectionImportWindowController::Services fakes(int blocks)
    {
        ZNAutoDetectionImportWindowController::Services s;
        // Two bytes per sample at 16 kHz for 2 * blocks + 1 seconds, which covers the last block's
        // end at 2 * blocks - 0.5. For 19 blocks that is 39 s or 1,248,000 bytes; for none it is
        // still one second of audio.
        samples = QByteArray(2 * 16000 * (2 * blocks + 1), '\1');
        s.extractAudio = [this](const QString&, std::function<void(double)>,
                                std::function<void(Expected<QByteArray>)> done, std::function<void(const QString&)>) {
            ++extractions;
            // Reads samples when the event runs and not when the services are made, so a test can
            // replace the recording after calling fakes.
            mainQueue().post([this, done] { done(samples); });
            return std::function<void()>();
        };
        s.detectSpeechBlocks = [blocks](const QByteArray& data, double, double) { return blocksOf(data, blocks); };
        // Notes which engine was asked for and hands out the fixture's one decoder. An empty
        // enginesAsked afterwards shows that a pass went by without needing recognition.
        s.decoder = [this](qint32 engine) -> ZNVoiceDecoder& {
            enginesAsked.push_back(engine);
            return decoder;
        };
        // The fixture keeps a reference to the matcher for later checks. It stays null until the
        // controller asks for one, so a null matcher shows that matching was not reached.
        s.makeGenerator = [this] {
            matcher = std::make_shared<FakeMatcher>();
            return matcher;
        };
        // Title and text are joined with a bar so that one string comparison checks both.
        s.showAlert = [this](const QString& title, const QString& text) { shownAlerts << title + u'|' + text; };
        s.showMessage = [this](const QString& title, const QString& text) { shownMessages << title + u'|' + text; };
        s.startDelaySeconds = 0.0;
        return s;
    }

    // Sets the view and both callbacks before windowDidLoad, because loading may already bring
    // back a saved pass and tell the view about it. When a controller from an earlier round is
    // still there, it is destroyed only after the new one has been constructed.
    void makeController(ZNAutoDetectionImportWindowController::Services services)
    {
        controller = std::make_unique<ZNAutoDetectionImportWindowController>(document.get(), std::move(services));
        controller->setView(&view);
        controller->setCompletion([this] { ++closed; });
        controller->setCancel([this] { ++cancelled; });
        controller->windowDidLoad();
    }

    // The start sheet's answer, then the window becoming key again.
    void startPass(const std::vector<ZNAutoDetectionImportScriptNode>& rows, bool recognise, qint32 engine = 0)
    {
        // Expects the start sheet as the first recorded call, so a test that runs several passes
        // has to clear view.calls before each one. value(0) gives an empty string when nothing was
        // recorded, which fails the check instead of crashing.
        controller->windowDidShow();
        EXPECT_EQ(view.calls.value(0), QStringLiteral("startSheet"));
        // The options set what the first pass test reads back: the language ends up as the
        // decoder's selected language, and the merge option as the matcher's permission to combine
        // lines of different characters.
        controller->startSheetDidFinish(media, rows, engine, recognise,
                                        {{QStringLiteral("auto_sync_lan_code"), QStringLiteral("en")},
                                         {QStringLiteral("auto_sync_can_merge_diff_char_lines"), true}});
        controller->windowDidShow();
    }

    bool reviewing()
    {
        // Waits for both conditions, since a running pass can already hold script nodes and the
        // review is only usable once the progress sheet is gone. The result is false when the time
        // limit passes first.
        return runUntil([&] { return controller->hasContent() && !sheet.visible; }, 20000);
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    RecordingSheet sheet;
    RecordingView view;
    std::unique_ptr<Document> document;
    ZNMediaFile* media = nullptr;
    FakeDecoder decoder;
    std::shared_ptr<FakeMatcher> matcher;
    std::vector<qint32> enginesAsked;
    QStringList shownAlerts;
    QStringList shownMessages;
    QByteArray samples;
    std::unique_ptr<ZNAutoDetectionImportWindowController> controller;
    // How often the controller's completion and cancel callbacks ran. A successful import raises
    // the first; leaving by the Close button or the start sheet's Cancel raises the second.
    int closed = 0;
    int cancelled = 0;
    int extractions = 0;
};

// The audio that detection analyses keeps the sound of a movie whose sound starts apart from its picture
// where it is heard against the picture, so that the blocks found in it land on the picture's times.
TEST(AutoDetectionAudio, TheSoundKeepsItsPlaceAgainstThePicture)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    // Both directions are needed: a late sound must be padded and an early one cut, and an error
    // in either would shift each detected block by half a second.
    for (const double soundStart : {0.5, -0.5}) {
        SCOPED_TRACE(soundStart);
        const QString movie = media.offsetSoundMovie(
            soundStart > 0 ? QStringLiteral("late.mp4") : QStringLiteral("early.mp4"), soundStart, {"-c:a", "aac"});
        ASSERT_FALSE(movie.isEmpty());
        // The outer optional tells whether an answer has arrived, the inner Expected whether it is
        // audio or an error.
        std::optional<Expected<QByteArray>> audio;
        ZNAssistantAudioLoader::extractDetectionAudio(
            movie, [](double) {}, [&](Expected<QByteArray> decoded) { audio = std::move(decoded); },
            [](const QString&) {});
        ASSERT_TRUE(runUntil([&] { return audio.has_value(); }, 30000));
        ASSERT_TRUE(*audio) << (*audio).error().message.toStdString();
        const QByteArray& pcm = **audio;
        // The audio is 16-bit mono at 16 kHz, so the byte count is halved to get samples and the
        // sample position divided by 16000 gives seconds. The tolerance of 0.005 s is 80 samples.
        const qsizetype burst =
            firstLoudSample(reinterpret_cast<const qint16*>(pcm.constData()), pcm.size() / 2, 32768.0);
        EXPECT_NEAR(double(burst) / 16000.0, MediaFolder::kOffsetSoundBurst, 0.005);
    }
}

TEST_F(AutoDetectionAssistant, RecognisesInBatchesOfEightThenMatchesSavesAndReviews)
{
    // 19 blocks make two full batches of eight and a last one of three, which covers both the full
    // and the partly filled batch.
    makeController(fakes(19));
    startPass({row("Hello", "Anna"), row("Bye", "Ben")}, true);
    ASSERT_TRUE(reviewing());

    {
        std::lock_guard lock(decoder.mutex);
        // Requests must go out in index order, 0 to 18, even though the fake answers them in a
        // different order.
        std::vector<qint64> expected(19);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(decoder.requests, expected);
        EXPECT_TRUE(decoder.workerThread);
        // The first block starts at 0.5 s, and the decoder is given 0.1 s of sound before it. From
        // sample 6400 to sample 24000 is 17600 samples, or 35200 bytes.
        EXPECT_EQ(decoder.sizes.front(), 2 * (24000 - 6400)); // 0.4 s to 1.5 s
    }
    EXPECT_EQ(decoder.maxOutstanding.load(), 8); // batches 8, 8 and 3: never 9
    EXPECT_TRUE(decoder.answeredOnMainThread);
    EXPECT_EQ(enginesAsked.front(), 0);
    EXPECT_EQ(decoder.selectedLanguageCode(), QStringLiteral("en"));
    // Looks for 1.0 anywhere in the list, because later stages report progress on the same sheet
    // and the last value need not be this one.
    EXPECT_TRUE(std::find(sheet.values.begin(), sheet.values.end(), 1.0) != sheet.values.end());
    for (const char* stage : {"Importing audio metadata...", "Detecting speech...", "Performing voice recognition...",
                              "Matching scripts...", "Saving..."})
        EXPECT_TRUE(sheet.messages.contains(QString::fromLatin1(stage))) << stage;

    // The detected blocks carry the answers; the working copy too, as fresh objects.
    ASSERT_EQ(controller->originalAudioBlocks().size(), 19u);
    // Block 18 belongs to the last batch of three and still has to get its own text and its own
    // score, -100 - 18.
    EXPECT_EQ(controller->originalAudioBlocks()[18]->recognizedText, QStringLiteral("block 18"));
    EXPECT_EQ(controller->originalAudioBlocks()[18]->recognizedScore, -118.0);
    ASSERT_EQ(controller->audioBlocks().size(), 19u);
    // The review works on copies: a different object with the same uuid. Editing a working block
    // thus leaves the detected one as it was, while the two can still be matched up.
    EXPECT_NE(controller->audioBlocks()[0], controller->originalAudioBlocks()[0]);
    EXPECT_EQ(controller->audioBlocks()[0]->uuid, controller->originalAudioBlocks()[0]->uuid);
    EXPECT_EQ(controller->audioBlocks()[3]->recognizedText, QStringLiteral("block 3"));

    ASSERT_TRUE(matcher);
    // The thresholds must come from the decoder in use, since its two values are the ones the
    // matcher is expected to hold.
    EXPECT_EQ(matcher->extremelyHighSimilarityThreshold(), double(0.85f));
    EXPECT_EQ(matcher->highSimilarityThreshold(), double(0.70f));
    EXPECT_EQ(matcher->minNumberOfBlocksCanCombine(), 2u);
    EXPECT_EQ(matcher->maxNumberOfBlocksCanCombine(), 5u);
    EXPECT_TRUE(matcher->canCombineScriptNodesWithOtherCharacters());
    EXPECT_EQ(controller->connections().size(), 1u);
    EXPECT_TRUE(controller->connectionGenerated());
    EXPECT_TRUE(controller->hasDetectionProgress());
    // Counts the rows in the document's context, which shows that the pass was saved there and not
    // merely kept in the controller.
    EXPECT_EQ(ZNDetectionState::scriptNodes(context()).size(), 2u);
    // Compares the whole list, so an extra, missing or reordered call fails. The blocks and script
    // nodes have to be loaded before the connection status is prepared from them.
    EXPECT_EQ(view.calls, QStringList({"startSheet", "loadPlayer", "fit", "loadAudioBlockViews", "loadScriptNodeViews",
                                       "prepareConnectionStatusView"}));
}

TEST_F(AutoDetectionAssistant, ABlockWithoutAnswerKeepsNoText)
{
    makeController(fakes(3));
    decoder.silent = {1};
    startPass({row("Hello", "Anna")}, true);
    ASSERT_TRUE(reviewing());
    // Checks for a null string and not merely an empty one: a block that was not heard has no text
    // at all. Its neighbours are answered normally, so one silent block must not stop the batch.
    EXPECT_TRUE(controller->originalAudioBlocks()[1]->recognizedText.isNull());
    EXPECT_EQ(controller->originalAudioBlocks()[1]->recognizedScore, 0.0);
}

TEST_F(AutoDetectionAssistant, NoSpeechMatchesAnEmptyList)
{
    makeController(fakes(0));
    startPass({row("Hello", "Anna")}, true);
    ASSERT_TRUE(reviewing());
    // With no blocks there is nothing to ask the decoder, yet the matcher still runs once on an
    // empty list. The pass therefore ends by its usual route and the review opens.
    EXPECT_TRUE(decoder.requests.empty());
    ASSERT_TRUE(matcher);
    EXPECT_EQ(matcher->runs, 1);
    EXPECT_TRUE(matcher->audioBlocks().empty());
    EXPECT_TRUE(controller->connections().empty());
}

TEST_F(AutoDetectionAssistant, WithoutRecognitionTheReviewOpensWithBlocksAndNoLinks)
{
    makeController(fakes(4));
    // The cloud engine is chosen but recognition is off, so the choice must have no effect:
    // neither a decoder nor a matcher is asked for. The blocks and the script still reach the
    // review, and the pass is saved.
    startPass({row("Hello", "Anna")}, false, ZNAutoDetectionImportWindowController::kEngineCloud);
    ASSERT_TRUE(reviewing());
    EXPECT_TRUE(enginesAsked.empty());
    EXPECT_FALSE(matcher);
    EXPECT_EQ(controller->audioBlocks().size(), 4u);
    EXPECT_EQ(controller->scriptNodes().size(), 1u);
    EXPECT_TRUE(controller->connections().empty());
    EXPECT_TRUE(controller->hasDetectionProgress());
}

TEST_F(AutoDetectionAssistant, TheCloudEngineIsAskedFor)
{
    makeController(fakes(1));
    startPass({row("Hello", "Anna")}, true, ZNAutoDetectionImportWindowController::kEngineCloud);
    ASSERT_TRUE(reviewing());
    EXPECT_EQ(enginesAsked.front(), ZNAutoDetectionImportWindowController::kEngineCloud);
}

TEST_F(AutoDetectionAssistant, MediaThatCannotBeLoadedClosesTheSheetAndSaysWhy)
{
    // One way for a media file to be unusable: its name, how to create it, and a part of the alert
    // that must appear.
    struct Case {
        const char* file;
        std::function<void(const QString& path)> make;
        const char* message;
    };
    // The three cases fail at successive points: a file that exists but is not media, a file that
    // does not exist, and a movie with a picture but no sound. The missing file's creator does
    // nothing on purpose.
    const Case cases[] = {
        {"notes.mov",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("this is not a movie");
         },
         "Failed to load media metadata"},
        {"missing.mov", [](const QString&) {}, "Failed to load media from ~"},
        {"silent.mov",
         [](const QString& path) {
             if (hasTool(QStringLiteral("ffmpeg")))
                 runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=64x48:r=10", "-t", "1",
                                    "-c:v", "mpeg4", path});
         },
         "Failed to load audio track"},
    };
    // The alert shortens the home folder to a tilde, so the home must be the folder that holds the
    // missing file for the expected text to match.
    ScopedHome home; // "~" then stands for the test's folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(home.path()).filePath(QString::fromLatin1(c.file));
        c.make(path);
        if (QString::fromLatin1(c.file) == QStringLiteral("silent.mov") && !QFile::exists(path))
            continue; // no ffmpeg to make it
        media->setOriginalPath(path);
        auto services = fakes(1);
        // Only extraction is real here. The scripted decoder stays in place so that its empty
        // request list can show the pass stopped before recognition.
        services.extractAudio = {}; // the real loader
        // Both records are cleared for each case: startPass expects the start sheet as the first
        // call, and the checks below count exactly one alert.
        shownAlerts.clear();
        view.calls.clear();
        makeController(std::move(services));
        startPass({row("Hello", "Anna")}, true);
        ASSERT_TRUE(runUntil([&] { return !shownAlerts.isEmpty(); }, 20000));
        EXPECT_TRUE(shownAlerts.front().contains(QString::fromLatin1(c.message))) << shownAlerts.front().toStdString();
        EXPECT_TRUE(runUntil([&] { return !sheet.visible; }));
        // A failed load must leave no saved pass, or the next opening of the assistant would try
        // to restore it.
        EXPECT_FALSE(controller->hasDetectionProgress());
        EXPECT_TRUE(decoder.requests.empty());
        // Becoming key again offers the start sheet instead of failing on the same file again.
        view.calls.clear();
        // The controller has to forget the failed choice. The alert count below stays at one,
        // which shows that the bad file was not tried again.
        controller->windowDidShow();
        drainEvents();
        EXPECT_EQ(view.calls, QStringList({"startSheet"}));
        EXPECT_EQ(shownAlerts.size(), 1);
    }
}

TEST_F(AutoDetectionAssistant, BecomingKeyWhileLoadingStartsNoSecondPass)
{
    auto services = fakes(2);
    makeController(std::move(services));
    startPass({row("Hello", "Anna")}, true);
    // No events run between these calls, so the extraction started by startPass has not answered
    // yet. That is the moment in which a second pass could slip in.
    controller->windowDidShow(); // the progress sheet ended and the window is key again
    controller->windowDidShow();
    ASSERT_TRUE(reviewing());
    EXPECT_EQ(extractions, 1);
    EXPECT_EQ(matcher->runs, 1);
}

TEST_F(AutoDetectionAssistant, ResetDropsThePassAndAsksForANewOne)
{
    makeController(fakes(3));
    startPass({row("Hello", "Anna")}, true);
    ASSERT_TRUE(reviewing());
    // Moved away from their defaults so that the values checked after the reset, 0.2 and 10.0, can
    // only come from the reset itself. The minimum length is not changed and is merely checked to
    // be 0.05.
    controller->setAudioBlockMergeThreshold(0.6);
    controller->setOneSecondInPoints(80);
    view.calls.clear();
    // The recording view agrees at once, so the whole reset has happened when this returns and no
    // events need to run.
    controller->didTapReset();
    EXPECT_FALSE(controller->hasDetectionProgress());
    // The saved rows must go along with the lists in memory, otherwise the dropped pass would come
    // back when the assistant opens again.
    EXPECT_EQ(context().count<ZNDetectionScriptNode>(), 0u);
    EXPECT_TRUE(controller->scriptNodes().empty());
    EXPECT_TRUE(controller->audioBlocks().empty());
    EXPECT_TRUE(controller->connections().empty());
    EXPECT_FALSE(controller->mediaFile());
    EXPECT_FALSE(controller->hasContent());
    EXPECT_EQ(controller->audioBlockMergeThreshold(), 0.2);
    EXPECT_EQ(controller->audioBlockMinimumLength(), 0.05);
    EXPECT_EQ(controller->oneSecondInPoints(), 10.0);
    // The review is cleared before the start sheet is offered, and the sheet comes without waiting
    // for another activation.
    EXPECT_EQ(view.calls, QStringList({"clearReview", "startSheet"}));
}

// A saved pass comes back when the assistant opens again, straight into the review.
TEST_F(AutoDetectionAssistant, ASavedPassOpensInTheReview)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString movie = dir.filePath(QStringLiteral("tone.mov"));
    ASSERT_TRUE(runTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=64x48:r=10", "-f",
                                   "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-t", "2", "-c:v", "mpeg4",
                                   "-c:a", "pcm_s16le", movie}));
    media->setOriginalPath(movie);
    makeController(fakes(2));
    startPass({row("Hello", "Anna"), row("Bye", "Ben")}, true);
    ASSERT_TRUE(reviewing());
    controller->windowWillClose();
    // Closing the window may start a save. The second controller reads the same document, so it
    // must not be created before that save has ended.
    ASSERT_TRUE(runUntil([&] { return !controller->isProgressSaving(); }));

    // A view of its own keeps the first controller's calls out of the record, which the checks for
    // absent calls depend on.
    RecordingView second;
    ZNAutoDetectionImportWindowController again(document.get(), fakes(2));
    again.setView(&second);
    again.windowDidLoad();
    // The content arrives before windowDidShow is called, so the restore is started by loading the
    // window. Showing it afterwards must find the content and skip the start sheet.
    ASSERT_TRUE(runUntil([&] { return again.hasContent(); }, 20000));
    again.windowDidShow();
    drainEvents();
    EXPECT_FALSE(second.calls.contains(QStringLiteral("startSheet")));
    EXPECT_FALSE(second.calls.contains(QStringLiteral("fit"))); // the zoom was kept
    EXPECT_EQ(again.scriptNodes().size(), 2u);
    EXPECT_EQ(again.audioBlocks().size(), 2u);
    EXPECT_EQ(again.connections().size(), 1u);
    // Both controllers were given services for two blocks, so the audio has the same length each
    // time: 2 * 16000 * 5 = 160000 bytes.
    EXPECT_EQ(again.audioData().size(), samples.size());
    EXPECT_EQ(again.mediaFile(), media);
}

TEST_F(AutoDetectionAssistant, CancellingTheStartSheetClosesAndIgnoresLaterActivations)
{
    makeController(fakes(1));
    controller->windowDidShow();
    controller->startSheetDidCancel();
    EXPECT_EQ(cancelled, 1);
    // The cancelled controller may still be activated before its window goes away. The list keeps
    // its single entry, so the start sheet is not offered a second time.
    controller->windowDidShow();
    EXPECT_EQ(view.calls, QStringList({"startSheet"}));
}

// A save asked for while one runs is not lost: it runs after it with the newer state, and both
// completions run.
TEST_F(AutoDetectionAssistant, ASaveDuringASaveRunsAfterItAndEveryCompletionRuns)
{
    makeController(fakes(0));
    controller->processScriptNodes({row("one", "Anna")});
    int first = 0;
    int second = 0;
    // No events run from here to the last save request, so the first save is still under way when
    // the script grows from one row to three and two more saves are asked for.
    controller->saveAutoDetectionStatus(true, [&] { ++first; });
    EXPECT_TRUE(controller->isProgressSaving());
    controller->processScriptNodes({row("one", "Anna"), row("two", "Anna"), row("three", "Ben")});
    controller->saveAutoDetectionStatus(false, [&] { ++second; });
    controller->saveAutoDetectionStatus(false, [&] { ++second; });
    // Both later requests must have their completion run, even though one save of the newest state
    // could serve the two of them.
    ASSERT_TRUE(runUntil([&] { return first == 1 && second == 2 && !controller->isProgressSaving(); }));
    drainEvents();
    // Three rows and not one: the state written last is the one set while the first save was
    // running.
    EXPECT_EQ(ZNDetectionState::scriptNodes(context()).size(), 3u);
    // Saves must leave the user's undo working, however they overlap.
    EXPECT_TRUE(context().undoManager()->isUndoRegistrationEnabled());
}

// A block with a text and the fixed score -7 but no audio data, which is enough for saving,
// linking and importing.
ZNAudioBlockRef makeBlock(double start, double end, const QString& text)
{
    auto b = std::make_shared<ZNWaveFormAudioBlockDescription>();
    b->start = start;
    b->end = end;
    b->samplingRate = 16000;
    b->bitDepth = 16;
    b->recognizedText = text;
    b->recognizedScore = -7;
    return b;
}

TEST_F(AutoDetectionAssistant, SavesAndRestoresThePassThroughTheProjectFile)
{
    makeController(fakes(0));
    controller->processScriptNodes({row("one", "Anna", "101"), row("two", "Ben"), row("three", "Ben")});
    ZNScriptNodeList& rows = controller->scriptNodes();
    rows[1]->modified = true;
    // Five detected blocks against four working ones: the differing counts would show if the two
    // lists were mixed up when saved or restored. Together they make the nine stored blocks
    // checked below.
    for (int i = 0; i < 5; ++i)
        controller->originalAudioBlocks().push_back(makeBlock(i, i + 0.5, QStringLiteral("heard %1").arg(i)));
    for (int i = 0; i < 4; ++i)
        controller->audioBlocks().push_back(makeBlock(i, i + 0.5, QStringLiteral("heard %1").arg(i)));
    ZNAudioBlockList& blocks = controller->audioBlocks();
    ZNConnectionList& links = controller->connections();
    // One link for each of the statuses 10, 15 and 20. The first is only a proposal and is not
    // stored, so three links here become two stored ones.
    links.push_back(ZNAutoDetectionConnection::connectionWithStatus(10, blocks[0], rows[0]));
    ZNConnectionRef tentative = ZNAutoDetectionConnection::connectionWithStatus(15, blocks[1], rows[1]);
    // The link covers two blocks, 1.0 to 1.5 s and 2.0 to 2.5 s. Its merged duration of 1.5 s runs
    // from the first start to the last end and includes the gap; adding the blocks alone would
    // give 1.0 s.
    tentative->mergeBlocks = {blocks[1], blocks[2]};
    links.push_back(tentative);
    links.push_back(ZNAutoDetectionConnection::connectionWithStatus(20, blocks[3], rows[2]));
    controller->setAudioBlockMergeThreshold(0.3);
    controller->setOneSecondInPoints(42);
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    bool saved = false;
    controller->saveAutoDetectionStatus(true, [&] { saved = true; });
    ASSERT_TRUE(runUntil([&] { return saved; }));
    drainEvents();

    EXPECT_EQ(context().count<ZNDetectionScriptNode>(), 3u);
    EXPECT_EQ(context().count<ZNDetectionAudioBlock>(), 9u);
    EXPECT_EQ(ZNDetectionState::audioBlocks(context(), true).size(), 5u);
    EXPECT_EQ(context().count<ZNDetectionConnection>(), 2u);
    EXPECT_EQ(context().count<ZNDetectionProgress>(), 1u);

    // Writes the project to disk and reads it into a second document, so the restored state can
    // only come from the file and not from objects still in memory.
    const QString path = dir.filePath(QStringLiteral("pass.znproj"));
    ZNError error;
    ASSERT_TRUE(context().saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
    auto reopened = std::make_unique<Document>(&defaults);
    ASSERT_TRUE(reopened->readFromURL(path, &error)) << error.message.toStdString();
    ZNAutoDetectionImportWindowController restored(reopened.get(), fakes(0));
    // Calls the restore directly, with no view set and no window loaded, so that only the reading
    // of the stored pass is tested.
    restored.restoreAutoDetectionStatus();
    EXPECT_TRUE(restored.hasDetectionProgress());
    ASSERT_EQ(restored.scriptNodes().size(), 3u);
    EXPECT_EQ(restored.scriptNodes()[1]->script, QStringLiteral("two"));
    EXPECT_EQ(restored.scriptNodes()[1]->characterName, QStringLiteral("Ben"));
    EXPECT_TRUE(restored.scriptNodes()[1]->modified);
    EXPECT_TRUE(restored.scriptNodes()[0]->cueNumber.isEmpty()); // not saved
    EXPECT_EQ(restored.originalAudioBlocks().size(), 5u);
    ASSERT_EQ(restored.audioBlocks().size(), 4u);
    EXPECT_EQ(restored.audioBlocks()[2]->recognizedText, QStringLiteral("heard 2"));
    ASSERT_EQ(restored.connections().size(), 2u); // the proposal is gone
    ZNConnectionList sorted = restored.connections();
    // Sorted by status so that the checks below do not depend on the order in which the links were
    // read back.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a->status < b->status; });
    EXPECT_EQ(sorted[0]->status, 15);
    EXPECT_EQ(sorted[0]->scriptNode, restored.scriptNodes()[1]);
    // Compares pointers: a restored link has to refer to the very objects in the working list, or
    // a change made to a block in the review would not reach its link.
    EXPECT_EQ(sorted[0]->mergeBlocks, ZNAudioBlockList({restored.audioBlocks()[1], restored.audioBlocks()[2]}));
    EXPECT_DOUBLE_EQ(sorted[0]->mergedDuration(), 1.5);
    EXPECT_EQ(sorted[1]->status, 20);
    // The way back from a block to its link is a weak reference, which has to be set up again
    // after loading.
    EXPECT_EQ(restored.audioBlocks()[3]->connection.lock(), sorted[1]);
    EXPECT_EQ(restored.audioBlockMergeThreshold(), 0.3);
    EXPECT_EQ(restored.oneSecondInPoints(), 42.0);
    EXPECT_TRUE(restored.hasStoreZoomLevel());

    // Closed as it was restored, the window leaves the project unedited; changed, it is kept.
    const auto closeWindow = [&] {
        restored.windowWillClose();
        ASSERT_TRUE(runUntil([&] { return !restored.isProgressSaving(); }));
        drainEvents();
    };
    // Restoring by itself must not count as an edit.
    ASSERT_FALSE(reopened->isDocumentEdited());
    closeWindow();
    EXPECT_FALSE(reopened->isDocumentEdited()) << "nothing changed in the review";
    // The threshold was restored as 0.3, so 0.4 is a real change and the next close has to store
    // it.
    restored.setAudioBlockMergeThreshold(0.4);
    closeWindow();
    EXPECT_TRUE(reopened->isDocumentEdited()) << "a review's change is the project's";
    reopened->close();
}

// Without the recogniser's models a pass would find blocks, hear nothing and link nothing: it
// stops before the extraction and says which files are missing and how to get them.
TEST_F(AutoDetectionAssistant, MissingModelsStopThePassAndSayWhichAndHowToInstallThem)
{
    QTemporaryDir empty;
    // Points the real recogniser at an empty folder, so the models are missing whether or not the
    // machine has them installed.
    defaults.setString(kZNSpeechModelFolderKey, empty.path());
    ZNVoiceDecoder local(defaults);
    // The same missing models must stop a pass that recognises and must not hinder one that only
    // finds the blocks.
    for (const bool recognise : {true, false}) {
        SCOPED_TRACE(recognise);
        auto services = fakes(2);
        extractions = 0;
        services.decoder = [&](qint32) -> ZNVoiceDecoder& { return local; };
        shownAlerts.clear();
        view.calls.clear();
        makeController(std::move(services));
        startPass({row("Hello", "Anna")}, recognise);
        if (!recognise) {
            ASSERT_TRUE(reviewing());
            EXPECT_TRUE(shownAlerts.isEmpty());
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return !shownAlerts.isEmpty(); }));
        drainEvents();
        // The check for the models comes before the work: nothing was extracted, which spares the
        // user a long wait for a pass that cannot succeed.
        EXPECT_EQ(extractions, 0);
        EXPECT_FALSE(controller->isPassRunning());
        EXPECT_FALSE(sheet.visible);
        ASSERT_EQ(shownAlerts.size(), 1);
        // The alert must name the full path of each missing file and also the package that
        // provides them.
        for (const QString& expected : {empty.filePath("en-us"), empty.filePath("en-us.lm.bin"),
                                        empty.filePath("cmudict-en-us.dict"), QStringLiteral("pocketsphinx-en-us")})
            EXPECT_TRUE(shownAlerts.front().contains(expected)) << shownAlerts.front().toStdString();
        // The next activation offers the start sheet again.
        view.calls.clear();
        controller->windowDidShow();
        EXPECT_EQ(view.calls, QStringList({"startSheet"}));
        controller.reset();
    }
}

TEST_F(AutoDetectionAssistant, ASaveWithNothingToReviewLeavesNoProgress)
{
    makeController(fakes(0));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    // A detected block, audio and a media file are present, but no script nodes and no working
    // blocks. That is not a pass worth storing, yet the save's completion must still run.
    controller->originalAudioBlocks().push_back(makeBlock(0, 1, QStringLiteral("x")));
    bool saved = false;
    controller->saveAutoDetectionStatus(true, [&] { saved = true; });
    ASSERT_TRUE(runUntil([&] { return saved; }));
    drainEvents();
    EXPECT_EQ(context().count<ZNDetectionProgress>(), 0u);
    EXPECT_FALSE(controller->hasDetectionProgress());
}

// --- import

enum class Stage { Extracting, Recognising, Reviewing };
// How a pass is left. The order has to match the names in stopCaseName, which are looked up by the
// enumerator's number; the same holds for the stages.
enum class Way { Cancel, SheetCancel, CloseProject, Quit };

// Adds only the parameters, a stage and a way out, to the assistant's fixture.
class AutoDetectionStop : public AutoDetectionAssistant,
                          public ::testing::WithParamInterface<std::tuple<Stage, Way>> { };

// However a pass is left (the Close button, the progress sheet's Cancel, the project closing, the
// application quitting: the project closes and then no event runs any more), nothing of it goes
// on, and no thread of it is left that would hold up the end of the application.
TEST_P(AutoDetectionStop, NothingGoesOnAndNoThreadIsLeftWaiting)
{
    const auto [stage, way] = GetParam();
    // More blocks than one batch holds, so a pass that wrongly went on after the stop would ask
    // for the next eight and raise the request count.
    auto services = fakes(20);
    bool extractionStopped = false;
    if (stage == Stage::Extracting)
        services.extractAudio = [&](const QString&, std::function<void(double)>,
                                    std::function<void(Expected<QByteArray>)>, std::function<void(const QString&)>) {
            // The extraction never delivers, which keeps the pass in this stage. The returned
            // function is what the controller calls to stop it, and the flag proves that it did.
            return std::function<void()>([&] { extractionStopped = true; });
        };
    decoder.hold = stage == Stage::Recognising;
    makeController(std::move(services));
    startPass({row("Hello", "Anna"), row("Bye", "Ben")}, true);
    switch (stage) {
    case Stage::Extracting:
        ASSERT_TRUE(runUntil([&] { return sheet.messages.contains("Importing audio metadata..."); }));
        break;
    case Stage::Recognising:
        // With hold set no answer comes, so the count stays at the first batch of eight while the
        // pass waits for it.
        ASSERT_TRUE(runUntil([&] { return decoder.requestCount() == 8; }));
        break;
    case Stage::Reviewing:
        ASSERT_TRUE(reviewing());
        break;
    }
    drainEvents();
    ASSERT_EQ(controller->isPassRunning(), stage != Stage::Reviewing);
    // Taken after the events have been drained. Any request beyond this number was made after the
    // pass was left.
    const std::size_t requested = decoder.requestCount();

    if (way == Way::Cancel) {
        controller->didTapCancel();
        EXPECT_EQ(cancelled, 1);
        EXPECT_FALSE(sheet.visible);
        EXPECT_FALSE(controller->isPassRunning());
    } else if (way == Way::SheetCancel) {
        // In the review the progress sheet is already gone, so this combination only checks that
        // the review is there.
        if (stage == Stage::Reviewing) {
            EXPECT_FALSE(sheet.visible); // nothing to cancel: the review stays
            EXPECT_TRUE(controller->hasContent());
            return;
        }
        ASSERT_TRUE(sheet.visible);
        ASSERT_TRUE(sheet.cancel);
        sheet.cancel();
        drainEvents();
        // Cancelling on the sheet ends the pass but not the assistant, unlike the Close button,
        // which reports a cancel to its owner.
        EXPECT_EQ(cancelled, 0); // the assistant stays open
        EXPECT_FALSE(sheet.visible);
        EXPECT_FALSE(controller->isPassRunning());
    } else {
        // As the assistant closes with its document.
        controller->documentWillClose();
        controller->windowWillClose();
        controller.reset();
        document->close();
    }
    if (way == Way::Quit) {
        // These waits run no events. A worker that is blocked until the main thread answers could
        // not finish, and the wait would return false at its limit.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        EXPECT_TRUE(ZNAutoDetectionImportWindowController::workers().waitForDone(30000));
    }
    // The condition is never true, so this simply runs events for the whole time and gives
    // leftover answers a chance to show themselves.
    runUntil([] { return false; }, 300); // late answers, had anything gone on
    EXPECT_EQ(decoder.requestCount(), requested);
    if (stage == Stage::Recognising) {
        EXPECT_GE(decoder.cancels, 1);
    }
    if (stage == Stage::Extracting) {
        EXPECT_TRUE(extractionStopped);
    }
    // A pass that reached the review has made its matcher and saved its progress, so the remaining
    // checks do not apply to it.
    if (stage == Stage::Reviewing)
        return;
    EXPECT_FALSE(matcher);
    // For a closed project or a quit the controller has been destroyed above and must not be
    // touched any more.
    if (way != Way::Cancel && way != Way::SheetCancel)
        return;
    EXPECT_EQ(view.passes, QStringList({"running", "stopped"}));
    EXPECT_FALSE(controller->hasDetectionProgress());
    view.calls.clear();
    controller->windowDidShow();
    EXPECT_EQ(view.calls, QStringList({"startSheet"}));
}

// Gives each combination a readable test name, for example RecognisingThenSheetCancel. The enum
// values index the two arrays, so a new enumerator needs a name at the same position.
std::string stopCaseName(const ::testing::TestParamInfo<std::tuple<Stage, Way>>& param)
{
    static const char* stageNames[] = {"Extracting", "Recognising", "Reviewing"};
    static const char* wayNames[] = {"Cancel", "SheetCancel", "CloseProject", "Quit"};
    return std::string(stageNames[int(std::get<0>(param.param))]) + "Then" + wayNames[int(std::get<1>(param.param))];
}

INSTANTIATE_TEST_SUITE_P(Stages, AutoDetectionStop,
                         ::testing::Combine(::testing::Values(Stage::Extracting, Stage::Recognising, Stage::Reviewing),
                                            ::testing::Values(Way::Cancel, Way::SheetCancel, Way::CloseProject,
                                                              Way::Quit)),
                         stopCaseName);

// User and system time of the whole process, with worker threads included. 1.25 s of user time and
// 0.5 s of system time give 1.75.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The progress sheet's Cancel stops the local recogniser's decoders on the installed models,
// whether they are still loading their models or deep into long blocks: what they do after the
// cancel is measured in CPU time, so that a loaded machine neither hides nor feigns it, and in
// loads of the models measured here, as a busy machine makes every CPU second dearer. The load
// under way is finished; every decoder loading its models anyway took about eight loads, and
// finishing the blocks stopped deep into their speech two to three.
TEST_F(AutoDetectionAssistant, TheSheetsCancelStopsTheLocalDecodersSoon)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    if (!QFileInfo::exists(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin")))
        GTEST_SKIP() << "the English models of pocketsphinx are not installed";
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    ASSERT_TRUE(runTool("espeak-ng", {"-v", "en", "-s", "150", "-w", wav,
                                      "Nobody saw you at the station last night, and the guard at the gate says "
                                      "that he waited for hours in the rain before the last train left for the "
                                      "city. Then ask my brother, he walked to the market this morning and came "
                                      "back with the key to the old house on the hill by the river."}));
    // Raw output has no header, so the bytes read back are samples in the format the blocks
    // declare: 16 kHz, mono, 16 bits.
    ASSERT_TRUE(runTool("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}));
    QFile file(raw);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sentence = file.readAll();
    QByteArray speech;
    constexpr int kBlocks = 8; // as many as the assistant asks for at once
    // Long enough that the cancel finds each decoder inside its first block, not in the search's
    // last pass over a block it has read to its end, which cannot be stopped.
    constexpr double kBlockSeconds = 60.0;
    // Repeats the sentence until the recording covers all blocks: 2 * 16000 * 60 * 8 = 15,360,000
    // bytes, or eight minutes.
    while (speech.size() < 2 * 16000 * kBlockSeconds * kBlocks)
        speech += sentence;

    struct Case {
        const char* stage;
        int decoders;
        double cpuBeforeCancel; // seconds of the process's CPU time since the recognition began
        double loadsAfterCancel; // at most, in loads of the models
    };
    // Eight decoders are caught after 0.2 s of CPU time, while still loading, and may use up to
    // three loads more. Two decoders are caught after 8 s, well into their blocks, and may use
    // one.
    const Case cases[] = {
        {"loading the models", 8, 0.2, 3.0},
        {"deep into the blocks", 2, 8.0, 1.0},
    };
    // Measures one load in this process as the yardstick. If it takes 0.5 s, the first case allows
    // 1.5 s after the cancel and the second 0.5 s.
    const double loadStart = processCpuSeconds();
    ASSERT_TRUE(ZNVoiceDecoder::makePocketsphinxEngine(QStringLiteral("/usr/share/pocketsphinx/model/en-us")));
    const double oneLoad = processCpuSeconds() - loadStart;
    std::printf("one load of the models: %.2f s of CPU\n", oneLoad);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Held by pointer so that the test can destroy the decoder while the controller still
        // exists.
        auto local = std::make_unique<ZNVoiceDecoder>(defaults, c.decoders);
        auto services = fakes(0);
        // Must come after fakes, which sets samples itself. The scripted extraction reads the
        // member only when it delivers, so it hands out this speech.
        samples = speech;
        services.detectSpeechBlocks = [&](const QByteArray& data, double, double) {
            std::vector<ZNWaveFormAudioBlockDescription> blocks;
            for (int i = 0; i < kBlocks; ++i) {
                ZNWaveFormAudioBlockDescription b;
                // Block 0 runs from 0.5 s to 60 s, block 1 from 60.5 s to 120 s, and block 7 ends
                // at 480 s, within the recording built above.
                b.start = kBlockSeconds * i + 0.5;
                b.end = kBlockSeconds * (i + 1);
                b.samplingRate = 16000;
                b.bitDepth = 16;
                b.fullData = data;
                blocks.push_back(b);
            }
            return blocks;
        };
        services.decoder = [&](qint32) -> ZNVoiceDecoder& { return *local; };
        view.calls.clear();
        makeController(std::move(services));
        startPass({row("Nobody saw you", "Anna")}, true);
        // The stage's message marks the start of recognition. CPU time spent on extraction and
        // detection before it is left out of the count.
        ASSERT_TRUE(runUntil([&] { return sheet.messages.contains("Performing voice recognition..."); }, 60000));
        const double start = processCpuSeconds();
        ASSERT_TRUE(runUntil([&] { return processCpuSeconds() - start >= c.cpuBeforeCancel; }, 600000));
        ASSERT_TRUE(controller->isPassRunning());
        ASSERT_TRUE(sheet.cancel);
        // Read just before the cancel, so the measured span holds the cancel itself and all the
        // work the decoders still do until they are destroyed.
        const double cancelledAt = processCpuSeconds();
        sheet.cancel();
        // The decoder service refers to this pointer, so after this line the controller must have
        // no reason to ask for a decoder again. The checks below confirm that its pass has ended.
        local.reset(); // returns once every decoder has let go
        const double after = processCpuSeconds() - cancelledAt;
        std::printf("%s: %.2f s of CPU after the cancel\n", c.stage, after);
        EXPECT_LT(after, c.loadsAfterCancel * oneLoad);
        EXPECT_FALSE(controller->isPassRunning());
        drainEvents();
        controller.reset();
    }
}

// A pass that changes no line leaves the project as it was saved: while it runs, when it is
// cancelled (the Close button, the progress sheet's Cancel) and when the window then closes,
// nothing asks to save it.
TEST_F(AutoDetectionAssistant, APassThatChangesNoLineLeavesTheProjectUnedited)
{
    const QString path = dir.filePath(QStringLiteral("saved.znproj"));
    ZNError error;
    // Saving and reopening gives a document that counts as unedited. The one from SetUp has
    // already had objects inserted into it.
    ASSERT_TRUE(context().saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
    document->close();
    document = std::make_unique<Document>(&defaults);
    ASSERT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
    document->setProgressSheetView(&sheet);
    drainEvents();
    ASSERT_EQ(context().fetch<ZNMediaFile>().size(), 1u);
    // The fixture's media pointer belonged to the closed document's context, so it has to be
    // fetched again from the new one. The sheet must likewise be given to the new document.
    media = context().fetch<ZNMediaFile>().front();
    ASSERT_FALSE(document->isDocumentEdited());

    for (const Way way : {Way::Cancel, Way::SheetCancel}) {
        SCOPED_TRACE(way == Way::Cancel ? "the Close button" : "the sheet's Cancel");
        // Keeps the pass waiting in recognition, so the unedited state can be checked in the
        // middle of it. Three blocks fit in one batch, so three requests are all that come.
        decoder.hold = true;
        view.calls.clear();
        makeController(fakes(3));
        startPass({row("Hello", "Anna"), row("Bye", "Ben")}, true);
        ASSERT_TRUE(runUntil([&] { return decoder.requestCount() >= 3; }));
        drainEvents();
        EXPECT_FALSE(document->isDocumentEdited()) << "while the pass runs";
        if (way == Way::Cancel) {
            controller->didTapCancel();
        } else {
            ASSERT_TRUE(sheet.cancel);
            sheet.cancel();
        }
        // Closing may save, so the test waits for that to end before it looks at the edited flag
        // again.
        controller->windowWillClose();
        ASSERT_TRUE(runUntil([&] { return !controller->isProgressSaving(); }));
        drainEvents();
        EXPECT_FALSE(document->isDocumentEdited()) << "once cancelled";
        EXPECT_FALSE(controller->hasDetectionProgress());
        controller.reset();
        std::lock_guard lock(decoder.mutex);
        // The next round waits for three requests. Without clearing the list that wait would be
        // over before its pass had asked for anything.
        decoder.requests.clear();
    }
}

TEST_F(AutoDetectionAssistant, WhileAPassRunsResetAndImportDoNothing)
{
    decoder.hold = true;
    makeController(fakes(3));
    startPass({row("Hello", "Anna")}, true);
    ASSERT_TRUE(runUntil([&] { return decoder.requestCount() == 3; }));
    // A confirmed link gives the import something to work on. Without it didTapImport would do
    // nothing anyway, and the test would not show that the running pass is what holds it back.
    controller->connections().push_back(ZNAutoDetectionConnection::connectionWithStatus(
        ZNAutoDetectionConnection::kStatusConfirmed, std::make_shared<ZNWaveFormAudioBlockDescription>(),
        controller->scriptNodes().front()));
    bool importStarted = false;
    controller->services().willStartImportTask = [&](ZNAutoDetectionImportTask&) { importStarted = true; };
    controller->didTapReset();
    controller->didTapImport();
    drainEvents();
    // The reset is refused before the user is asked to confirm it, not after.
    EXPECT_EQ(view.resetsAsked, 0);
    EXPECT_FALSE(importStarted);
    EXPECT_TRUE(controller->isPassRunning());
    // Ends the waiting pass, so that its held requests are answered before TearDown waits for the
    // thread pool.
    controller->didTapCancel();
}

// Puts links straight into the controller and runs the import on them, without a pass before it.
// It can also build a movie with spoken sentences at known times for tests of the whole way.
class AutoDetectionImport : public AutoDetectionAssistant {
protected:
    // Adds a script node, a block and the link between them to the controller's lists, as a
    // finished pass would leave them. The default status 15 is imported; 10 marks a proposal,
    // which is not.
    ZNConnectionRef linkOf(const QString& text, const QString& character, double start, double end, qint32 status = 15)
    {
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->script = text;
        node->characterName = character;
        controller->scriptNodes().push_back(node);
        ZNAudioBlockRef block = makeBlock(start, end, text);
        controller->audioBlocks().push_back(block);
        ZNConnectionRef link = ZNAutoDetectionConnection::connectionWithStatus(status, block, node);
        controller->connections().push_back(link);
        return link;
    }
    // Runs an import to its end and returns whether it succeeded. There must be at least one link
    // to import: with none no task is started, and the wait would run to its limit and fail.
    bool import()
    {
        bool done = false;
        bool outcome = false;
        controller->services().willStartImportTask = [&](ZNAutoDetectionImportTask& task) {
            // Wraps the completion the controller has set and calls that one first. Once done is
            // true, the controller's own handling has already run and its results can be checked.
            task.setCompletionBlock([&, previous = task.completionBlock()](bool ok, const ZNError& e) {
                previous(ok, e);
                outcome = ok;
                done = true;
            });
            // Cancelling the task before it starts is the simplest way to make the import end as a
            // failure.
            if (failNext)
                task.setCancelled(true);
        };
        controller->didTapImport();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        EXPECT_TRUE(runUntil([&] { return !controller->isProgressSaving(); }));
        drainEvents();
        return outcome;
    }
    // A fetch promises no order, so the lines are sorted by start time to let tests address them
    // by position.
    std::vector<ZNFilmedLine*> filmedLines()
    {
        std::vector<ZNFilmedLine*> lines = context().fetch<ZNFilmedLine>();
        std::sort(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->start() < b->start(); });
        return lines;
    }
    bool failNext = false;

    // The sentences spoken by espeak-ng with gaps of silence, as the sound of a movie.
    void makeSpeechMovie()
    {
        // One gap before each of the four sentences and one after the last, so there must be one
        // more gap than sentences. The differing lengths make a line placed at the wrong sentence
        // easy to notice.
        const QStringList gaps = {"1.0", "1.3", "1.1", "1.6", "1.0"};
        QStringList parts;
        double at = 0.0;
        spoken.clear();
        // Runs once more than there are sentences: the last round adds the closing gap and then
        // leaves the loop.
        for (qsizetype i = 0; i <= sentences.size(); ++i) {
            const QString gap = dir.filePath(QStringLiteral("gap%1.wav").arg(i));
            ASSERT_TRUE(runTool("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", gaps[i]}));
            parts << gap;
            at += gaps[i].toDouble();
            if (i == sentences.size())
                break;
            const QString raw = dir.filePath(QStringLiteral("raw%1.wav").arg(i));
            const QString trimmed = dir.filePath(QStringLiteral("s%1.wav").arg(i));
            ASSERT_TRUE(runTool("espeak-ng", {"-v", "en", "-s", "150", "-w", raw, sentences[i]}));
            // Without espeak-ng's own lead-in and tail, the sentence starts where it is placed.
            ASSERT_TRUE(runTool("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", trimmed, "silence", "1", "0.02",
                                        "1%", "reverse", "silence", "1", "0.02", "1%", "reverse"}));
            // Asks for the real length of the trimmed speech instead of assuming one, since it
            // depends on the installed voice. If the first sentence lasts 1.5 s, it is noted as
            // 1.0 to 2.5 s and the second starts 1.3 s later, at 3.8 s.
            const std::optional<QByteArray> length = runToolToPipe("sox", {"--i", "-D", trimmed});
            ASSERT_TRUE(length);
            const double seconds = length->trimmed().toDouble();
            spoken.emplace_back(at, at + seconds);
            at += seconds;
            parts << trimmed;
        }
        const QString track = dir.filePath(QStringLiteral("track.wav"));
        ASSERT_TRUE(runTool("sox", parts + QStringList{track}));
        const QString movie = dir.filePath(QStringLiteral("speech.mov"));
        // The sound is stored as 48 kHz stereo, so the loader has to convert it to the 16 kHz mono
        // that detection uses. The black picture has no end of its own, and -shortest cuts it
        // where the sound stops.
        ASSERT_TRUE(
            runTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=64x48:r=10", "-i", track,
                               "-shortest", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", movie}));
        media->setOriginalPath(movie);
    }
    const QStringList sentences = {"Where were you last night", "I was waiting at the station for hours",
                                   "Nobody saw you there", "Then ask the guard at the gate"};
    std::vector<std::pair<double, double>> spoken; // start and end of each sentence in the movie
    std::vector<ZNAutoDetectionImportScriptNode> script()
    {
        // The third row is spoken nowhere in the movie, so a correct pass links cues 1, 2, 4 and 5
        // and leaves 3 alone.
        return {row(sentences[0], "Anna", "1"), row(sentences[1], "Ben", "2"), row("A line nobody says", "Anna", "3"),
                row(sentences[2], "Anna", "4"), row(sentences[3], "Ben", "5")};
    }
};

TEST_F(AutoDetectionImport, WritesTimedLinesIntoANewSceneAndClosesTheAssistant)
{
    makeController(fakes(0));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    // The later line is linked first, so the imported times have to come from the blocks and not
    // from the order of the links.
    ZNConnectionRef late = linkOf(QStringLiteral("Second line"), QStringLiteral("Anna"), 12.0, 13.0);
    ZNConnectionRef early = linkOf(QStringLiteral("First line"), QStringLiteral("Anna"), 10.0, 10.5);
    early->scriptNode->cueNumber = QStringLiteral("1A");
    // Two blocks merged, 10.0 to 10.5 s and 11.0 to 13.5 s. The line starts at 10.0 and lasts 3.5
    // s, up to the end of the last block.
    early->mergeBlocks = {early->audioBlock, makeBlock(11.0, 13.5, QString())};
    // A script of blanks and no character name: the line is still imported, with "*" as its text
    // and without a character.
    ZNConnectionRef nameless = linkOf(QStringLiteral("   "), QString(), 20.0, 21.0);
    linkOf(QStringLiteral("A proposal"), QStringLiteral("Ben"), 30.0, 31.0, 10);
    // An edit before the import: undone after it, it would leave the lines over a project they
    // never met.
    document->project()->setName(QStringLiteral("Renamed"));
    drainEvents();
    ASSERT_TRUE(context().undoManager()->canUndo());
    ASSERT_TRUE(import());
    // The import ends the undo history instead of adding to it, and records the name of the action
    // that did so.
    EXPECT_FALSE(context().undoManager()->canUndo());
    EXPECT_EQ(context().undoManager()->historyEndedBy(), QStringLiteral("Import Detected Lines"));

    const std::vector<ZNFilmedLine*> lines = filmedLines();
    ASSERT_EQ(lines.size(), 3u); // the proposal is not imported
    EXPECT_EQ(lines[0]->start(), 10.0);
    EXPECT_EQ(lines[0]->cueNumber(), QStringLiteral("1A"));
    ASSERT_TRUE(lines[0]->character());
    EXPECT_EQ(lines[0]->character()->name(), QStringLiteral("Anna"));
    ASSERT_EQ(lines[0]->spokenLines().size(), 1u); // no language codes: the default language only
    EXPECT_DOUBLE_EQ(lines[0]->spokenLines().front()->duration().value_or(0), 3.5);
    EXPECT_EQ(lines[0]->spokenLines().front()->scriptText(), QStringLiteral("First line"));
    EXPECT_EQ(lines[1]->start(), 12.0);
    EXPECT_DOUBLE_EQ(lines[1]->spokenLines().front()->duration().value_or(0), 1.0);
    EXPECT_FALSE(lines[2]->character());
    EXPECT_EQ(lines[2]->spokenLines().front()->scriptText(), QStringLiteral("*"));

    ZNScene* scene = lines[0]->scene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name(), QStringLiteral("Automatically Generated Scene"));
    // The line without a character adds no option, and a second line of the same character does
    // not add another.
    EXPECT_EQ(scene->characterOption().size(), 1u); // one option for Anna's two lines

    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(context().undoManager()->isUndoRegistrationEnabled());
    // What was imported leaves the three lists together: links, script nodes and blocks shrink to
    // the one proposal.
    ASSERT_EQ(controller->connections().size(), 1u); // the proposal stays for review
    EXPECT_EQ(controller->scriptNodes().size(), 1u);
    EXPECT_EQ(controller->audioBlocks().size(), 1u);
}

// Only linked lines are imported: the end message says how many script lines were left out.
TEST_F(AutoDetectionImport, TheEndMessageCountsTheScriptLinesLeftUnlinked)
{
    // How many lines are linked, only proposed or not linked at all, and the message expected for
    // that mix.
    struct Case {
        int linked;
        int proposed;
        int free;
        const char* message;
    };
    // Proposals count as not linked: one proposal and two free lines give the 3 in the last
    // message. One and several lines differ in wording, hence a case for each.
    const Case cases[] = {
        {2, 0, 0, "Import Finished|2 lines imported."},
        {1, 0, 1,
         "Import Finished|1 line imported. 1 script line was not linked to speech and was not imported; it stays "
         "in the assistant for another review."},
        {1, 1, 2,
         "Import Finished|1 line imported. 3 script lines were not linked to speech and were not imported; they "
         "stay in the assistant for another review."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        shownMessages.clear();
        makeController(fakes(0));
        controller->setMediaFile(media);
        controller->setAudioData(QByteArray(3200, '\2'));
        double at = 1.0;
        for (int i = 0; i < c.linked; ++i, at += 2)
            linkOf(QStringLiteral("Linked %1").arg(i), QStringLiteral("Anna"), at, at + 1);
        for (int i = 0; i < c.proposed; ++i, at += 2)
            linkOf(QStringLiteral("Proposed %1").arg(i), QStringLiteral("Anna"), at, at + 1, 10);
        for (int i = 0; i < c.free; ++i) {
            auto node = std::make_shared<ZNAutoDetectionScriptNode>();
            node->script = QStringLiteral("Free %1").arg(i);
            controller->scriptNodes().push_back(node);
        }
        ASSERT_TRUE(import());
        // Joining the messages also catches a second one, which would make the text differ.
        EXPECT_EQ(shownMessages.join(u'/').toStdString(), c.message);
        controller.reset();
        // The lines left out are kept as a saved pass. It is removed here so that the next round's
        // controller starts with empty lists and right counts.
        ZNAutoDetectionImportWindowController::resetProgressInContext(context());
    }
}

TEST_F(AutoDetectionImport, LanguagesOfTheLinesWithTheDefaultFirstAndStarsForEmptyTexts)
{
    makeController(fakes(0));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    ZNConnectionRef link = linkOf(QStringLiteral("Hello"), QStringLiteral("Anna"), 1.0, 2.0);
    // French has a text and a note with blanks around it, German only blanks. The import trims the
    // note to "panneau" and writes "*" for the blank German text.
    link->scriptNode->multiLanguageScript = {{"fr", "Bonjour"}, {"de", "  "}};
    link->scriptNode->multiLanguageOnScreenNote = {{"fr", " panneau "}};
    // Looked up instead of written out, because the default language belongs to the project and
    // its code may be absent.
    const QString defaultCode = ZNLanguage::currentDefaultLanguageInContext(&context())->code().value_or(QString());
    link->scriptNode->multiLanguageScript[defaultCode] = QStringLiteral("Hello");
    ASSERT_TRUE(import());
    const std::vector<ZNFilmedLine*> lines = filmedLines();
    ASSERT_EQ(lines.size(), 1u);
    // Collected by language code, so the checks do not depend on the order of the spoken lines.
    std::map<QString, QString> texts;
    std::map<QString, QString> notes;
    for (ZNSpokenLine* spokenLine : lines[0]->spokenLines()) {
        texts[spokenLine->language()->code().value_or(QString())] = spokenLine->scriptText();
        notes[spokenLine->language()->code().value_or(QString())] = spokenLine->onScreenNote().value_or(QString());
    }
    EXPECT_EQ(texts[QStringLiteral("fr")], QStringLiteral("Bonjour"));
    EXPECT_EQ(texts[QStringLiteral("de")], QStringLiteral("*"));
    EXPECT_EQ(texts[defaultCode], QStringLiteral("Hello"));
    EXPECT_EQ(notes[QStringLiteral("fr")], QStringLiteral("panneau"));
}

TEST_F(AutoDetectionImport, IntoTheCurrentSceneWithItsCharacterOptions)
{
    auto* scene = context().insert<ZNScene>();
    scene->setProject(document->project());
    scene->setName(QStringLiteral("Scene 1"));
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna"), &context());
    // Anna is already part of the scene before the import, so it may add an option for Ben only,
    // and just one for his two lines.
    scene->addSceneCharacterOptionForCharacterIfRequired(anna);
    context().processPendingChanges();
    auto services = fakes(0);
    // With a current scene the import goes into it. The scene count at the end stays at one, so no
    // scene was generated.
    services.currentScene = [scene] { return scene; };
    makeController(std::move(services));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    linkOf(QStringLiteral("One"), QStringLiteral("Anna"), 1.0, 2.0);
    linkOf(QStringLiteral("Two"), QStringLiteral("Ben"), 3.0, 4.0);
    linkOf(QStringLiteral("Three"), QStringLiteral("Ben"), 5.0, 6.0);
    ASSERT_TRUE(import());
    EXPECT_EQ(scene->sortedFilmedLine().size(), 3u);
    EXPECT_EQ(scene->characterOption().size(), 2u); // Anna had one; Ben gets one
    EXPECT_EQ(context().count<ZNScene>(), 1u);
}

TEST_F(AutoDetectionImport, AFailedImportKeepsTheReviewAndTurnsUndoBackOn)
{
    makeController(fakes(0));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    linkOf(QStringLiteral("One"), QStringLiteral("Anna"), 1.0, 2.0);
    // Makes the import helper cancel the task before it runs, which the controller has to treat as
    // a failed import.
    failNext = true;
    EXPECT_FALSE(import());
    EXPECT_TRUE(filmedLines().empty());
    EXPECT_EQ(closed, 0);
    // The link must survive the failure so that the user can try again without repeating the pass.
    EXPECT_EQ(controller->connections().size(), 1u);
    EXPECT_TRUE(context().undoManager()->isUndoRegistrationEnabled());
    ASSERT_EQ(shownAlerts.size(), 1);
    EXPECT_TRUE(shownAlerts.front().startsWith(QStringLiteral("Import Error|")));
}

TEST_F(AutoDetectionImport, NothingToImportDoesNothing)
{
    makeController(fakes(0));
    linkOf(QStringLiteral("A proposal"), QStringLiteral("Ben"), 30.0, 31.0, 10);
    controller->didTapImport();
    // No task is created at all, so undo registration was not left switched off for an import that
    // never ran.
    EXPECT_FALSE(controller->importTask());
    EXPECT_TRUE(context().undoManager()->isUndoRegistrationEnabled());
}

TEST_F(AutoDetectionImport, ImportingEverythingLeavesNoSavedPass)
{
    makeController(fakes(0));
    controller->setMediaFile(media);
    controller->setAudioData(QByteArray(3200, '\2'));
    linkOf(QStringLiteral("One"), QStringLiteral("Anna"), 1.0, 2.0);
    bool saved = false;
    controller->saveAutoDetectionStatus(true, [&] { saved = true; });
    ASSERT_TRUE(runUntil([&] { return saved; }));
    // Confirms that a saved pass exists first; otherwise its absence after the import would prove
    // nothing.
    ASSERT_TRUE(controller->hasDetectionProgress());
    ASSERT_TRUE(import());
    EXPECT_FALSE(controller->hasDetectionProgress());
    EXPECT_EQ(context().count<ZNDetectionScriptNode>(), 0u);
}

// The parameter is the project's start offset in seconds.
class AutoDetectionImportOnTheTimeLine : public AutoDetectionImport, public ::testing::WithParamInterface<double> { };

// The whole pass on a real movie: espeak-ng sentences with gaps of silence, the script with one
// line nobody speaks, a recogniser that hears each sentence in the first block of it. The movie
// plays from the project's start offset (10:00:00:00 for a movie that starts there): each line
// lands where its sentence plays in the project.
TEST_P(AutoDetectionImportOnTheTimeLine, LinesStartWhereTheirSentencesPlay)
{
    const double projectStart = GetParam();
    document->project()->setMasterStartOffsetTime(projectStart);
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    makeSpeechMovie();
    // A failed assertion inside the helper only returns from the helper, so the test has to check
    // for it and stop here.
    ASSERT_FALSE(HasFatalFailure());

    auto services = fakes(0);
    // Emptying these three brings in the real loader, detector and matcher. The decoder alone
    // stays scripted, as the test is about times and not about what a recogniser hears.
    services.extractAudio = {};
    services.detectSpeechBlocks = {};
    services.makeGenerator = {};
    makeController(std::move(services));
    // Answers with the sentence that plays during the block. The index is the block's position
    // among the detected blocks, and the call comes on the main thread, where the list may be
    // read.
    decoder.answerFor = [&](qint64 index) {
        const ZNAudioBlockList& blocks = controller->originalAudioBlocks();
        const ZNWaveFormAudioBlockDescription& block = *blocks[std::size_t(index)];
        for (std::size_t s = 0; s < spoken.size(); ++s) {
            const bool overlaps = block.start < spoken[s].second && block.end > spoken[s].first;
            // A pause can split a sentence into several blocks. If the block before this one
            // overlaps the same sentence, this one answers nothing: with 1.0 to 2.5 s split at 1.7
            // s, the first part gets the whole text and the second none.
            const bool earlierToo = index > 0 && blocks[std::size_t(index - 1)]->end > spoken[s].first &&
                                    blocks[std::size_t(index - 1)]->start < spoken[s].second;
            if (overlaps)
                return earlierToo ? QString() : sentences[qsizetype(s)];
        }
        return QString();
    };
    startPass(script(), true);
    ASSERT_TRUE(reviewing());
    ASSERT_GE(controller->originalAudioBlocks().size(), sentences.size());
    // Exactly one link per spoken sentence, which also means that the row nobody speaks got none.
    ASSERT_EQ(controller->connectionsForImport().size(), std::size_t(sentences.size()));
    ASSERT_TRUE(import());

    const std::vector<ZNFilmedLine*> lines = filmedLines();
    ASSERT_EQ(lines.size(), std::size_t(sentences.size()));
    const QStringList cues = {"1", "2", "4", "5"};
    const QStringList characters = {"Anna", "Ben", "Anna", "Ben"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(sentences[qsizetype(i)].toStdString());
        // With a start of 36000 s and a sentence at 1.0 s the line belongs at 36001.0 s, give or
        // take 0.05 s. A line without a start counts as -1 and fails.
        EXPECT_NEAR(lines[i]->start().value_or(-1), projectStart + spoken[i].first, 0.05);
        EXPECT_EQ(lines[i]->cueNumber(), cues[qsizetype(i)]);
        ASSERT_TRUE(lines[i]->character());
        EXPECT_EQ(lines[i]->character()->name(), characters[qsizetype(i)]);
    }
}

INSTANTIATE_TEST_SUITE_P(ProjectStarts, AutoDetectionImportOnTheTimeLine, ::testing::Values(0.0, 36000.0, 3570.0),
                         [](const ::testing::TestParamInfo<double>& param) {
                             // Exact comparison works because the values are the same literals as
                             // in the list above. A further start value needs a branch of its own,
                             // as anything else falls through to the last name.
                             return param.param == 0.0       ? std::string("AtZero")
                                    : param.param == 36000.0 ? std::string("AtTenHours")
                                                             : std::string("JustBeforeOneHour");
                         });

// The same movie through the local recogniser and its English models, on one decoder and on
// several: the floor of what it must hear (at least half the spoken lines linked, each to its
// own sentence, the unspoken line to none), and the same texts and links whichever decoder took
// which block.
TEST_F(AutoDetectionImport, TheLocalRecogniserOnASpeechMovie)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    if (!QFileInfo::exists(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin")))
        GTEST_SKIP() << "the English models of pocketsphinx are not installed";
    makeSpeechMovie();
    ASSERT_FALSE(HasFatalFailure());
    QStringList firstTexts;
    QStringList firstLinks;
    // One decoder goes first because its texts and links are the reference that the run with four
    // decoders is compared with.
    for (const int decoders : {1, 4}) {
        SCOPED_TRACE(decoders);
        ZNVoiceDecoder local(defaults, decoders);
        auto services = fakes(0);
        services.extractAudio = {};
        services.detectSpeechBlocks = {};
        services.makeGenerator = {};
        services.decoder = [&](qint32) -> ZNVoiceDecoder& { return local; };
        view.calls.clear();
        makeController(std::move(services));
        startPass(script(), true);
        ASSERT_TRUE(runUntil([&] { return controller->hasContent() && !sheet.visible; }, 240000));
        QStringList texts;
        int heard = 0;
        for (const ZNAudioBlockRef& block : controller->originalAudioBlocks()) {
            // Blocks without a text are listed too, so the comparison between the two runs also
            // covers which blocks were not heard.
            texts << block->recognizedText;
            if (block->hasRecognizedText()) {
                ++heard;
                EXPECT_LT(block->recognizedScore, 0.0);
            }
        }
        QStringList links;
        qsizetype matched = 0;
        for (const ZNConnectionRef& link : controller->connectionsForImport()) {
            const double start = link->audioBlock->start;
            for (const ZNScriptNodeRef& node : link->allScriptNodes()) {
                // The sentence and its block's start to two decimals make one string, so that both
                // runs' links can be compared as plain lists.
                links << QStringLiteral("%1@%2").arg(node->script).arg(start, 0, 'f', 2);
                // The row nobody says is not among the sentences, so linking it gives -1 and fails
                // here, before the index is used below.
                const qsizetype s = sentences.indexOf(node->script);
                ASSERT_GE(s, 0) << "linked a line nobody says at " << start;
                // The block has to start inside its sentence, with 0.3 s allowed before it. For a
                // sentence from 1.0 to 2.5 s that means after 0.7 s and before 2.5 s.
                EXPECT_GT(start, spoken[std::size_t(s)].first - 0.3) << node->script.toStdString();
                EXPECT_LT(start, spoken[std::size_t(s)].second) << node->script.toStdString();
                ++matched;
            }
        }
        // At least half of the sentences, written without a division: with four sentences, two
        // linked ones are enough.
        EXPECT_GE(2 * matched, sentences.size());
        std::printf("local recogniser, %d decoders: %d of %zu blocks heard, %lld of %lld spoken lines linked\n",
                    decoders, heard, controller->originalAudioBlocks().size(), qint64(matched),
                    qint64(sentences.size()));
        if (decoders == 1) {
            firstTexts = texts;
            firstLinks = links;
        } else {
            EXPECT_EQ(texts, firstTexts);
            EXPECT_EQ(links, firstLinks);
        }
        // The controller has to go before the decoder it refers to, which ends with this round.
        // The saved pass is removed as well, or the next round would open in the review instead of
        // the start sheet.
        controller.reset();
        ZNAutoDetectionImportWindowController::resetProgressInContext(context());
    }
}

} // namespace
} // namespace zn::test
