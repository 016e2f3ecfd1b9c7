/*
 * Walks a document through its movie and audio exports as a chain of asynchronous steps: options
 * sheet, save panel, task, then a completion that reveals the file, or removes the partial one and
 * presents the error. Choices made in one step wait in members for the next. The sheet, panel and
 * task callbacks hold a weak reference to m_alive and do nothing once it has expired. A non-null
 * task pointer marks a running export of its kind and turns away a second start. The movie path
 * also closes a visible video window first and reopens it when the export ends or is given up.
 */
#include "VideoExport/ZNVideoExportManager.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNTimelinePlayController.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNAudioExportOptionWindowController.h"
#include "VideoExport/ZNAudioExportTask.h"
#include "VideoExport/ZNLayerMovieFrameRenderer.h"
#include "VideoExport/ZNSourcePictureFrameRenderer.h"
#include "VideoExport/ZNVideoExportOptionsWindowController.h"
#include "VideoExport/ZNVideoExportProgressWindowController.h"
#include "VideoExport/ZNVideoExportTask.h"
#include "VideoExport/ZNVideoOutputConfigurationWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

// One function shared by all managers, built on the first call. While it is empty, reveal() falls
// back to the desktop's file manager.
std::function<void(const QString&)>& revealer()
{
    static std::function<void(const QString&)> reveal;
    return reveal;
}

// The transport is a document extension looked up by name. A null document gives null, which can
// happen because m_document is a QPointer that clears itself when the document is destroyed, so
// callers check the result.
ZNTimelinePlayController* transportOf(ZNShellDocument* document)
{
    return document ? document->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                    : nullptr;
}

} // namespace

ZNVideoExportManager::ZNVideoExportManager(ZNShellDocument& document) : ZNVideoExportManager(document, Environment{})
{
}

// m_defaults reads m_environment, which works because m_environment is declared before it and so
// is initialised first; the parameter has been moved from by then.
ZNVideoExportManager::ZNVideoExportManager(ZNShellDocument& document, Environment environment)
    : m_document(&document), m_environment(std::move(environment)),
      m_defaults(m_environment.defaults ? m_environment.defaults : &UserDefaults::standard())
{
}

ZNVideoExportManager::~ZNVideoExportManager()
{
    m_videoWindowClosedForExport = false; // a project closing keeps its window closed
    if (m_exportTask) {
        m_exportTask->cancelExport();
        // Its channels may still report until they notice: not to the window deleted below.
        m_exportTask->setProgressSheet(nullptr);
    }
    if (m_audioExportTask) {
        m_audioExportTask->cancelExport();
        // Its completion no longer comes here: the sheet it showed ends now, or New and Open stay
        // disabled after the project has closed.
        if (m_document)
            m_document->document().hideProgressSheetForWindow(window());
    }
    // These are QPointers: a window already destroyed, for instance by its parent, reads as null
    // and the delete does nothing. The configuration window must go here, before member
    // destruction frees m_configurationHost, which it was given by reference.
    delete m_progressWindow;
    delete m_optionsWindow;
    delete m_audioOptionsWindow;
    delete m_configurationWindow;
}

void ZNVideoExportManager::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNMediaExportsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNVideoExportManager>(document);
    });
}

std::unique_ptr<ZNMovieFrameRenderer>
ZNVideoExportManager::makeMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source, int drawingMethod)
{
    // Method 0 is settled before the registry is asked, so a registered maker has no say in it.
    if (drawingMethod == 0)
        return std::make_unique<ZNLayerMovieFrameRenderer>(document, source);
    if (const FrameRendererMaker maker = part(kZNMovieFrameRendererMaker))
        return maker(document, source);
    return std::make_unique<ZNSourcePictureFrameRenderer>(source.mediaPath);
}

void ZNVideoExportManager::setRevealer(std::function<void(const QString&)> reveal)
{
    revealer() = std::move(reveal);
}

ZNVideoExportOptionsWindowController* ZNVideoExportManager::optionsWindow() const
{
    return m_optionsWindow;
}

ZNAudioExportOptionWindowController* ZNVideoExportManager::audioExportOptionsWindow() const
{
    return m_audioOptionsWindow;
}

ZNVideoExportProgressWindowController* ZNVideoExportManager::progressWindow() const
{
    return m_progressWindow;
}

std::optional<ZNExportSourceInfo> ZNVideoExportManager::sourceInfo() const
{
    // An injected source replaces the transport entirely. Otherwise the values are read afresh on
    // each call; without a transport there is no result, without an asset the media path stays
    // empty, and without a project minFrameTime keeps its default.
    if (m_environment.source)
        return m_environment.source();
    ZNTimelinePlayController* transport = transportOf(m_document);
    if (!transport)
        return std::nullopt;
    ZNExportSourceInfo info;
    if (const auto& asset = transport->asset())
        info.mediaPath = asset->path;
    info.actualTimelineEndTime = transport->actualTimelineEndTime();
    info.startTimeOffset = transport->startTimeOffset();
    if (ZNProject* project = m_document->document().project())
        info.minFrameTime = project->timeCodeOption()->minFrameTime();
    return info;
}

ZNVideoWindowManaging* ZNVideoExportManager::videoWindowManager() const
{
    // The same precedence as in sourceInfo(): the injected function wins, even when it returns
    // null, and the transport is asked only without one.
    if (m_environment.videoWindowManager)
        return m_environment.videoWindowManager();
    ZNTimelinePlayController* transport = transportOf(m_document);
    return transport ? transport->videoWindowManager() : nullptr;
}

QWidget* ZNVideoExportManager::window() const
{
    return m_document ? m_document->mainWindow() : nullptr;
}

void ZNVideoExportManager::presentError(const ZNError& error)
{
    qCWarning(lcVideoExport) << "Present error" << error.message;
    AlertService::instance().ask({error.message, QString(), {QStringLiteral("OK")}, AlertRequest::Style::Warning},
                                 window(), {});
}

void ZNVideoExportManager::reveal(const QString& path)
{
    if (revealer())
        revealer()(path);
    else
        revealInFileManager(path);
}

namespace {

// The sheet's changes reach the document's window manager and transport.
class WindowManagerConfigurationHost final : public ZNVideoOutputConfigurationHost {
public:
    WindowManagerConfigurationHost(ZNVideoWindowManager* manager, ZNTimelinePlayController* transport)
        : m_manager(manager), m_transport(transport)
    {
    }
    // Without a window manager the method reads as 0, the same fallback a movie export uses, and
    // changes to it are dropped.
    int drawingMethod() const override { return m_manager ? m_manager->drawingMethod() : 0; }
    void setDrawingMethod(int method) override
    {
        if (m_manager)
            m_manager->setDrawingMethod(method);
    }
    void validateCurrentlySelectedVideoMethod() override
    {
        if (m_manager)
            m_manager->validateCurrentlySelectedVideoMethod();
    }
    void setVideoLatencyTime(double seconds) override
    {
        if (m_transport)
            m_transport->setVideoLatencyTime(seconds);
    }

private:
    ZNVideoWindowManager* m_manager;
    QPointer<ZNTimelinePlayController> m_transport;
};

} // namespace

void ZNVideoExportManager::showVideoOutputConfiguration()
{
    // One configuration sheet at a time: the QPointer stays set until the sheet is really
    // destroyed. This also makes it possible to replace m_configurationHost below, since no sheet
    // can still be referring to the old one.
    if (!m_document || m_configurationWindow)
        return;
    ZNTimelinePlayController* transport = transportOf(m_document);
    if (transport)
        transport->stop();
    // The sheet needs the concrete manager, while videoWindowManager() hands out the interface.
    // Another implementation, or none, gives null here, which the host and the finished handler
    // both check for.
    auto* manager = dynamic_cast<ZNVideoWindowManager*>(videoWindowManager());
    m_configurationHost = std::make_unique<WindowManagerConfigurationHost>(manager, transport);
    m_configurationWindow = new ZNVideoOutputConfigurationWindowController(
        *m_configurationHost, ZNVideoOutputDeviceManager::sharedManager(), *m_defaults, window());
    m_configurationWindow->prepareSheet();
    QObject::connect(m_configurationWindow, &QDialog::finished, m_configurationWindow,
                     [this, alive = std::weak_ptr<int>(m_alive), manager] {
                         if (alive.expired())
                             return;
                         // A changed buffering time takes a new start of the external output.
                         if (m_configurationWindow->videoWindowRestartRequired() && manager &&
                             manager->isVideoWindowVisible())
                             manager->forceToReloadVideoWindow();
                         // The sheet is the sender of the signal being handled, so its deletion is
                         // left to the event loop. Once it is gone m_configurationWindow reads
                         // null and the sheet can be opened again.
                         m_configurationWindow->deleteLater();
                     });
    m_configurationWindow->open();
}

// ------------------------------------------------------------------------------- movie

void ZNVideoExportManager::showVideoExportOptionWindow()
{
    // With the video window visible this method runs twice: the first pass only asks whether to
    // close the window, and the second, queued after a yes, opens the options sheet.
    if (!m_document || m_exportTask)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    if (ZNVideoWindowManaging* videoWindow = videoWindowManager(); videoWindow && videoWindow->isVideoWindowVisible()) {
        AlertRequest request{QStringLiteral("Zarnel will close the Video Window"),
                             QStringLiteral("The video window needs to be closed before export. Do you want to close "
                                            "the video window and proceed?"),
                             {QStringLiteral("Close..."), QStringLiteral("Cancel")},
                             AlertRequest::Style::Warning};
        AlertService::instance().ask(request, window(), [this, alive = std::weak_ptr<int>(m_alive)](AlertResponse r) {
            if (alive.expired() || r.button != 0)
                return;
            // The flag is set only when a manager was there to unload the window. It is what later
            // tells reopenVideoWindowIfClosedForExport() that the window has to come back.
            if (ZNVideoWindowManaging* manager = videoWindowManager()) {
                manager->unloadVideoWindowIfShould();
                m_videoWindowClosedForExport = true;
            }
            // Starting over on the next turn lets the alert's callback return before another sheet
            // opens. All checks are repeated then, so if the window is still visible the question
            // is asked again.
            mainQueue().nextTurn([this, alive] {
                if (!alive.expired())
                    showVideoExportOptionWindow();
            });
        });
        return;
    }
    // The options window is made once and kept for later exports. Its finished handler is
    // connected here, with the creation, because connecting on each opening would run the handler
    // several times for one answer.
    if (!m_optionsWindow) {
        m_optionsWindow = new ZNVideoExportOptionsWindowController(window());
        QObject::connect(m_optionsWindow, &QDialog::finished, m_optionsWindow,
                         [this, alive = std::weak_ptr<int>(m_alive)](int result) {
                             if (alive.expired())
                                 return;
                             // Cancelling, or accepting without usable options, gives the export
                             // up, so a window closed for it has to return now.
                             if (result != QDialog::Accepted || !m_optionsWindow->options()) {
                                 reopenVideoWindowIfClosedForExport();
                                 return;
                             }
                             // The option is stored before the queued step, since
                             // startVideoExportWithOption() receives it only after the save panel
                             // has been answered.
                             m_exportOption = m_optionsWindow->options();
                             mainQueue().nextTurn([this, alive] {
                                 if (!alive.expired())
                                     selectOutputLocation();
                             });
                         });
    }
    const std::optional<ZNExportSourceInfo> source = sourceInfo();
    // Runs on each opening because the window is reused: project and end time may have changed
    // since the last export. Without a source the end time is 0.
    m_optionsWindow->setup(m_document->document().project(), source ? source->actualTimelineEndTime : 0.0);
    m_optionsWindow->open();
}

void ZNVideoExportManager::selectOutputLocation()
{
    if (!m_document)
        return;
    SavePanelRequest request;
    request.title = QStringLiteral("Export Video");
    // A project name of "Interview" suggests "Interview_znvideo_export.mov".
    request.suggestedName = QStringLiteral("%1_znvideo_export.mov").arg(m_document->document().projectNameForPrint());
    request.nameFilters = {QStringLiteral("QuickTime Movie (*.mov)")};
    FileDialogService::instance().save(request, window(),
                                       [this, alive = std::weak_ptr<int>(m_alive)](const QString& path) {
                                           if (alive.expired())
                                               return;
                                           // An empty path means the panel was dismissed. This is
                                           // the second point where the export can be given up, so
                                           // the video window is restored here too.
                                           if (path.isEmpty()) {
                                               reopenVideoWindowIfClosedForExport();
                                               return;
                                           }
                                           m_videoExportURL = path;
                                           startVideoExportWithOption(m_exportOption);
                                       });
}

void ZNVideoExportManager::startVideoExportWithOption(const std::optional<ZNVideoExportOption>& option)
{
    if (!m_document || m_exportTask)
        return;
    // The progress window is opened before the task exists, so the task can be given it ahead of
    // its start. Cancelling goes through cancelExport(), which does nothing while there is no
    // task.
    m_progressWindow = new ZNVideoExportProgressWindowController(window());
    m_progressWindow->setCancelHandler([this] { cancelExport(); });
    m_progressWindow->open();

    m_exportTask = std::make_shared<ZNVideoExportTask>();
    m_exportTask->setSource(sourceInfo().value_or(ZNExportSourceInfo{}));
    m_exportTask->setExportOption(option.value_or(ZNVideoExportOption::defaultOption()));
    m_exportTask->setFileExportURL(m_videoExportURL);
    m_exportTask->setProgressSheet(m_progressWindow);
    Document* document = &m_document->document();
    const ZNExportSourceInfo source = sourceInfo().value_or(ZNExportSourceInfo{});
    const ZNVideoWindowManaging* videoWindow = videoWindowManager();
    const int drawingMethod = videoWindow ? videoWindow->drawingMethod() : 0;
    // The source and drawing method are captured by value, so the renderer is built from the
    // settings of this moment, whatever the window manager is changed to later. The document is
    // captured as a pointer and must outlive any call of the maker.
    m_exportTask->setFrameRendererMaker(
        [document, source, drawingMethod] { return makeMovieFrameRenderer(*document, source, drawingMethod); });
    // The path is captured by value so that the completion reveals or removes the file this export
    // was started with, not whatever m_videoExportURL holds by then. A failure with a null error
    // removes the file but shows no alert.
    m_exportTask->startExportWithCompletionBlock(
        [this, alive = std::weak_ptr<int>(m_alive), path = m_videoExportURL](bool success, const ZNError& error) {
            if (alive.expired())
                return;
            if (success) {
                reveal(path);
            } else {
                if (QFileInfo::exists(path) && !QFile::remove(path))
                    qCWarning(lcVideoExport) << "Existing file" << path << "can't be deleted.";
                if (!error.isNull())
                    presentError(error);
            }
            if (m_progressWindow) {
                m_progressWindow->done(success ? 1 : 0);
                m_progressWindow->deleteLater();
            }
            // Cleared after the outcome has been handled, so isExporting() stays true until here.
            // From here on another movie export can start.
            m_exportTask.reset();
            reopenVideoWindowIfClosedForExport();
        });
}

// Called from each way out of a movie export: options refused, save panel dismissed, or task
// ended. Without a window closed for the export it does nothing. The flag is cleared before
// showing the window, so one closing leads to at most one reopening, and a window that is already
// visible again is left alone.
void ZNVideoExportManager::reopenVideoWindowIfClosedForExport()
{
    if (!m_videoWindowClosedForExport)
        return;
    m_videoWindowClosedForExport = false;
    if (ZNVideoWindowManaging* manager = videoWindowManager(); manager && !manager->isVideoWindowVisible())
        manager->showVideoWindow();
}

// Only asks the task to stop. m_exportTask stays set until the completion runs, which also closes
// the progress window, so a new export is still refused in between.
void ZNVideoExportManager::cancelExport()
{
    if (m_exportTask)
        m_exportTask->cancelExport();
}

// ------------------------------------------------------------------------------- audio

void ZNVideoExportManager::startAudioExport()
{
    // Only a running audio export blocks this one; a movie export may be under way at the same
    // time.
    if (!m_document || m_audioExportTask)
        return;
    // A starting value that lasts until the sheet is accepted, when showAudioOptions() replaces it
    // with the user's choice.
    m_audioOnlyExportOption = ZNAudioExportOption::audioExportOptionForSync();
    showAudioOptions([this] { selectAudioExportFileURL(); });
}

void ZNVideoExportManager::chooseAudioFormatForAnalysis(std::function<void()> then)
{
    // The step passed in runs only after the sheet is accepted; on cancel it is dropped without
    // notice to the caller.
    if (!m_document || m_audioExportTask)
        return;
    showAudioOptions(std::move(then));
}

void ZNVideoExportManager::showAudioOptions(std::function<void()> next)
{
    // Unlike the movie's options window, this one is rebuilt each time. The old connection goes
    // with the old window, so a step from an earlier call cannot run when the new sheet is
    // accepted. Deleting a null QPointer does nothing.
    delete m_audioOptionsWindow;
    m_audioOptionsWindow = new ZNAudioExportOptionWindowController(*m_defaults, window());
    QObject::connect(m_audioOptionsWindow, &QDialog::finished, m_audioOptionsWindow,
                     [this, alive = std::weak_ptr<int>(m_alive), next = std::move(next)](int result) {
                         if (alive.expired() || result != QDialog::Accepted)
                             return;
                         // The option is read while the window certainly exists; by the next turn
                         // it could have been replaced. The queued step then works from
                         // m_audioOnlyExportOption alone.
                         m_audioOnlyExportOption = m_audioOptionsWindow->audioExportOption();
                         mainQueue().nextTurn([alive, next] {
                             if (!alive.expired())
                                 next();
                         });
                     });
    m_audioOptionsWindow->open();
}

void ZNVideoExportManager::selectAudioExportFileURL()
{
    if (!m_document)
        return;
    SavePanelRequest request;
    request.title = QStringLiteral("Export Audio Only");
    request.suggestedName = QStringLiteral("%1_znaudio_export.%2")
                                .arg(m_document->document().projectNameForPrint(), m_audioOnlyExportOption.fileFormat);
    // One filter for each output format: "wav" becomes "WAV Audio (*.wav)". The user can pick a
    // filter other than the chosen format, which exportAudioOnlyTo() corrects.
    for (const QString& format : ZNAudioExportOption::outputFileFormats())
        request.nameFilters << QStringLiteral("%1 Audio (*.%2)").arg(format.toUpper(), format);
    FileDialogService::instance().save(request, window(),
                                       [this, alive = std::weak_ptr<int>(m_alive)](const QString& path) {
                                           if (alive.expired() || path.isEmpty())
                                               return;
                                           // The next step may open an alert of its own, so it
                                           // waits until the panel's callback has returned.
                                           mainQueue().nextTurn([this, alive, path] {
                                               if (!alive.expired())
                                                   exportAudioOnlyTo(path);
                                           });
                                       });
}

void ZNVideoExportManager::exportAudioOnlyTo(const QString& path)
{
    const QFileInfo chosen(path);
    QString target = path;
    // The file's extension must match the format. With "wav", "take.one.aif" becomes
    // "take.one.wav", as only the last suffix is replaced, and "take" becomes "take.wav". The
    // comparison is case-sensitive, so "take.WAV" is renamed to "take.wav" as well.
    if (chosen.suffix() != m_audioOnlyExportOption.fileFormat) {
        qCInfo(lcVideoExport) << "Format =" << m_audioOnlyExportOption.fileFormat;
        target =
            QDir(chosen.absolutePath()).filePath(chosen.completeBaseName() + u'.' + m_audioOnlyExportOption.fileFormat);
    }
    // The panel asked about the name the user chose, not about the one with another extension.
    if (target != path && QFileInfo::exists(target)) {
        AlertRequest request{
            QStringLiteral("“%1” already exists. Do you want to replace it?").arg(QFileInfo(target).fileName()),
            QStringLiteral("A file with the same name already exists. Replacing it will overwrite its "
                           "current contents."),
            {QStringLiteral("Replace"), QStringLiteral("Cancel")},
            AlertRequest::Style::Warning};
        // Button 0 is Replace. Any other answer ends the export here, before a task or progress
        // sheet exists, so there is nothing to undo.
        AlertService::instance().ask(request, window(),
                                     [this, alive = std::weak_ptr<int>(m_alive), target](AlertResponse r) {
                                         if (!alive.expired() && r.button == 0)
                                             runAudioExport(target);
                                     });
        return;
    }
    runAudioExport(target);
}

void ZNVideoExportManager::exportAudioForAnalysisTo(const QString& path)
{
    if (!m_document || m_audioExportTask)
        return;
    // Read again from the defaults, because the member may still hold the option of an earlier
    // audio-only export. From here the path is the common one, including the extension change and
    // the question about replacing.
    m_audioOnlyExportOption = ZNAudioExportOption::audioExportOptionFromUserDefaults(*m_defaults);
    exportAudioOnlyTo(path);
}

void ZNVideoExportManager::runAudioExport(const QString& path)
{
    // Checked again although the callers have checked: the panel and the replace question are
    // asynchronous, and another export may have started, or the document gone, while they were
    // open.
    if (!m_document || m_audioExportTask)
        return;
    // The old file is removed before anything is set up. If that fails, the error is presented and
    // the method returns with no task and no progress sheet left behind.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        qCWarning(lcVideoExport) << "Error: cannot replace" << path;
        presentError(ZNError(kZNVideoExportErrorCode, QStringLiteral("The file %1 cannot be replaced.").arg(path)));
        return;
    }
    Document& document = m_document->document();
    m_audioExportTask = std::make_shared<ZNAudioExportTask>();
    m_audioExportTask->setSource(sourceInfo().value_or(ZNExportSourceInfo{}));
    m_audioExportTask->setExportOption(m_audioOnlyExportOption);
    m_audioExportTask->setFileExportURL(path);
    // The document receives the progress and also shows the sheet, so the sheet is opened before
    // the task starts and is hidden first thing in the completion.
    m_audioExportTask->setProgressReceiver(&document);
    document.showProgressSheetForWindow(window(), QStringLiteral("Export Audio Only..."));
    document.updateProgress(0.0);
    // The sheet's Cancel, and the project's close, stop it.
    document.setProgressCancelAction([task = std::weak_ptr<ZNAudioExportTask>(m_audioExportTask)] {
        if (const std::shared_ptr<ZNAudioExportTask> running = task.lock())
            running->cancelExport();
    });
    QPointer<ZNShellDocument> guard = m_document;
    m_audioExportTask->startExportWithCompletionBlock(
        [this, alive = std::weak_ptr<int>(m_alive), guard, path](bool success, const ZNError& error) {
            // Both are checked because manager and document can go separately. When the manager
            // has gone, its destructor has already hidden the sheet.
            if (alive.expired() || !guard)
                return;
            guard->document().hideProgressSheetForWindow(window());
            // Reset before the result is shown, so the next audio export is possible while an
            // error alert is still open.
            m_audioExportTask.reset();
            delete m_audioOptionsWindow;
            if (success) {
                reveal(path);
                return;
            }
            // A failed or cancelled export can leave a partial file, which is removed before the
            // error is presented. If removal fails it is only logged, so the user sees the
            // export's own error.
            if (QFileInfo::exists(path) && !QFile::remove(path))
                qCWarning(lcVideoExport) << "Existing file" << path << "can't be deleted.";
            if (!error.isNull())
                presentError(error);
        });
}

} // namespace zn
