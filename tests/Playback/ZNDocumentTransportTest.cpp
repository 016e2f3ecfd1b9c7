#include "Playback/ZNDocumentTransport.h"

#include "Document/Document.h"
#include "Document/ZNAutoSaveManager.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zn
