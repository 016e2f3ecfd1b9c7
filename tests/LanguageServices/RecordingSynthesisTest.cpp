// The recording window's speech synthesis through the Veritone client, against the voice mock.

#include "BackgroundTask/ZNTaskCommon.h"
#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/UI/ZNLocalRecordingProgressWindowController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "LanguageServices/TextToSpeech/ZNVeritoneSynthesisAccess.h"
#include "Platform/Media/AudioTrackReader.h"
#include "Platform/Secrets/SecretStore.h"
#include "VeritoneTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

namespace zn::test {
namespace {

// The project of the test as local recording sees it: the lines the test selects.
class SelectedLinesDocument final : public ZNLocalRecordingDocument {
public:
    // Keeps a reference only: the document has to outlive this object and the recording manager
    // that owns it.
    explicit SelectedLinesDocument(Document& document) : m_document(document) { }
    const void* notificationSender() const override { return this; }
    ZNRecordingFolderOwner folderOwner() const override
    {
        return {m_document.projectNameForPrint(), m_document.projectFilePath(), m_document.untitledKey()};
    }
    // The first selected line counts as the current one; with nothing selected there is none.
    ZNFilmedLine* currentlySelectedFilmedLine() const override { return selection.empty() ? nullptr : selection[0]; }
    // Stepping between lines and the transport do nothing here. The tests set the selection
    // directly and work through the window's buttons.
    bool canSelectPrevLine() const override { return false; }
    void selectPrevLine() override { }
    bool canSelectNextLine() const override { return false; }
    void selectNextLine() override { }
    bool playSelectionForLocalRecording(bool, bool, bool, double) override { return false; }
    void stopTransport() override { }
    void reserveSynchronisedStart(double, std::int64_t, bool) override { }
    double prerollSeconds() const override { return 0.0; }
    double startTimeOffset() const override { return 0.0; }
    void setLocalRecordingMode(bool) override { }
    QWidget* window() const override { return nullptr; }
    void setRecorder(ZNScriptEditRecorder*) override { }
    Document* znDocument() const override { return &m_document; }
    std::vector<ZNFilmedLine*> selectedFilmedLines() const override { return selection; }

    // Set by the tests. The lines are not owned here.
    std::vector<ZNFilmedLine*> selection;

private:
    Document& m_document;
};

// Puts a real recording manager and window on top of the voice mock. The synthesis access is
// registered as a part under kZNSpeechSynthesisAccess, the recording engine runs without audio
// devices, and the clock stands still, so the names of the takes can be foretold.
class RecordingWindowVoice : public VeritoneTest {
protected:
    void SetUp() override
    {
        VeritoneTest::SetUp();
        alerts = installScriptedAlerts();
        // Index 1 is Veritone, the provider whose name ends up in the take files.
        features.setIndexOfSelectedTTSServiceProvider(1);
        providePart(kZNSpeechSynthesisAccess, &access);
        OTDialogueRecordingManager::Environment env;
        // Empty device lists, together with the watching switched off below, make the tests
        // independent of the sound hardware of the machine.
        env.inputs = [] { return std::vector<AudioInputDevice>{}; };
        env.outputs = [] { return std::vector<AudioOutputDevice>{}; };
        // A fixed time: all takes would be stamped 2021-03-04 15-05-06, so a later second in a
        // file name can only come from avoiding a name that is already taken.
        env.now = [] { return QDateTime(QDate(2021, 3, 4), QTime(15, 5, 6)); };
        env.watchSystemDevices = false;
        env.defaults = &defaults;
        engine = std::make_unique<OTDialogueRecordingManager>(std::move(env));
        auto owned = std::make_unique<SelectedLinesDocument>(document);
        // The manager takes ownership on the next line; this pointer is kept to set the selection
        // and dangles once the manager is reset.
        lines = owned.get();
        manager = std::make_unique<ZNLocalRecordingManager>(std::move(owned), *engine, defaults);
    }
    void TearDown() override
    {
        // The manager goes first, while the engine and the synthesis access it works with still
        // exist. The part is withdrawn before the fixture's members are destroyed, as it is a
        // plain pointer to one of them. A test may have reset the manager already, which does no
        // harm.
        manager.reset();
        withdrawPart(kZNSpeechSynthesisAccess);
        VeritoneTest::TearDown();
    }
    // Resolves the folder from the same three values that SelectedLinesDocument::folderOwner
    // returns, so the tests look where the manager files its takes. An empty string means that no
    // folder could be resolved.
    QString takesFolder() const
    {
        return ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(
                   ZNRecordingFolderOwner{document.projectNameForPrint(), document.projectFilePath(),
                                          document.untitledKey()},
                   defaults)
            .value_or(QString());
    }
    // The expected path of a take, for example <uuid>_en_2021-03-04_15-05-06_Veritone.mp3, where
    // the time argument supplies the 15-05-06.
    QString takeOf(ZNFilmedLine* line, const char* time) const
    {
        return QDir(takesFolder())
            .filePath(QStringLiteral("%1_en_2021-03-04_%2_Veritone.mp3")
                          .arg(line->uuid().value_or(QString()), QString::fromLatin1(time)));
    }
    // Presses a button of the window and waits for its request to end.
    void pressAndWait(QToolButton* button)
    {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        // The progress sheet has to exist as soon as the click returns. Its disappearance is then
        // the sign that the request has ended, whether it succeeded or failed.
        ASSERT_TRUE(manager->progressWindowController()) << "the sheet shows while the service works";
        ASSERT_TRUE(runUntil([&] { return !manager->progressWindowController(); }, 60000));
    }
    ZNLocalRecordingModeWindowController* shownWindow()
    {
        // The window checks its voice project with the service after it is shown. Waiting for that
        // here keeps the tests from pressing a button before the service counts as valid.
        manager->showLocalRecordingControlPanel();
        ZNLocalRecordingModeWindowController* window = manager->windowManager();
        // The voice project p1 of the configuration is one the service lists.
        EXPECT_TRUE(runUntil([&] { return window->isTTSServiceValid(); }, 30000));
        return window;
    }

    ScriptedAlertService* alerts = nullptr;
    MemorySecretStore secrets;
    // Declared after secrets and before access, because each is built from the ones above it.
    ZNApplicationFeature features{defaults, secrets};
    // The factory makes a service that reads serviceKey anew whenever it asks for its key. The
    // sleeper does nothing, so pauses between attempts or polls take no real time.
    ZNVeritoneSynthesisAccess access{features, defaults, [this] {
                                         auto made = std::make_shared<ZNVeritoneTTSService>(
                                             defaults, [this] { return serviceKey; });
                                         made->setSleeper([](double) {});
                                         return made;
                                     }};
    std::unique_ptr<OTDialogueRecordingManager> engine;
    SelectedLinesDocument* lines = nullptr;
    std::unique_ptr<ZNLocalRecordingManager> manager;
};

// Preview clips fetched from the service become takes of their lines; a second fetch within the
// same second adds takes, and a fetch that fails half-way keeps the clips it had.
TEST_F(RecordingWindowVoice, PreviewClipsFromTheServiceBecomeTakes)
{
    ZNFilmedLine* hello = addLine(QStringLiteral("Hello there"));
    ZNFilmedLine* bye = addLine(QStringLiteral("Goodbye"));
    ZNFilmedLine* star = addLine(QStringLiteral("*"));
    // The * line stands in the middle, so the test also shows that passing over it does not end
    // the fetch before the line after it.
    lines->selection = {hello, star, bye};
    ZNLocalRecordingModeWindowController* window = shownWindow();
    ASSERT_TRUE(window);

    pressAndWait(window->previewClipsButton());
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests()[0].message.toStdString();
    // Sixteen bits make two bytes a sample, which the length check below relies on: at 48000
    // samples a second, half a second is 48000 bytes.
    AudioOutputSettings pcm;
    pcm.bitDepth = 16;
    for (const QString& take : {takeOf(hello, "15-05-06"), takeOf(bye, "15-05-06")}) {
        SCOPED_TRACE(take.toStdString());
        const Expected<QByteArray> audio = readAudioTrack(take, -1, pcm);
        ASSERT_TRUE(audio.has_value()) << audio.error().message.toStdString();
        EXPECT_GT(double(audio->size() / 2) / pcm.sampleRate, 0.5);
    }
    EXPECT_EQ(QDir(takesFolder()).entryList({QStringLiteral("*.mp3")}).size(), 2) << "nothing for the * line";

    // The clock has not moved, so the second fetch meets its own earlier file names. It takes the
    // next free second, 15-05-07, and leaves the first file in place.
    pressAndWait(window->previewClipsButton());
    EXPECT_TRUE(QFileInfo::exists(takeOf(hello, "15-05-06")));
    EXPECT_TRUE(QFileInfo::exists(takeOf(hello, "15-05-07")));
    window->refreshFileList();
    // The list belongs to the current line, which is the first of the selection. Its two files are
    // the takes of the two fetches.
    ASSERT_EQ(window->recordingFilesOfSelectedLine().size(), 2u);
    EXPECT_EQ(window->recordingFilesOfSelectedLine()[1]->takeName, QStringLiteral("Take 2 (Veritone)"));

    {
        const std::lock_guard lock(voice.mutex);
        // The number counts on from the previews served so far: standing at 4, it makes the sixth
        // fail, which is the one for "Goodbye". The lock is needed because the mock's server works
        // with the same fields.
        voice.failPreviewNumber = voice.previews + 2; // the second line of the next fetch
    }
    pressAndWait(window->previewClipsButton());
    EXPECT_TRUE(QFileInfo::exists(takeOf(hello, "15-05-08")));
    // The clip fetched before the failure is kept under the next free second, the failed line gets
    // no file, and a single alert reports the fetch as incomplete.
    EXPECT_FALSE(QFileInfo::exists(takeOf(bye, "15-05-08")));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("The preview clips were not all fetched"));
}

TEST_F(RecordingWindowVoice, SynthesisMakesAClipPerLineOnTheService)
{
    ZNFilmedLine* hello = addLine(QStringLiteral("Hello there"));
    ZNFilmedLine* bye = addLine(QStringLiteral("Goodbye"));
    lines->selection = {hello, bye};
    ZNLocalRecordingModeWindowController* window = shownWindow();
    ASSERT_TRUE(window);
    // Remembers the length of the request log, so the count below leaves out what the window asked
    // for while it was being shown.
    const std::size_t before = voice.server.requestLog().size();
    pressAndWait(window->synthesiseButton());
    EXPECT_TRUE(alerts->requests().empty());
    // One request per selected line, and the mock's own store below confirms that both clips were
    // made.
    EXPECT_EQ(calls(before).count(QStringLiteral("POST /api/v2/project/p1/tts/clip")), 2);
    {
        const std::lock_guard lock(voice.mutex);
        EXPECT_EQ(voice.clips["p1"].size(), 2u);
    }

    // No provider chosen: both buttons go off.
    features.setIndexOfSelectedTTSServiceProvider(0);
    // The choice reaches the window through events, so these run before the buttons are looked at.
    drainEvents();
    EXPECT_FALSE(window->synthesiseButton()->isEnabled());
    EXPECT_FALSE(window->previewClipsButton()->isEnabled());
}

// A service that stops answering holds the synthesis and the preview fetch: Cancel, closing the
// project and quitting (which lets go of the project's recording parts, then ends the
// application's tasks) end them at once and quietly, with no clip filed.
TEST_F(RecordingWindowVoice, CancelCloseOrQuitEndsASynthesisTheServiceHolds)
{
    ZNFilmedLine* hello = addLine(QStringLiteral("Hello there"));
    // Looks the sheet up at the time of the call, because each case has a sheet and possibly a
    // manager of its own.
    const auto cancel = [&] { manager->progressWindowController()->cancelButton()->click(); };
    using Button = QToolButton* (ZNLocalRecordingModeWindowController::*)() const;
    // One way to end a held request: the button that starts it, the path that gets no answer, and
    // the act that ends it. With closes set, the manager is dropped after the checks.
    struct Case {
        const char* way;
        Button button;
        const char* held; // the request the service never answers
        std::function<void()> act;
        bool closes = false;
    };
    const Case cases[] = {
        {"Cancel a synthesis", &ZNLocalRecordingModeWindowController::synthesiseButton, "/api/v2/project/p1/tts/clip",
         cancel},
        {"Cancel a preview fetch", &ZNLocalRecordingModeWindowController::previewClipsButton, "/api/v2/tts/preview",
         cancel},
        {"closing the project", &ZNLocalRecordingModeWindowController::synthesiseButton, "/api/v2/project/p1/tts/clip",
         [&] { manager->close(); }, true},
        {"quitting", &ZNLocalRecordingModeWindowController::previewClipsButton, "/api/v2/tts/preview",
         [&] {
             // Letting go of the manager comes first, as when the application quits; the remaining
             // tasks must then end within twenty seconds for this to be true.
             manager.reset();
             EXPECT_TRUE(ZNTaskCommon::cancelAndWaitForAll(std::chrono::seconds(20)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        if (!manager) // as the project opens again
            manager = std::make_unique<ZNLocalRecordingManager>(std::make_unique<SelectedLinesDocument>(document),
                                                                *engine, defaults);
        // Taken from the manager and not from the fixture's lines pointer, which dangles once an
        // earlier case has replaced the manager.
        auto* selected = dynamic_cast<SelectedLinesDocument*>(&manager->document());
        ASSERT_TRUE(selected);
        selected->selection = {hello};
        ZNLocalRecordingModeWindowController* window = shownWindow();
        ASSERT_TRUE(window);
        const std::size_t before = voice.server.requestLog().size();
        // Set after the window has finished its own requests and before the click, so that the
        // stall is waiting when the button's request arrives.
        voice.server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0, c.held});
        (window->*c.button)()->click();
        ASSERT_TRUE(manager->progressWindowController());
        // Shared with the service while its request lasts.
        const std::weak_ptr<ZNLocalRecordingProgressWindowController> sheet =
            manager->progressWindowController()->shared_from_this();
        const QString held = QStringLiteral("POST ") + QString::fromLatin1(c.held);
        // The act must meet a request that is already with the server. Acting sooner could end the
        // work before anything was sent, and the stalled case would not be tested.
        ASSERT_TRUE(runUntil([&] { return calls(before).contains(held); }, 30000));
        c.act();
        // The weak pointer does not keep the sheet alive, so its expiry shows that the last
        // holder, the held request included, has let go.
        EXPECT_TRUE(runUntil([&] { return sheet.expired(); }, 20000)) << "long before a time-out";
        drainEvents();
        EXPECT_TRUE(alerts->requests().empty()) << "a cancel is no failure to report";
        // No case may leave a file behind; since the folder is shared by all cases, a clip from an
        // earlier one would show up here too.
        EXPECT_EQ(QDir(takesFolder()).entryList({QStringLiteral("*.mp3")}).size(), 0);
        if (c.closes)
            manager.reset(); // the closed project's parts go with it
    }
}

} // namespace
} // namespace zn::test
