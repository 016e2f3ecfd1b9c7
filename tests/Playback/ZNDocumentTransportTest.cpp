#include "Playback/ZNDocumentTransport.h"

#include "Document/Document.h"
#include "Document/ZNAutoSaveManager.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Support/MediaTestUtil.h"
#include "Support/PlayerSupport.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(test::runUntil([&] { return document->canStartPlayback(); }));
    ASSERT_TRUE(document->validateDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem));
    auto* transport = dynamic_cast<ZNTimelinePlayController*>(document->timelinePlayController());
    ASSERT_TRUE(transport);
    // No media: the blank asset plays once its item is ready.
    ASSERT_TRUE(test::runUntil([&] { return transport->playerReady(); }, 20000));

    document->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_FALSE(document->document().autoSaveManager()->canSaveSnapshot()); // held while playing
    ASSERT_TRUE(test::runUntil([&] { return transport->currentTime() > 0.2; }, 10000));
    document->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_FALSE(transport->isPlaying());
    const double stoppedAt = transport->currentTime();
    EXPECT_GT(stoppedAt, 0.2);
    test::drainEvents();
    EXPECT_DOUBLE_EQ(transport->currentTime(), stoppedAt);

    document->close(); // goes with its transport, nothing left running
    EXPECT_FALSE(ZNVideoOverlayTimeUpdateController::sharedController().videoPlaying());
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
    std::unique_ptr<ZNShellDocument> document = untitledDocument();
    ASSERT_TRUE(document);
    document->makeWindowControllers();
    document->showWindows();
    ASSERT_TRUE(test::runUntil([&] { return document->canStartPlayback(); }));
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

} // namespace
} // namespace zn
