#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DocumentCommands/MainToolbar/ZNMainToolbarController.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "DocumentCommands/ZNTimelineCommands.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "GenericImport/UI/ZNNoteStringDetectorPasteNotes.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AlertService.h"
#include "Platform/ProcessEnd.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Platform/UserDefaults.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNMIDISystemFacts.h"
#include "Playback/ZNMediaImportPlayerPreview.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "ProjectSettingsWindow/ZNSettingsWindows.h"
#include "CharacterEditor/ZNCharacterEditorViewController.h"
#include "ScriptEditor/Find/ZNScriptEditorWindows.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Pickers/ZNLanguageSelectionViewController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"
#include "VideoExport/OpenGL/ZNExternalVideoOutputs.h"
#include "VideoExport/OpenGL/ZNOpenGLMovieFrameRenderer.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QScopeGuard>

#include <clocale>

namespace {

int runApplication(int argc, char* argv[])
{
    zn::ZNApplication app(argc, argv);
    // The user defaults are written once everything below has gone, not by their static's
    // destructor: Qt Multimedia's teardown among the exit handlers can abort before that runs.
    const auto writeDefaults = qScopeGuard([] { zn::UserDefaults::standard().sync(); });
    // Not left to the application object's children, which go after it has torn much down; and
    // after the delegate and its documents, which still use them as they close.
    const auto releaseShared = qScopeGuard([] {
        zn::OTDialogueRecordingManager::releaseShared();
        zn::OTAudioOutputSelector::releaseShared();
        zn::ZNLiveFeedManager::releaseShared();
    });
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QApplication::setApplicationVersion(QStringLiteral(ZN_VERSION));
    // The shell decides when the application ends: after the last project closed and the
    // welcome window was closed too, or by Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Numbers written to files never take the user's decimal comma.
    std::setlocale(LC_NUMERIC, "C");

    zn::AlertService::setInstance(std::make_unique<zn::QtAlertService>());
    zn::FileDialogService::setInstance(std::make_unique<zn::QtFileDialogService>());
    // The subsystems above the shell hand it their parts.
    zn::ZNScriptFormatCommands::registerMaker();
    zn::ZNTabularImportCommands::registerMaker();
    zn::ZNNoteStringDetectorPasteNotes::registerProvider();
    zn::registerSettingsWindows();
    zn::ZNDocumentTransport::registerMaker();
    zn::ZNMediaImportPlayerPreview::install();
    zn::installMIDISystemFactsProvider();
    zn::OTAudioOutputSelector::installForApplication();
    zn::ZNScriptEditorWindows::registerMaker();
    zn::ZNLanguageSelectionViewController::registerAsLanguageCheckList();
    zn::ZNScriptEditingExtension::registerMaker();
    zn::ZNScriptEditorViewController::registerPane();
    zn::ZNCharacterEditorViewController::registerPane();
    zn::registerVideoWindowManager();
    zn::ZNExternalVideoOutputs::registerOutputs();
    zn::ZNVideoExportManager::registerMaker();
    zn::ZNOpenGLMovieFrameRenderer::registerMaker();
    zn::registerOverlayCueElements();
    zn::ZNTimelineEditorViewController::registerPane();
    zn::ZNDocumentCommands::registerMaker();
    zn::ZNTimelineCommands::install();
    zn::ZNMainToolbarController::registerPane();
    zn::ZNLocalRecordingManager::registerMaker();
    zn::ZNGlobalSettingPreferenceViewController::setRecordingOptionsMaker([](QWidget* parent) {
        return new zn::ZNAudioRecordPreferencesViewController(zn::OTDialogueRecordingManager::sharedRecordingManager(),
                                                              zn::UserDefaults::standard(), parent);
    });
    // The link with a host application (MIDI, ReWire): one for the process, before any document.
    zn::ZNExternalApplicationCommunicationManager::Environment hostEnvironment;
    hostEnvironment.currentDocument = &zn::ZNHostCommandHandler::currentHandler;
    hostEnvironment.documents = &zn::ZNHostCommandHandler::allHandlers;
    zn::ZNExternalApplicationCommunicationManager hostLink(std::move(hostEnvironment));
    zn::ZNExternalApplicationCommunicationManager::setSharedManager(&hostLink);
    zn::ZNExternalApplicationLink::setShared(&hostLink);
    zn::ZNDocumentTransport::setHostLink(&hostLink);
    zn::ZNHostCommandHandler::registerMaker();
    zn::ZNVideoScrollingTextController::registerMaker();
    zn::ZNVideoCountdownController::registerMaker();
    zn::ZNVideoStreamerController::registerMaker();
    zn::ZNAppDelegate delegate(std::make_unique<zn::ZNShellDocumentFactory>(), zn::UserDefaults::standard());
    delegate.launch(QApplication::arguments().mid(1));
    const int status = app.exec();
    zn::ZNAppExtensions::destroyAll();
    zn::ZNDocumentTransport::setHostLink(nullptr);
    zn::ZNExternalApplicationLink::setShared(nullptr);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything of the application has gone, its documents and user defaults written.
    return zn::endProcess(runApplication(argc, argv));
}
