#include "App/ZNApplicationParts.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/ZNStrandedTakes.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/Notifications/DesktopNotificationService.h"
#include "Platform/ProcessEnd.h"
#include "Platform/QuitSignals.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Platform/UserDefaults.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"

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
    zn::NotificationService::setInstance(std::make_unique<zn::DesktopNotificationService>());
    // The subsystems above the shell hand it their parts.
    zn::registerApplicationParts();
    // The link with a host application (MIDI, ReWire): one for the process, before any document.
    zn::ZNExternalApplicationCommunicationManager::Environment hostEnvironment;
    hostEnvironment.currentDocument = &zn::ZNHostCommandHandler::currentHandler;
    hostEnvironment.documents = &zn::ZNHostCommandHandler::allHandlers;
    zn::ZNExternalApplicationCommunicationManager hostLink(std::move(hostEnvironment));
    zn::providePart(zn::kZNExternalApplicationManager, &hostLink);
    zn::providePart(zn::kZNExternalApplicationLink, &hostLink);
    zn::providePart(zn::kZNTransportHostLink, &hostLink);
    zn::ZNAppDelegate delegate(std::make_unique<zn::ZNShellDocumentFactory>(), zn::UserDefaults::standard());
    // Asked to end by the session, kill or the terminal: as Quit, once at a time.
    const zn::QuitSignals quitSignals([&delegate] {
        if (!delegate.isTerminating())
            delegate.terminate();
    });
    delegate.launch(QApplication::arguments().mid(1));
    zn::mainQueue().after(0, [] {
        zn::ZNStrandedTakes::sayWhereStrandedTakesAre(zn::ZNStrandedTakes::standard(), &zn::revealInFileManager);
    });
    const int status = app.exec();
    zn::ZNAppExtensions::destroyAll();
    zn::withdrawPart(zn::kZNTransportHostLink);
    zn::withdrawPart(zn::kZNExternalApplicationLink);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything of the application has gone, its documents and user defaults written.
    return zn::endProcess(runApplication(argc, argv));
}
