#include "ScriptFormats/ZNScriptFormatCommands.h"

#include "Document/Document.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportCommand.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNTextExportTask.h"
#include "ScriptFormats/ZNTextImportTask.h"
#include "ScriptFormats/ZNXLSXExportTask.h"
#include "ScriptFormats/ZNXMLExportTask.h"
#include "ScriptFormats/ZNXMLImportTask.h"

#include <QFileInfo>

namespace zn {

ZNScriptFormatCommands::ZNScriptFormatCommands(ZNShellDocument& document) : m_document(&document) {}

void ZNScriptFormatCommands::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNScriptFormatsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptFormatCommands>(document);
    });
}

namespace {

// Completions run after the command may be gone (the document closing): they hold the
// document only.
void showError(ZNShellDocument* document, const QString& title, const QString& message)
{
    AlertService::instance().ask({title, message, {QStringLiteral("OK")}, AlertRequest::Style::Warning},
                                 document ? document->mainWindow() : nullptr, {});
}

void refreshAfterImport(ZNShellDocument& shell)
{
    Document& document = shell.document();
    ObjectContext* context = document.managedObjectContext();
    ZNCharacter::reloadCharacterColorsInContext(context);
    if (ZNProject* project = document.project()) {
        project->updateLanguagesWithlanguageList(ZNLanguage::allProjectLanguagesInContext(context));
        project->updateLineNumbers();
    }
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const char* name : {kZNDefaultLanguageDidChangeNotification, kZNIndexOfDefaultLanguageMayChangeNotification,
                             kZNCharacterOrderChnageNotification, kZNRefreshUserInterfaceNotification})
        center.post(QString::fromLatin1(name), shell.notificationSender());
}

} // namespace

void ZNScriptFormatCommands::importTextFileFromURL(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_TextFile"));
    if (ZNScriptFileTypeDetector::isZarnelTextFile(path)) {
        beginImportZNTextWithURL(path);
        return;
    }
    if (const std::optional<QChar> delimiter = ZNScriptFileTypeDetector::isGenericCSVFile(path)) {
        qCInfo(lcScriptFormats, "Recommended Delimiter = '%s' (0x%04x)", qPrintable(QString(*delimiter)),
               unsigned(delimiter->unicode()));
        if (ZNMainWindowTabularImport* tables = m_document->tabularImport()) {
            tables->beginImportGenericText(path, *delimiter);
            return;
        }
    }
    qCWarning(lcScriptFormats) << "Failed to import from" << path;
    showError(m_document, QStringLiteral("Cannot Import"), QStringLiteral("Zarnel cannot recognise the file."));
}

namespace {

// Imports run with undo off: their changes are the snapshot's to take back, not the undo's.
template<class Task>
void runImport(ZNShellDocument& shell, const QString& path)
{
    Document& document = shell.document();
    UndoManager* undo = document.managedObjectContext()->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    auto task = std::make_shared<Task>(&document);
    task->setURL(path);
    QPointer<ZNShellDocument> guard = &shell;
    task->setCompletionBlock([guard, undo](bool ok, const ZNError& error) {
        if (!guard)
            return;
        if (undo)
            undo->enableUndoRegistration();
        if (ok)
            refreshAfterImport(*guard);
        else
            showError(guard, QStringLiteral("Import Error"), error.message);
    });
    task->start();
}

} // namespace

void ZNScriptFormatCommands::beginImportZNTextWithURL(const QString& path)
{
    runImport<ZNTextImportTask>(*m_document, path);
}

void ZNScriptFormatCommands::importScript(ZNScriptImportKind kind)
{
    if (!m_document)
        return;
    Q_ASSERT(kind == ZNScriptImportKind::XML);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    OpenPanelRequest request;
    request.title = QStringLiteral("Import XML");
    request.nameFilters = {QStringLiteral("XML (*.xml)")};
    QPointer<ZNShellDocument> guard = m_document;
    FileDialogService::instance().open(request, m_document->mainWindow(), [this, guard](const QStringList& paths) {
        if (guard && !paths.isEmpty())
            beginImportXMLWithURL(paths.front());
    });
}

void ZNScriptFormatCommands::beginImportXMLWithURL(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_LegacyXMLFile"));
    runImport<ZNXMLImportTask>(*m_document, path);
}

void ZNScriptFormatCommands::exportScript(ZNScriptExportKind kind)
{
    if (!m_document)
        return;
    struct Format {
        const char* title;
        const char* extension;
        const char* filter;
    };
    const Format format = kind == ZNScriptExportKind::CSV     ? Format{"Export CSV", "csv", "CSV (*.csv)"}
                          : kind == ZNScriptExportKind::Excel ? Format{"Export Excel", "xlsx", "Excel Workbook (*.xlsx)"}
                          : kind == ZNScriptExportKind::XML   ? Format{"Export XML", "xml", "XML (*.xml)"}
                                                              : Format{"Export Text", "txt", "Text (*.txt)"};
    SavePanelRequest request;
    request.title = QString::fromLatin1(format.title);
    request.suggestedName = m_document->displayName() + u'.' + QLatin1String(format.extension);
    request.nameFilters = {QString::fromLatin1(format.filter)};
    QPointer<ZNShellDocument> guard = m_document;
    // The command lives as long as its document is open.
    FileDialogService::instance().save(request, m_document->mainWindow(), [this, guard, kind](const QString& path) {
        if (guard && !path.isEmpty())
            exportScriptToURL(kind, path);
    });
}

void ZNScriptFormatCommands::exportScriptToURL(ZNScriptExportKind kind, const QString& path)
{
    Document& document = m_document->document();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    // Every character until the character selection sheet exists.
    std::vector<ObjectId> characters;
    for (const ZNCharacter* character : document.managedObjectContext()->fetch<ZNCharacter>())
        characters.push_back(character->objectId());
    std::shared_ptr<ZNScriptExportTask> task;
    switch (kind) {
    case ZNScriptExportKind::Text: task = std::make_shared<ZNTextExportTask>(&document); break;
    case ZNScriptExportKind::CSV: task = std::make_shared<ZNCSVExportTask>(&document); break;
    case ZNScriptExportKind::Excel: task = std::make_shared<ZNXLSXExportTask>(&document); break;
    case ZNScriptExportKind::XML: {
        auto xml = std::make_shared<ZNXMLExportTask>(&document);
        xml->setDocumentURL(document.fileURL().toString());
        task = xml;
        break;
    }
    }
    task->setURL(path);
    task->setCharacterObjectIDs(std::move(characters));
    QPointer<ZNShellDocument> guard = m_document;
    task->setCompletionBlock([guard](bool ok, const ZNError& error) {
        if (guard && !ok)
            showError(guard, QStringLiteral("Export Error"), error.message);
    });
    task->start();
}

void ZNScriptFormatCommands::importPDFScript()
{
    if (!m_document)
        return;
    QPointer<ZNShellDocument> guard = m_document;
    znImportPDFScript(*m_document, [guard](bool ok, bool imported, const ZNError& error) {
        if (!guard)
            return;
        if (imported)
            refreshAfterImport(*guard);
        else if (!ok && !error.message.isEmpty())
            showError(guard, QStringLiteral("Import Error"), error.message);
    });
}

} // namespace zn
