/*
 * Gives one shell document its project settings controller, wired to that document's tasks, media
 * import and live feed. The constructor makes all the connections, so showing the sheet only has
 * to hand over the current main window first.
 */
#include "ProjectSettingsWindow/ZNProjectSettingsDocumentExtension.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"
#include "ProjectSettingsWindow/ZNDocumentProjectSettingsTasks.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

namespace zn {

ZNProjectSettingsDocumentExtension::ZNProjectSettingsDocumentExtension(ZNShellDocument& document)
    : m_document(document), m_controller(std::make_unique<ZNProjectSettingsController>(
                                document.managedObjectContext(), document.mainWindow(), document.notificationSender()))
{
    // The callbacks below keep bare pointers to the project and the shell, so both must outlive
    // the controller.
    Document* project = &document.document();
    ZNShellDocument* shell = &document;
    m_controller->setTasks(std::make_shared<ZNDocumentProjectSettingsTasks>(project));
    m_controller->setMediaImport([shell] { return &shell->mediaImport().mediaImportController(); });
    m_controller->setImportMedia([shell] { shell->mediaImport().importMedia(); });
    m_controller->setLiveFeed({&ZNLiveFeedManager::sharedInstance(), [project] { return project->isUsingLiveFeed(); },
                               [project](bool on) { project->setUsingLiveFeed(on); }});
}

// Defined here, where ZNProjectSettingsController is a complete type, as the unique_ptr needs for
// deleting it.
ZNProjectSettingsDocumentExtension::~ZNProjectSettingsDocumentExtension() = default;

// Needs both a project and a main window to open over.
bool ZNProjectSettingsDocumentExtension::canShowProjectSettingsSheet() const
{
    return m_document.document().project() && m_document.mainWindow();
}

void ZNProjectSettingsDocumentExtension::showProjectSettingsSheet()
{
    // The window may have been made after this extension.
    m_controller->setParentWindow(m_document.mainWindow());
    m_controller->showProjectSettingsSheet();
}

} // namespace zn
