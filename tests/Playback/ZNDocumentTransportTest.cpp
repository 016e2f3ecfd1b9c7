#include "Playback/ZNDocumentTransport.h"

#include "Document/Document.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "Document/ZNAutoSaveManager.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Support/MediaTestUtil.h"
#include "Support/PlayerSupport.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace zn {
namespace {

std::unique_ptr<ZNShellDocument> untitledDocument()
{
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    if (!made)
        return nullptr;
    return std::unique_ptr<ZNShellDocument>(dynamic_cast<ZNShellDocument*>(made->release()));
}

// An untitled project with its windows shown, once it can play.
std::unique_ptr<ZNShellDocument> shownUntitledDocument()
{
    std::unique_ptr<ZNShellDocument> document = untitledDocument();
    if (!document)
        return nullptr;
    document->makeWindowControllers();
    document->showWindows();
    return test::runUntil([&] { return document->canStartPlayback(); }, 30000) ? std::move(document) : nullptr;
}

// What the application does at start-up: the shell's Play/Stop then drives the real transport.
TEST(DocumentTransport, ShellPlayStopPlaysAndStopsTheProjectsTransport)
{
    test::ScopedHome home;
    std::unique_ptr<ZNShellDocument> document = untitledDocument();
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->validateDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem)); // no maker yet

    const test::ScopedPlayer programsPlayer;
    ZNDocumentTransport::registerMaker();
    document->makeWindowControllers();
    document->showWindows();
    ASSERT_TRUE(test::runUntil([&] { return document->canStartPlayback(); }, 30000));
    ASSERT_TRUE(document->validateDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem));
    auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
    ASSERT_TRUE(transport);
    // No media: the blank asset plays once its item is ready.
    ASSERT_TRUE(test::runUntil([&] { return transport->playerReady(); }, 20000));

    document->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_FALSE(document->document().autoSaveManager()->canSaveSnapshot()); // held while playing
    ASSERT_TRUE(test::runUntil([&] { return transport->currentTime() > 0.2; }, 10000));
    const double seen = transport->currentTime();
    document->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_FALSE(transport->isPlaying());
    // It rests on the start of the frame shown at the stop, which may begin before the time seen
    // last (by less than a frame at the slowest rate, 23.976), however late the stop comes.
    const double stoppedAt = transport->currentTime();
    EXPECT_GT(stoppedAt, seen - 1001.0 / 24000.0);
    test::drainEvents();
    EXPECT_DOUBLE_EQ(transport->currentTime(), stoppedAt);

    document->close(); // goes with its transport, nothing left running
    EXPECT_FALSE(ZNVideoOverlayTimeUpdateController::sharedController().videoPlaying());
    ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
}

// Alerts that stay up until the test answers them, as a user leaves one up while going on.
class HeldAlerts final : public AlertService {
public:
    void ask(const AlertRequest& request, QWidget*, Answer answer) override
    {
        held.push_back({request, std::move(answer)});
    }
    void answerFirst(AlertResponse response)
    {
        Answer answer = std::move(held.front().second);
        held.erase(held.begin());
        answer(response);
    }
    std::vector<std::pair<AlertRequest, Answer>> held;
};

struct WithVideoWindow final : ZNVideoWindowManaging {
    bool hasCurrentVideoWindowController() const override { return true; }
};

// The high-performance hint through the Play/Stop command, with the hint left up: one hint
// however often Play/Stop is pressed meanwhile, OK starts playback only when the presses left it
// asked for, and OK with the box ticked lets every later Play play at once.
TEST(DocumentTransport, OneHighPerformanceHintAtATimeAndItsOKPlaysOnlyWhatIsStillAskedFor)
{
    test::ScopedHome home;
    const QString key = QStringLiteral("showHighPerformancePlaybackAlert");
    auto owned = std::make_unique<HeldAlerts>();
    HeldAlerts* alerts = owned.get();
    AlertService::setInstance(std::move(owned));
    providePart(kZNTransportVideoWindowManagerMaker,
                [](Document&, ZNTimelinePlayController&) { return std::make_unique<WithVideoWindow>(); });
    const test::ScopedPlayer programsPlayer;
    ZNDocumentTransport::registerMaker();
    std::unique_ptr<ZNShellDocument> document = shownUntitledDocument();
    ASSERT_TRUE(document);
    auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
    ASSERT_TRUE(transport);
    ASSERT_TRUE(test::runUntil([&] { return transport->playerReady(); }, 20000));
    const auto playStop = [&] { document->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem); };

    struct Case {
        int presses; // of Play/Stop while the hint is up
        bool playsAfterOK;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{6, false}}) {
        SCOPED_TRACE(c.presses);
        UserDefaults::standard().removeObject(key);
        for (int i = 0; i < c.presses; ++i)
            playStop();
        test::drainEvents();
        EXPECT_EQ(alerts->held.size(), 1u);
        EXPECT_FALSE(transport->isPlaying());
        while (!alerts->held.empty())
            alerts->answerFirst(AlertResponse{0, false});
        test::drainEvents();
        EXPECT_EQ(transport->isPlaying(), c.playsAfterOK);
        if (transport->isPlaying())
            playStop();
        EXPECT_FALSE(transport->isPlaying());
    }

    // OK with "Do not show again" ticked: the hint never comes back.
    UserDefaults::standard().removeObject(key);
    playStop();
    playStop();
    playStop();
    ASSERT_EQ(alerts->held.size(), 1u);
    alerts->answerFirst(AlertResponse{0, true});
    test::drainEvents();
    EXPECT_TRUE(transport->isPlaying());
    for (const bool playing : {false, true, false}) {
        playStop();
        test::drainEvents();
        EXPECT_TRUE(alerts->held.empty());
        EXPECT_EQ(transport->isPlaying(), playing);
    }

    document->close();
    UserDefaults::standard().removeObject(key);
    AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    withdrawPart(kZNTransportVideoWindowManagerMaker);
    ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
}

struct ShowCounter final : ZNVideoWindowManaging {
    explicit ShowCounter(int& count) : shows(count) { }
    void showVideoWindow() override { ++shows; }
    int& shows;
};

// A movie just imported opens the video window; the same media announced for another reason
// (a reload, a switch of the file in use), or a sound file, does not.
TEST(DocumentTransport, AMovieJustImportedShowsTheVideoWindow)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    test::ScopedHome home;
    test::MediaFolder folder;
    const QString movie =
        folder.ffmpeg(QStringLiteral("movie.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                    QStringLiteral("color=blue:s=160x120:r=25:d=1")});
    const QString sound = folder.sine(QStringLiteral("sound.wav"), 1.0, 440, 48000);
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_FALSE(sound.isEmpty());
    int shows = 0;
    providePart(kZNTransportVideoWindowManagerMaker,
                [&shows](Document&, ZNTimelinePlayController&) { return std::make_unique<ShowCounter>(shows); });
    const test::ScopedPlayer programsPlayer;
    ZNDocumentTransport::registerMaker();
    std::unique_ptr<ZNShellDocument> document = shownUntitledDocument();
    ASSERT_TRUE(document);
    ObjectContext* context = document->document().managedObjectContext();
    auto* media = context->insert<ZNMediaFile>();
    media->setProject(document->document().project());
    media->setInUse(true);
    auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
    ASSERT_TRUE(transport);
    auto announce = [&](const QString& path, bool imported) {
        media->setOriginalPath(path);
        QVariantMap info;
        if (imported)
            info.insert(QStringLiteral("imported"), true);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                 document->document().notificationObject(), info);
        // Open and ready: the player has read the file.
        EXPECT_TRUE(test::runUntil([&] { return transport->asset() && transport->playerReady(); }, 20000));
        test::drainEvents();
    };
    announce(movie, false);
    EXPECT_TRUE(transport->assetHasVideoTrack());
    EXPECT_EQ(shows, 0);
    announce(sound, true);
    EXPECT_EQ(shows, 0);
    announce(movie, true);
    EXPECT_EQ(shows, 1);

    document->close();
    withdrawPart(kZNTransportVideoWindowManagerMaker);
    ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
}

// The zoom and the scroll of a timeline view, which the transport saves and restores.
struct ZoomTimeline final : ZNTimelineEditing {
    double oneSecondInPoints() const override { return scale; }
    void setOneSecondInPoints(float points) override { scale = points; }
    std::optional<QPointF> visibleContentOrigin() const override { return origin; }
    double scale = 0.0;
    QPointF origin;
};

// The timeline's zoom, scroll and play head go into the project at every save, and the zoom comes
// back when the project is opened again.
TEST(DocumentTransport, TheTimelineStateIsSavedWithTheProjectAndItsZoomComesBack)
{
    test::ScopedHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("zoomed.znproj"));
    const test::ScopedPlayer programsPlayer;
    ZNDocumentTransport::registerMaker();
    ZoomTimeline zoomed;
    zoomed.scale = 57.0;
    zoomed.origin = QPointF(120.0, 0.0);
    {
        std::unique_ptr<ZNShellDocument> document = untitledDocument();
        ASSERT_TRUE(document);
        document->showWindows();
        auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
        ASSERT_TRUE(transport);
        transport->setTimelineEditorViewController(&zoomed);
        std::optional<bool> saved;
        document->saveToPath(path, [&](bool ok, const ZNError&) { saved = ok; });
        ASSERT_TRUE(test::runUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(*saved);
        const ZNProjectDefault* state = document->document().project()->projectDefault();
        EXPECT_DOUBLE_EQ(state->timelineScaleValue().toDouble(), 57.0);
        EXPECT_EQ(state->timelineOffsetValue().toString(), QStringLiteral("{120, 0}"));
        ASSERT_TRUE(state->timelineHeadPosition().isValid());
        EXPECT_DOUBLE_EQ(state->timelineHeadPosition().toDouble(), transport->currentTime());
        document->close();
    }
    ZoomTimeline reopened;
    {
        ZNShellDocumentFactory factory;
        auto made = factory.makeDocumentWithContentsOfFile(path);
        ASSERT_TRUE(made);
        std::unique_ptr<ZNShellDocument> document(dynamic_cast<ZNShellDocument*>(made->release()));
        ASSERT_TRUE(document);
        document->makeWindowControllers();
        auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
        ASSERT_TRUE(transport);
        transport->setTimelineEditorViewController(&reopened);
        document->showWindows();
        EXPECT_TRUE(test::runUntil([&] { return reopened.scale == 57.0; }));
        document->close();
    }
    ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
}

// A saved project opens with its transport at the project's start: the toolbar's timecode, the
// timeline's head and the player all at the master start offset, not past the media's end.
TEST(DocumentTransport, ASavedProjectOpensAtItsStartOffset)
{
    struct Case {
        const char* what;
        double offset; // 0 without a fixture: the earlier build's project keeps its own
        float frameRate;
        const char* fixture;
        const char* shown;
    };
    const Case cases[] = {
        {"no offset", 0.0, 25.0f, nullptr, "00:00:00:00"},
        {"one hour", 3600.0, 25.0f, nullptr, "01:00:00:00"},
        {"ten hours and a frame at 24 fps", 36000.0 + 1.0 / 24.0, 24.0f, nullptr, "10:00:00:01"},
        {"an earlier build's project", 0.0, 0.0f, "/Document/EarlierBuilds/0.1.0/project.znproj", "01:00:00:00"},
    };
    test::ScopedHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const test::ScopedPlayer programsPlayer;
    ZNDocumentTransport::registerMaker();
    test::installScriptedAlerts();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    ZNEULAManager::setUserDefaults(&defaults);
    ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    ZNEULAManager::agree();
    auto app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
    app->setLogFilePath(folder.filePath(QStringLiteral("Zarnel.log")));
    app->setQuitHandler([] {});
    app->launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            folder.filePath(QString::fromLatin1(c.what).replace(u' ', u'-') + QStringLiteral(".znproj"));
        if (c.fixture) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(ZN_TEST_FIXTURES_DIR) + QString::fromLatin1(c.fixture), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            std::unique_ptr<ZNShellDocument> document = untitledDocument();
            ASSERT_TRUE(document);
            document->showWindows();
            ASSERT_TRUE(test::runUntil([&] { return document->document().project() != nullptr; }));
            document->document().project()->setMasterFrameRate(c.frameRate);
            document->document().project()->setMasterStartOffsetTime(c.offset);
            std::optional<bool> saved;
            document->saveToPath(path, [&](bool ok, const ZNError&) { saved = ok; });
            ASSERT_TRUE(test::runUntil([&] { return saved.has_value(); }));
            ASSERT_TRUE(*saved);
            document->close();
        }

        // File ▸ Open… of the running application.
        app->documentController()->openDocumentWithContentsOfURL(path, true, {});
        ZNShellDocument* document = nullptr;
        ZNTimelinePlayController* transport = nullptr;
        ASSERT_TRUE(test::runUntil(
            [&] {
                document = dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
                transport =
                    document ? dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController()) : nullptr;
                return transport && transport->playerReady();
            },
            20000));
        test::drainEvents();

        const double start = document->document().project()->masterStartOffsetTime();
        EXPECT_EQ(transport->timeCodeObject()->timeCodeString().toStdString(), c.shown) << "the toolbar";
        EXPECT_NEAR(transport->currentTime(), start, 1e-3); // on the media's timescale
        EXPECT_NEAR(transport->player()->currentTime(), 0.0, 1e-3) << "the media's first frame";
        app->menuItem("closeMenuItem")->trigger();
        ASSERT_TRUE(test::runUntil([&] { return app->documentController()->documents().empty(); }));
    }
    app.reset();
    test::drainEvents();
    LogFile::uninstall();
    ZNEULAManager::setUserDefaults(nullptr);
    ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
}

} // namespace
} // namespace zn
