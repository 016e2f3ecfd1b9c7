/*
 * Runs the application's registration once and then reads back the tables it fills, comparing the
 * names found there with lists written out by hand. The two helpers turn those lists into sorted
 * string lists, because equality of string lists depends on order. After the names come checks on
 * what was registered: that overlay elements have makers, that the cloud hooks are filled in, and
 * that several shared accessors return an object. Registration has to run first, since the checks
 * read state that lives outside the test.
 */
#include "App/ZNApplicationParts.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "Document/ZNCloudDocumentHooks.h"
#include "MainWindow/ZNAppDelegate.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNSpeechSynthesisAccess.h"
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "DocumentCommands/ZNShellCommandDocument.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainViewController.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNSystemInfoMIDIFacts.h"
#include "MainWindow/ZNVideoWindowExtension.h"
#include "MainWindow/ZNViewController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Platform/Media/Player.h"
#include "Platform/PartRegistry.h"
#include "Playback/ZNDocumentTransport.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "ScriptEditor/Paste/ZNNoteExtracting.h"
#include "ScriptEditor/Outline/ZNTranscriptionService.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandLayers.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"
#include "VideoWindow/ZNVideoWindowManager.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Takes its list by value, so sorting works on a copy and the caller's list keeps its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Builds an expected list from names given in whatever order reads best. Duplicates are kept, so a
// name written twice makes the list longer than a table that holds it once, and the comparison
// fails.
QStringList keys(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return sorted(list);
}

// Each line of the application's registration leaves something behind that is checked here, so
// a line that goes missing fails this test rather than taking a feature away in silence. Each
// table is compared whole: a part registered without its line here fails too.
TEST(ApplicationParts, EveryExtensionPaneElementAndProviderHasItsMakerOnceRegistered)
{
    // The ChangedOnDisk fixture also calls this before each of its tests, so it has to bear being
    // called more than once in a process.
    registerApplicationParts();

    // Only the expected side is sorted here. The comparison therefore also relies on the table
    // handing out its keys in sorted order, as the ones below do.
    EXPECT_EQ(ZNDocumentExtensions::keys(),
              keys({kZNScriptFormatsExtension, kZNSyncAnalysisAudioExtension, kZNTabularImportExtension,
                    kZNProjectSettingsExtension, kZNTransportExtension, kZNScriptEditorWindowsExtension,
                    kZNScriptEditingExtension, kZNVideoWindowExtension, kZNMediaExportsExtension,
                    kZNDocumentCommandsExtension, "timelineCommands", kZNHostCommandsExtension,
                    kZNLocalRecordingExtension, kZNAutoDetectionAssistantExtension}));
    EXPECT_EQ(ZNAppExtensions::keys(), keys({kZNPreferencesExtension, kZNCloudServiceExtension}));

    EXPECT_EQ(ZNPaneRegistry::names(), sorted(ZNMainViewController::paneNames()))
        << "every pane the main window shows, and only those";

    // The cast relies on the element kinds being numbered from 0 without gaps up to the count.
    // EXPECT lets the loop go on after a failure, so one run reports each kind that lacks a maker.
    for (int kind = 0; kind < kZNOverlayElementCount; ++kind)
        EXPECT_TRUE(ZNVideoOverlayElements::hasMaker(ZNOverlayElementKind(kind))) << "overlay element " << kind;

    // The expected names are read from the part constants themselves, so rewording a part's name
    // needs no change here, while adding a part needs a new entry.
    EXPECT_EQ(PartRegistry::names(), keys({kZNLanguageCheckListMaker.name,
                                           kZNMediaImportPreviewFactory.name,
                                           kZNPlayerFactory.name,
                                           kZNToneDeviceSelector.name,
                                           kZNMovieFrameRendererMaker.name,
                                           kZNSystemInfoMIDIFactsProvider.name,
                                           kZNSystemInfoVideoOutputProvider.name,
                                           kZNCloudHooks.name,
                                           kZNCloudDocumentHooks.name,
                                           kZNProjectFileMoveFollower.name,
                                           kZNProjectFileMovePreparer.name,
                                           kZNCloudSettingsAvailablePart.name,
                                           kZNAutoDetectionMediaListsPart.name,
                                           kZNAutoDetectionServicesSheetPart.name,
                                           kZNSpeechSynthesisAccess.name,
                                           kZNConformingListExportMaker.name,
                                           kZNTranscriptionService.name,
                                           kZNLoopCounting.name,
                                           kZNNoteExtractorProvider.name,
                                           kZNRecordingOptionsMaker.name,
                                           kZNVideoOutputProvider.name,
                                           kZNCommandTimelineProvider.name,
                                           kZNCommandCloud.name,
                                           kZNTransportVideoWindowManagerMaker.name,
                                           kZNPhonicMarkerCatalogue.name}));
    // Every item of the Cloud menu has the client behind it.
    const ZNAppDelegate::CloudHooks cloud = part(kZNCloudHooks);
    // The hooks are tested for being set and not called, so no window opens and no server is
    // contacted. They share one expectation: a failure tells that at least one is empty, not
    // which.
    EXPECT_TRUE(cloud.loggedIn && cloud.showLogInWindow && cloud.logOut && cloud.showProjectList && cloud.openPage &&
                cloud.chooseServer);
    // A name in the table shows only that something was registered under it. These checks ask the
    // accessors for the object itself, which must not be null.
    EXPECT_NE(ZNNoteExtractorProvider::shared(), nullptr);
    EXPECT_NE(ZNLoopCounting::shared(), nullptr);
    EXPECT_NE(ZNVideoWindowManager::outputProvider(), nullptr);
    EXPECT_NE(ZNTranscriptionService::shared(), nullptr);
    EXPECT_NE(ZNSpeechSynthesisAccess::shared(), nullptr);
    EXPECT_NE(ZNPhonicMarkerCatalogue::shared(), nullptr);
}

} // namespace
} // namespace zn::test
