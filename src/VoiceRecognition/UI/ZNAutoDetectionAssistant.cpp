/*
 * Keeps one import controller and its window for a document, and decides when they are made and
 * dropped. didClickImportAssistant makes the pair on first use, wires the services they need and
 * shows the window; later clicks bring the same pair forward. Finishing or cancelling hides the
 * window at once and drops both on the next turn of the main queue. Closing the document drops
 * them directly.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"

#include "MainWindow/ZNAboveVideoWindow.h"
#include "MainWindow/ZNDocumentKeyWindow.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include <QPointer>

namespace zn {

ZNAutoDetectionAssistant::ZNAutoDetectionAssistant(ZNShellDocument& document) : m_document(document)
{
}

ZNAutoDetectionAssistant::~ZNAutoDetectionAssistant()
{
    // The document is closing: the pass under way stops, and its window saves nothing into it.
    if (m_controller)
        m_controller->documentWillClose();
    // Does nothing when the assistant was never opened or has already been dropped.
    unloadAutoDetectionWindowIfShould();
}

void ZNAutoDetectionAssistant::registerMaker()
{
    ZNDocumentExtensions::registerMaker(
        QString::fromLatin1(kZNAutoDetectionAssistantExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNAutoDetectionAssistant>(document); });
}

ZNAutoDetectionAssistant* ZNAutoDetectionAssistant::of(ZNShellDocument& document)
{
    return document.extension<ZNAutoDetectionAssistant>(QString::fromLatin1(kZNAutoDetectionAssistantExtension));
}

void ZNAutoDetectionAssistant::didClickImportAssistant()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document.notificationSender());
    if (!m_controller) {
        m_controller = std::make_unique<ZNAutoDetectionImportWindowController>(&m_document.document());
        // The scene is looked up at each call, so the controller gets the one current at that
        // moment, or null without a script editor.
        ZNShellDocument* shell = &m_document;
        m_controller->services().currentScene = [shell]() -> ZNScene* {
            auto* editing = dynamic_cast<ZNScriptEditingExtension*>(shell->scriptEditController());
            return editing ? editing->controller().currentScene() : nullptr;
        };
        ZNAutoDetectionImportWindow::Services services;
        if (const auto provider = part(kZNAutoDetectionMediaListsPart))
            services.mediaLists = provider(m_document);
        if (const auto openSheet = part(kZNAutoDetectionServicesSheetPart)) {
            // The window does not exist yet when this is set up, so the lambda reads m_window when
            // the sheet is asked for.
            services.configureServices = [this, openSheet] {
                if (m_window)
                    openSheet(m_document, m_window.get());
            };
        }
        // Both close the window; the controller may still be on the stack that called them.
        auto close = [this] {
            if (m_window)
                m_window->hide();
            // Destroying the controller here would pull it from under its own call. By the next
            // turn the document may be gone and this object with it, so the guard is tested before
            // any member is touched.
            mainQueue().nextTurn([guard = QPointer<ZNShellDocument>(&m_document), this] {
                if (guard)
                    unloadAutoDetectionWindowIfShould();
            });
        };
        m_controller->setCancel(close);
        m_controller->setCompletion(close);
        m_window = std::make_unique<ZNAutoDetectionImportWindow>(*m_controller, std::move(services));
        setComesAboveVideoWindow(*m_window);
        setDocumentMainWindow(*m_window, m_document.mainWindow());
    }
    // Also reached with a window that is already open, perhaps behind others, which is then raised
    // and given the focus.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZNAutoDetectionAssistant::unloadAutoDetectionWindowIfShould()
{
    if (!m_controller)
        return;
    // The window was built on a reference to the controller, so it must be destroyed first.
    if (m_window)
        m_window->close();
    m_window.reset();
    m_controller.reset();
}

} // namespace zn
