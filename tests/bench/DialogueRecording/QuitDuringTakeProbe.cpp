// Where the time goes when the application quits during a take: the application's parts, a
// project open with its recording window on the test audio server's microphone, its first line
// recorded as Record does it (the transport playing the project's movie, ~/Movies/spot12.mov when
// there is one), 5 s in, then Quit. Prints the milliseconds until the documents were closed
// and the quit asked for, and until the engine, finishing the take, was let go, as main() does
// after its event loop.
//
// Run: scripts/with-audio-server build-release/tests/bench/DialogueRecording/QuitDuringTakeProbe

#include "App/ZNApplicationParts.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "RecordingTestSupport.h"
#include "Support/FixtureProject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void runFor(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zn;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults& defaults = UserDefaults::standard();
    test::registerRecordingDefaults(defaults);
    defaults.setString(QStringLiteral("ot_rec_pref_last_selected_capture_dev"), QStringLiteral("zn_test_microphone"));
    defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
    defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("Takes")));
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    ZNEULAManager::agree();
    AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    registerApplicationParts();
    {
        ObjectContext built(ZNProjectModel::sharedModel());
        test::buildFixtureProject(built);
        ZNError error;
        if (!built.saveAs(dir.filePath(QStringLiteral("spot.znproj")), StoreFormat::SQLite, &error))
            return 1;
    }
    bool quit = false;
    auto delegate = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
    delegate->setQuitHandler([&] { quit = true; });
    delegate->launch();
    delegate->documentController()->openDocumentWithContentsOfURL(dir.filePath(QStringLiteral("spot.znproj")), true,
                                                                  {});
    runFor(3000);
    auto* shell = dynamic_cast<ZNShellDocument*>(delegate->documentController()->currentDocument());
    if (!shell)
        return 2;
    ZNLocalRecordingManager* manager = ZNLocalRecordingManager::of(*shell);
    manager->showLocalRecordingControlPanel();
    runFor(1000);
    OTDialogueRecordingManager& engine = OTDialogueRecordingManager::sharedRecordingManager();
    const QString takes = *manager->recordingFolder();
    // The first line recorded as the user does, the picture playing from its pre-roll.
    auto* editing = shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    ObjectContext* context = shell->document().managedObjectContext();
    if (!editing || !context || context->fetch<ZNFilmedLine>().empty())
        return 3;
    editing->controller().selectScriptNode(context->fetch<ZNFilmedLine>().front());
    runFor(500);
    manager->recordSelectedLines();
    runFor(5000);
    std::printf("recording: %d\n", int(engine.isRecording()));
    QElapsedTimer quitting;
    quitting.start();
    delegate->terminate();
    while (!quit && quitting.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("documents closed, quit asked for: %lld ms\n", qlonglong(quitting.elapsed()));
    ZNAppExtensions::destroyAll();
    delegate.reset();
    std::printf("delegate gone: %lld ms\n", qlonglong(quitting.elapsed()));
    OTDialogueRecordingManager::releaseShared();
    std::printf("engine gone: %lld ms\n", qlonglong(quitting.elapsed()));
    for (const QFileInfo& take : QDir(takes).entryInfoList(QDir::Files | QDir::Hidden))
        std::printf("left in the folder: %s, %lld bytes\n", qPrintable(take.fileName()), qlonglong(take.size()));
    return 0;
}
