#pragma once

#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNDocumentWindowBuilder.h"
#include "MainWindow/ZNProgressSheet.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class Document;
class ZNDocumentController;
class ZNDocumentFileWatcher;
class ZNDocumentMediaImport;
class ZNProjectMergeManager;
class ZNProjectValidator;
class ZNWorkflowManager;

// The project document in the application shell: the Document of one project with its main
// window, its view tree and its sheets, as the document controller and the main window use it.
class ZNDataExportTaskBase;

class ZNShellDocument : public ZNControlledDocument, public ZNProjectDataExporter {
    Q_OBJECT
public:
    // The conforming tool's text list, made by a library that builds after this one
    // (kZNConformingListExportMaker).
    using ConformingListExportMaker = std::function<std::shared_ptr<ZNDataExportTaskBase>(Document&)>;

    explicit ZNShellDocument(std::unique_ptr<Document> document, QObject* parent = nullptr);
    ~ZNShellDocument() override;

    Document& document() const { return *m_document; }

    QString filePath() const override;
    bool isDocumentEdited() const override;
    DocumentLock::Refusal fileLockRefusal() const override;
    bool hasOwnChanges() const override;
    QString whereFileIs() override;
    bool fileHoldsNoProject() const override;
    bool isReloadHeld() const override;
    QVariantMap viewPlace() override;
    void takeViewPlace(const QVariantMap& place) override;
    void saveToPath(const QString& path, SaveCompletion completion) override;
    void saveDocument(SaveCompletion completion) override;
    void saveDocumentAs(SaveCompletion completion) override;
    const void* notificationSender() const override;
    ZNProjectDataExporter* projectDataExporter() override { return this; }
    PreferenceProjectDocument* preferenceProjectDocument() override;
    ZNDocumentCommandSet* documentCommands() override;

    void makeWindowControllers() override;
    void showWindows() override;
    QWidget* mainWindow() const override;
    void close() override;
    ObjectContext* managedObjectContext() const override;
    void childZNViewControllerDidSetZNDocument(ZNViewController* controller) override;

    void setUrlToImport(const QString& path) override;
    void setNeedsToImportExportedProject(bool v) override;
    void setImportFromOoona(bool v) override;
    void setMigrationSourceZN1ProjectURL(const QString& path) override;
    void setSyncronising(bool v) override;
    void setInitialCloudProjectDictionary(const QVariantMap& project) override;

    bool canStartPlayback() const override;
    bool localRecordingMode() const override;
    ZNMainWindowTransport* timelinePlayController() override;
    ZNMainWindowScriptEditing* scriptEditController() override;
    ZNMainWindowScriptFormats* scriptFormats() override;
    ZNMainWindowMediaExports* mediaExports() override;
    ZNMainWindowTabularImport* tabularImport() override;
    void performDocumentCommand(ZNDocumentCommand command) override;
    bool validateDocumentCommand(ZNDocumentCommand command) const override;
    ZNDocumentMediaImport& mediaImport();
    ZNMainWindowScriptEditorWindows* scriptEditorWindows() override;

    // The part a registered subsystem provides for this project; null when none is registered
    // or the document has closed.
    ZNDocumentExtension* extension(const QString& key);
    template <class T> T* extension(const QString& key) { return dynamic_cast<T*>(extension(key)); }
    ZNWorkflowManager& workflowManager();

    void startExport(int formatIndex, const QString& path, bool includeLanguages, bool includeMediaFiles) override;
    void startFilteredExport(const QString& path, const QStringList& languageCodes) override;
    // JSON, and the text list for conforming once the subtitle formats gave its maker.
    bool canExportFormat(int formatIndex) const override;

private:
    void installHooks();
    void forwardImport();
    SaveCompletion wrapSaved(SaveCompletion completion);
    // An export that fails says so on the window.
    std::function<void(bool, const ZNError&)> exportCompletion(const QString& path);

    std::unique_ptr<Document> m_document;
    ZNProgressSheet m_progressSheet;
    ZNDocumentWindow m_window;
    std::vector<ScopedObserver> m_observers;
    bool m_loaded = false;
    void destroyExtensions();

    // In order of making.
    std::vector<std::pair<QString, std::unique_ptr<ZNDocumentExtension>>> m_extensions;
    QStringList m_extensionsBeingMade;
    bool m_extensionsClosed = false;
    std::unique_ptr<ZNDocumentMediaImport> m_mediaImport;
    std::unique_ptr<ZNProjectValidator> m_validator;
    std::unique_ptr<ZNProjectMergeManager> m_mergeManager;
    std::unique_ptr<ZNWorkflowManager> m_workflowManager;
    QPointer<QObject> m_timelinePane; // a ZNMainWindowTimeline
    std::unique_ptr<ZNDocumentFileWatcher> m_fileWatcher; // from the window's load
};

// Makes ZNShellDocuments: untitled projects and projects read from their files.
class ZNShellDocumentFactory : public ZNDocumentFactory {
public:
    Expected<std::unique_ptr<ZNControlledDocument>> makeUntitledDocument(const QString& typeName) override;
    Expected<std::unique_ptr<ZNControlledDocument>> makeDocumentWithContentsOfFile(const QString& path) override;
    Expected<std::unique_ptr<ZNControlledDocument>> makeDuplicateDocument(ZNControlledDocument& original) override;
    // Zarnel text scripts, once the script formats are registered; tables wait for their sheet.
    bool canImportScript(const QString& path) const override;
};

inline constexpr PartKey<ZNShellDocument::ConformingListExportMaker> kZNConformingListExportMaker{
    "conformingListExportMaker"};

} // namespace zn
