/*
 * Connects the application's subsystems to the code that uses them, by running one registration
 * after another at start-up. Most subsystems register themselves through a static or free
 * function; the rest are handed over here with providePart, which takes a key and a pointer, a
 * flag or a callable. The cloud service needs an adapter: a document command calls the
 * ZNCommandCloud interface, and the adapter passes the call on to the shared cloud client, the
 * cloud shell or the sync code. The adapter keeps no state and looks these up on each call, so a
 * client or shell that comes or goes later is noticed.
 */
#include "App/ZNApplicationParts.h"

#include "CharacterEditor/ZNCharacterEditorViewController.h"
#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Client/ZNCloudSync.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DocumentCommands/MainToolbar/ZNMainToolbarController.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "DocumentCommands/ZNShellCommandDocument.h"
#include "DocumentCommands/ZNTimelineCommands.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "GenericImport/UI/ZNNoteStringDetectorPasteNotes.h"
#include "LanguageServices/AutomaticTranslation/ZNTranscriptionServiceFront.h"
#include "MainWindow/ZNShellDocument.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNExternalAPIServiceConfigWindowController.h"
#include "LanguageServices/TextToSpeech/ZNVeritoneSynthesisAccess.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNMIDISystemFacts.h"
#include "Playback/ZNMediaImportPlayerPreview.h"
#include "Platform/Media/Player/FFmpegPlayer.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "ProjectSettingsWindow/ZNSettingsWindows.h"
#include "Reports/LoopCountLogic/ZNLoopCounterOperation.h"
#include "ScriptEditor/Find/ZNScriptEditorWindows.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Pickers/ZNLanguageSelectionViewController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "VideoExport/OpenGL/ZNExternalVideoOutputs.h"
#include "VideoExport/OpenGL/ZNOpenGLMovieFrameRenderer.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"
#include "VideoWindow/ZNVideoWindowManager.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"

namespace zn {

namespace {

// The document's commands ask the application's cloud client whether someone is logged in.
void installCloudService()
{
    // Runs before the command part is provided, so no command can reach startSync ahead of it.
    ZNCloudServiceShell::install();
    // Static because providePart is given its address: the object has to outlive this function.
    static struct : ZNCommandCloud {
        bool loggedIn() const override { return ZNCloudClient::shared() && ZNCloudClient::shared()->loggedIn(); }
        // Does nothing, and tells the caller nothing, when there is no shell or the project's
        // document is not a Document.
        void startSync(ZNProject& project) override
        {
            ZNCloudServiceShell* shell = ZNCloudServiceShell::instance();
            // The cast gives null for a null pointer as well as for another document type, so this
            // one test covers both.
            if (auto* document = dynamic_cast<Document*>(project.znDocument()); shell && document)
                shell->sync().startSyncWithCloudProject(*document);
        }
        // The two flags are independent: with information true and identifiers false, only the
        // first reset runs.
        void resetCloudData(ZNProject& project, bool information, bool identifiers) override
        {
            // Marked as synchronising, so the resets are not local changes for the next sync.
            auto* document = dynamic_cast<Document*>(project.znDocument());
            // A project without a Document is still reset, only without the mark.
            if (document)
                document->setSyncronising(true);
            if (information)
                ZNCloudSync::resetLocalProjectCloudInformation(&project);
            if (identifiers)
                ZNCloudSync::resetLocalUUIDsOfProject(&project);
            // Cleared only after both resets, so that the second is covered by the mark too.
            if (document)
                document->setSyncronising(false);
        }
        QVariantMap uploadDictionary(const ZNProject& project) const override
        {
            // Without a client the dictionary is still built, with a null string in place of the
            // user's UUID.
            ZNCloudClient* client = ZNCloudClient::shared();
            return dictionaryRepresentationOfProject(&project, client ? client->userRemoteUUID() : QString());
        }
    } commandCloud;
    providePart(kZNCommandCloud, &commandCloud);
    // The preferences' auto-sync and log-in prompt act through this client.
    providePart(kZNCloudSettingsAvailablePart, true);
}

} // namespace

// Needs the application object, which main() makes first. The host link's parts are provided in
// main() instead, because they point to an object local to runApplication().
void registerApplicationParts()
{
    ZNScriptFormatCommands::registerMaker();
    ZNTabularImportCommands::registerMaker();
    ZNNoteStringDetectorPasteNotes::registerProvider();
    registerSettingsWindows();
    ZNDocumentTransport::registerMaker();
    ZNMediaImportPlayerPreview::install();
    FFmpegPlayer::registerMaker();
    installMIDISystemFactsProvider();
    OTAudioOutputSelector::installForApplication();
    ZNScriptEditorWindows::registerMaker();
    ZNLanguageSelectionViewController::registerAsLanguageCheckList();
    ZNScriptEditingExtension::registerMaker();
    ZNScriptEditorViewController::registerPane();
    registerLoopCounter();
    ZNLocalRecordingManager::registerMaker();
    // The manager and the defaults are fetched when the page is made, not at registration. Each
    // call returns a new controller built with the caller's parent.
    providePart(kZNRecordingOptionsMaker, [](QWidget* parent) {
        return new ZNAudioRecordPreferencesViewController(OTDialogueRecordingManager::sharedRecordingManager(),
                                                          UserDefaults::standard(), parent);
    });
    ZNCharacterEditorViewController::registerPane();
    registerVideoWindowManager();
    ZNExternalVideoOutputs::registerOutputs();
    ZNVideoExportManager::registerMaker();
    ZNOpenGLMovieFrameRenderer::registerMaker();
    registerOverlayCueElements();
    ZNTimelineEditorViewController::registerPane();
    ZNDocumentCommands::registerMaker();
    ZNTimelineCommands::install();
    ZNMainToolbarController::registerPane();
    ZNHostCommandHandler::registerMaker();
    ZNVideoScrollingTextController::registerMaker();
    ZNVideoCountdownController::registerMaker();
    ZNVideoStreamerController::registerMaker();
    installCloudService();
    ZNTranscriptionServiceFront::registerService();
    ZNVeritoneSynthesisAccess::registerAccess();
    // The sheet works on the document inside the shell document, so that one is passed on, by
    // address.
    providePart(kZNAutoDetectionServicesSheetPart, [](ZNShellDocument& document, QWidget* sheetOwner) {
        ZNExternalAPIServiceConfigWindowController::beginSheet(sheetOwner, &document.document());
    });
    ZNAutoDetectionAssistant::registerMaker();
}

} // namespace zn
