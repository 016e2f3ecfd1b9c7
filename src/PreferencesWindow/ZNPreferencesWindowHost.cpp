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

ZNPreferencesWindowHost::ZNPreferencesWindowHost(ZNPreferenceExportManager& manager) : m_manager(manager) {}

ZNPreferencesWindowHost::~ZNPreferencesWindowHost()
{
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
    m_window = new ZNPreferenceWindowController({m_global, m_project},
                                                QCoreApplication::translate("ZNPreferencesWindowHost", "Preferences"));
    m_window->resize(760, 620);
    // The project pane shows the project that is current now.
    if (ZNAppDelegate* delegate = ZNAppDelegate::current(); delegate && delegate->documentController()) {
        ZNDocumentController* controller = delegate->documentController();
        QPointer<ZNProjectSettingPreferenceViewController> project = m_project;
        auto reload = [project] {
            if (project)
                project->reloadFromSetting();
        };
        QObject::connect(controller, &ZNDocumentController::documentAdded, m_project, reload, Qt::QueuedConnection);
        QObject::connect(controller, &ZNDocumentController::documentRemoved, m_project, reload, Qt::QueuedConnection);
    }
}

void ZNPreferencesWindowHost::showPreferenceWindow()
{
    loadPreferenceWindowIfShould();
    m_global->loadPresets();
    m_window->showWindow();
}

} // namespace zn
