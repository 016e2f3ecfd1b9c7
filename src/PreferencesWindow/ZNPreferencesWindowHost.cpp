/*
 * Makes the preferences window with its two panes on demand and ties it to the document found at
 * that moment. showPreferenceWindow drops a window that no longer fits, builds one if needed,
 * refreshes the presets and shows it. Signals from the document controller later unload the window
 * or reload its project pane. The members are QPointers, so they turn null if the window is
 * destroyed from elsewhere, for example by its owner widget.
 */
#include "PreferencesWindow/ZNPreferencesWindowHost.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"
#include "PreferencesWindow/ZNPreferenceWindowController.h"
#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"

#include <QCoreApplication>

namespace zn {

namespace {

// Falls back to the last document in the controller's list when none is current: with A and B open
// and neither current, the answer is B. Null means no controller or no open document.
ZNControlledDocument* currentDocument()
{
    ZNAppDelegate* delegate = ZNAppDelegate::current();
    ZNDocumentController* controller = delegate ? delegate->documentController() : nullptr;
    if (!controller)
        return nullptr;
    if (ZNControlledDocument* document = controller->currentDocument())
        return document;
    const std::vector<ZNControlledDocument*> documents = controller->documents();
    return documents.empty() ? nullptr : documents.back();
}

} // namespace

ZNPreferencesWindowHost::ZNPreferencesWindowHost(ZNPreferenceExportManager& manager) : m_manager(manager)
{
}

ZNPreferencesWindowHost::~ZNPreferencesWindowHost()
{
    // The owner widget may have deleted the window already; the pointer is then null and the
    // delete does nothing.
    delete m_window.data();
}

ZNPreferenceWindowController* ZNPreferencesWindowHost::preferenceWindowController() const
{
    return m_window;
}

ZNGlobalSettingPreferenceViewController* ZNPreferencesWindowHost::globalPane() const
{
    return m_global;
}

ZNProjectSettingPreferenceViewController* ZNPreferencesWindowHost::projectPane() const
{
    return m_project;
}

void ZNPreferencesWindowHost::loadPreferenceWindowIfShould()
{
    if (m_window)
        return;
    // The delegate is looked up at each call, not captured, so the panes get a null action or an
    // empty list while there is none.
    auto menuItem = [](const QString& outlet) -> QAction* {
        ZNAppDelegate* delegate = ZNAppDelegate::current();
        return delegate ? delegate->menuItem(outlet) : nullptr;
    };
    auto menuItems = [] {
        ZNAppDelegate* delegate = ZNAppDelegate::current();
        return delegate ? delegate->menuItems() : QList<QAction*>();
    };
    m_global = new ZNGlobalSettingPreferenceViewController(m_manager, currentDocument, menuItem, menuItems);
    m_project = new ZNProjectSettingPreferenceViewController(m_manager.userDefaults(), currentDocument);
    // Fixed for the window's life, while the panes receive the currentDocument function itself and
    // can look the document up again.
    m_document = currentDocument();
    // A child window of the document's own stays above it (a transient window on X11).
    QWidget* owner = m_document ? m_document->mainWindow() : nullptr;
    m_window = new ZNPreferenceWindowController(
        {m_global, m_project}, QCoreApplication::translate("ZNPreferencesWindowHost", "Preferences"), owner);
    m_window->resize(760, 620);
    if (ZNAppDelegate* delegate = ZNAppDelegate::current(); delegate && delegate->documentController()) {
        ZNDocumentController* controller = delegate->documentController();
        // The window goes with its document; a window made without one shows the project that
        // opens next.
        QObject::connect(controller, &ZNDocumentController::documentRemoved, m_window,
                         [this](ZNControlledDocument* document) {
                             // For a window made without a document m_document is null, so a
                             // removed document doesn't match and the window stays.
                             if (document == m_document.data())
                                 unloadPreferenceWindow();
                         });
        QPointer<ZNProjectSettingPreferenceViewController> project = m_project;
        // Queued, so the reload runs from the event loop once the code that added the document has
        // returned.
        QObject::connect(
            controller, &ZNDocumentController::documentAdded, m_project,
            [project] {
                if (project)
                    project->reloadFromSetting();
            },
            Qt::QueuedConnection);
    }
}

void ZNPreferencesWindowHost::unloadPreferenceWindow()
{
    if (!m_window)
        return;
    m_window->close();
    // Later: the removal may be reported from inside one of the panes' own calls.
    m_window->deleteLater();
    // deleteLater leaves the window alive for now, so the pointers are cleared by hand; otherwise
    // loadPreferenceWindowIfShould, called straight after, would find the old window and build
    // nothing.
    m_window = nullptr;
    m_global = nullptr;
    m_project = nullptr;
    m_document = nullptr;
}

void ZNPreferencesWindowHost::showPreferenceWindow()
{
    // A window made without a project is made again for the project open now.
    if (m_window && !m_document && currentDocument())
        unloadPreferenceWindow();
    // Must come before the two calls below, which use m_global and m_window without a null check.
    loadPreferenceWindowIfShould();
    m_global->loadPresets();
    m_window->showWindow();
}

} // namespace zn
