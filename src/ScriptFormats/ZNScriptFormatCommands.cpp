#include "ScriptFormats/ZNScriptFormatCommands.h"

#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "Common/ZNDefaultsKeys.h"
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
#include "Platform/UserDefaults.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoImportTask.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportCommand.h"
#include "ScriptFormats/RawScriptExport/ZNRawScriptExportManager.h"
#include "ScriptFormats/RawScriptExport/ZNTextOnlyExportTask.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNDetxImportTask.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptFormats/ZNScriptFormatSheets.h"
#include "ScriptFormats/ZNTextExportTask.h"
#include "ScriptFormats/ZNTextImportTask.h"
#include "ScriptFormats/ZNXLSXExportTask.h"
#include "ScriptFormats/ZNXMLExportTask.h"
#include "ScriptFormats/ZNXMLImportTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace zn {

ZNScriptFormatCommands::ZNScriptFormatCommands(ZNShellDocument& document, UserDefaults* defaults)
    : m_document(&document), m_defaults(defaults ? *defaults : UserDefaults::standard())
{
}

ZNScriptFormatCommands::~ZNScriptFormatCommands()
{
    delete m_fdxSheet.data();
    delete m_characterSheet.data();
}

namespace {

// The analysis sound through the document's media exports, which write sound.
class ZNSyncAnalysisAudioThroughMediaExports final : public ZNDocumentExtension, public ZNSyncAnalysisAudioExport {
public:
    explicit ZNSyncAnalysisAudioThroughMediaExports(ZNShellDocument& document) : m_document(&document) {}
    void exportAudioForAnalysisTo(const QString& path) override
    {
        if (ZNMainWindowMediaExports* exports = m_document ? m_document->mediaExports() : nullptr)
            exports->exportAudioForAnalysisTo(path);
    }
    void chooseAudioFormat(std::function<void()> then) override
    {
        if (ZNMainWindowMediaExports* exports = m_document ? m_document->mediaExports() : nullptr)
            exports->chooseAudioFormatForAnalysis(std::move(then));
        else
            then();
    }

private:
    QPointer<ZNShellDocument> m_document;
};

} // namespace

void ZNScriptFormatCommands::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNScriptFormatsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptFormatCommands>(document);
    });
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNSyncAnalysisAudioExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNSyncAnalysisAudioThroughMediaExports>(document);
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
// succeeded: what the import does to the document after its task, before the refresh.
template<class Task>
void runImport(ZNShellDocument& shell, std::shared_ptr<Task> task,
               std::function<void(Task&, ZNShellDocument&)> succeeded = {})
{
    Document& document = shell.document();
    UndoManager* undo = document.managedObjectContext()->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    QPointer<ZNShellDocument> guard = &shell;
    Task* raw = task.get();
    task->setCompletionBlock([guard, undo, raw, succeeded](bool ok, const ZNError& error) {
        if (!guard)
            return;
        if (ok && succeeded)
            succeeded(*raw, *guard);
        if (undo)
            undo->enableUndoRegistration();
        if (ok)
            refreshAfterImport(*guard);
        else if (!error.message.isEmpty())
            showError(guard, QStringLiteral("Import Error"), error.message);
        else
            showError(guard, QStringLiteral("Import Error"), QStringLiteral("The import was cancelled; nothing was changed."));
    });
    task->start();
}

template<class Task>
void runImport(ZNShellDocument& shell, const QString& path)
{
    auto task = std::make_shared<Task>(&shell.document());
    task->setURL(path);
    runImport<Task>(shell, task);
}

ZNScriptFormatCommands::FileRevealer& fileRevealer()
{
    static ZNScriptFormatCommands::FileRevealer revealer = [](const QString& path) {
        // Asked without waiting: a desktop without a file manager service shows nothing.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        QDBusConnection::sessionBus().asyncCall(call);
    };
    return revealer;
}

} // namespace

void ZNScriptFormatCommands::beginImportZNTextWithURL(const QString& path)
{
    runImport<ZNTextImportTask>(*m_document, path);
}

void ZNScriptFormatCommands::setFileRevealer(FileRevealer revealer)
{
    fileRevealer() = std::move(revealer);
}

void ZNScriptFormatCommands::askForImportFile(const QString& title, const QStringList& filters,
                                              void (ZNScriptFormatCommands::*then)(const QString&))
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    OpenPanelRequest request;
    request.title = title;
    request.nameFilters = filters;
    QPointer<ZNShellDocument> guard = m_document;
    // The command lives as long as its document is open.
    FileDialogService::instance().open(request, m_document->mainWindow(), [this, guard, then](const QStringList& paths) {
        if (guard && !paths.isEmpty())
            (this->*then)(paths.front());
    });
}

void ZNScriptFormatCommands::importScript(ZNScriptImportKind kind)
{
    if (!m_document)
        return;
    switch (kind) {
    case ZNScriptImportKind::XML:
        askForImportFile(QStringLiteral("Import XML"), {QStringLiteral("XML (*.xml)")},
                         &ZNScriptFormatCommands::beginImportXMLWithURL);
        break;
    case ZNScriptImportKind::FinalDraft:
        askForImportFile(QStringLiteral("Import Final Draft"), {QStringLiteral("Final Draft (*.fdx)")},
                         &ZNScriptFormatCommands::showFDXOptions);
        break;
    case ZNScriptImportKind::Detx:
        askForImportFile(QStringLiteral("Import Detx"), {QStringLiteral("Detx (*.detx)")},
                         &ZNScriptFormatCommands::showDetxOptions);
        break;
    case ZNScriptImportKind::CharacterInfo:
        askForImportFile(QStringLiteral("Import Character Information"),
                         {QStringLiteral("Character tables (*.csv *.xlsx *.xls *.txt)")},
                         &ZNScriptFormatCommands::startCharacterInfoImportFrom);
        break;
    }
}

void ZNScriptFormatCommands::beginImportXMLWithURL(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_LegacyXMLFile"));
    runImport<ZNXMLImportTask>(*m_document, path);
}

void ZNScriptFormatCommands::openSheet(QDialog* sheet, std::function<void()> confirmed)
{
    QPointer<ZNShellDocument> guard = m_document;
    // The next step runs after the sheet has gone, on the next turn.
    QObject::connect(sheet, &QDialog::finished, sheet, [guard, confirmed = std::move(confirmed)](int code) {
        if (guard && code == 1)
            QTimer::singleShot(0, guard, [guard, confirmed] {
                if (guard)
                    confirmed();
            });
    });
    sheet->open();
}

void ZNScriptFormatCommands::showFDXOptions(const QString& path)
{
    if (!m_fdxSheet) {
        ObjectContext* context = m_document->document().managedObjectContext();
        const QString code = ZNLanguage::currentDefaultLanguageInContext(context)->code().value_or(QString());
        m_fdxSheet = new ZNFDXImportOptionsWindowController(m_defaults, code, m_document->mainWindow());
    }
    QObject::disconnect(m_fdxSheet, &QDialog::finished, nullptr, nullptr);
    openSheet(m_fdxSheet, [this, path] { beginImportFDXWithURL(path); });
}

void ZNScriptFormatCommands::beginImportFDXWithURL(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_FDX"));
    auto task = std::make_shared<ZNFDXImportTask>(&m_document->document());
    task->setFdxFileURL(path);
    const bool detect = !m_fdxSheet || m_fdxSheet->shouldAutoDetectLanguage();
    if (!detect)
        task->setDefaultLanguageCode(m_fdxSheet->selectedLanguageCode());
    task->setShouldUseExistingCharacterForAbbreviations(!m_fdxSheet || m_fdxSheet->useExistingCharacterForAbbreviations());
    task->setShouldGenerateLinesForActions(m_fdxSheet && m_fdxSheet->shouldImportFDXActionsAsLines());
    runImport<ZNFDXImportTask>(*m_document, task);
}

void ZNScriptFormatCommands::showDetxOptions(const QString& path)
{
    auto* sheet = new ZNDetxImportOptionWindowController(m_defaults, m_document->mainWindow());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    openSheet(sheet, [this, path] { beginImportDetxWithURL(path); });
}

void ZNScriptFormatCommands::beginImportDetxWithURL(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_Detx"));
    auto task = std::make_shared<ZNDetxImportTask>(&m_document->document());
    task->setFileURL(path);
    // Both on unless the user turned them off.
    const auto flag = [this](const QString& key) {
        const QVariant value = m_defaults.objectForKey(key);
        return !value.isValid() || value.toBool();
    };
    task->setLoopAsScene(flag(kZNDetxLoopAsSceneKey));
    task->setShotAsScene(flag(kZNDetxShotAsSceneKey));
    const QVariant duration = m_defaults.objectForKey(kZNDefaultNewLineDurationKey);
    task->setDefaultLineDuration((duration.isValid() ? duration.toDouble() : 1500.0) * 0.001);
    runImport<ZNDetxImportTask>(*m_document, task, [](ZNDetxImportTask& done, ZNShellDocument& shell) {
        if (ZNProject* project = shell.document().project(); project && done.startTimeOffset())
            project->setMasterStartOffsetTimecode(*done.startTimeOffset());
    });
}

void ZNScriptFormatCommands::startCharacterInfoImportFrom(const QString& path)
{
    if (!m_document)
        return;
    m_document->document().saveSnapshotWithName(QStringLiteral("Before_Import_CharacterInfo"));
    auto task = std::make_shared<ZNCharacterInfoImportTask>(&m_document->document());
    task->setURL(path);
    runImport<ZNCharacterInfoImportTask>(*m_document, task);
}

void ZNScriptFormatCommands::exportScript(ZNScriptExportKind kind)
{
    if (!m_document)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    QPointer<ZNShellDocument> guard = m_document;
    if (kind == ZNScriptExportKind::CharacterInfo) {
        startCharacterInfoExport();
        return;
    }
    if (kind == ZNScriptExportKind::SyncAnalysis) {
        auto chooseFolder = [this, guard] {
            if (!guard)
                return;
            OpenPanelRequest request;
            request.title = QStringLiteral("Export for Sync Analysis");
            request.chooseDirectories = true;
            FileDialogService::instance().open(request, m_document->mainWindow(), [this, guard](const QStringList& paths) {
                if (guard && !paths.isEmpty())
                    exportForSyncAnalysisTo(paths.front());
            });
        };
        if (auto* audio = m_document->extension<ZNSyncAnalysisAudioExport>(QString::fromLatin1(kZNSyncAnalysisAudioExtension)))
            audio->chooseAudioFormat(chooseFolder);
        else
            chooseFolder();
        return;
    }
    if (kind == ZNScriptExportKind::Text || kind == ZNScriptExportKind::CSV || kind == ZNScriptExportKind::Excel) {
        chooseCharactersForExport(kind);
        return;
    }
    showExportSavePanel(kind);
}

void ZNScriptFormatCommands::chooseCharactersForExport(ZNScriptExportKind kind)
{
    ZNProject* project = m_document->document().project();
    const std::vector<ZNCharacter*> characters = project ? project->sortedCharactersForFilter() : std::vector<ZNCharacter*>{};
    // Without a character filter every character starts ticked, else the filtered ones.
    const std::optional<std::set<qsizetype>> filtered = project ? project->indexesOfFilteredCharacters() : std::nullopt;
    const bool filtering = filtered && !filtered->empty();
    std::vector<bool> ticks;
    ticks.reserve(characters.size());
    for (const ZNCharacter* character : characters)
        ticks.push_back(!filtering || character->isFiltered().value_or(false));
    if (!m_characterChoice)
        m_characterChoice = new ZNBasicCharacterSelectionSheetWindowController(m_document->mainWindow());
    m_characterChoice->characterSelectionViewController()->setCharactersWithSelectionList(characters, ticks);
    m_exportingCharacters.clear();
    QPointer<ZNBasicCharacterSelectionSheetWindowController> sheet = m_characterChoice;
    QPointer<ZNShellDocument> guard = m_document;
    // The choice is read as the sheet ends; the sheet is let go whatever the answer.
    QObject::connect(sheet, &QDialog::finished, sheet, [this, guard, sheet](int code) {
        if (guard && code == 1) {
            for (const ZNCharacter* character : sheet->characterSelectionViewController()->selectedCharacters())
                m_exportingCharacters.push_back(character->objectId());
        }
        sheet->deleteLater();
    });
    openSheet(sheet, [this, kind] { showExportSavePanel(kind); });
}

void ZNScriptFormatCommands::showExportSavePanel(ZNScriptExportKind kind)
{
    QPointer<ZNShellDocument> guard = m_document;
    struct Format {
        const char* title;
        const char* extension;
        const char* filter;
    };
    const Format format = kind == ZNScriptExportKind::CSV     ? Format{"Export CSV", "csv", "CSV (*.csv)"}
                          : kind == ZNScriptExportKind::Excel ? Format{"Export Excel", "xlsx", "Excel Workbook (*.xlsx)"}
                          : kind == ZNScriptExportKind::XML   ? Format{"Export XML", "xml", "XML (*.xml)"}
                          : kind == ZNScriptExportKind::RawScript
                              ? Format{"Export Raw Script", "docx", "Word Document (*.docx)"}
                              : Format{"Export Text", "txt", "Text (*.txt)"};
    SavePanelRequest request;
    request.title = QString::fromLatin1(format.title);
    request.suggestedName = kind == ZNScriptExportKind::RawScript
                                ? QStringLiteral("Raw_script_%1.docx").arg(m_document->document().projectNameForPrint())
                                : m_document->document().projectNameForPrint() + u'.' + QLatin1String(format.extension);
    request.nameFilters = {QString::fromLatin1(format.filter)};
    FileDialogService::instance().save(request, m_document->mainWindow(), [this, guard, kind](const QString& path) {
        if (guard && !path.isEmpty())
            exportScriptToURL(kind, path);
    });
}

void ZNScriptFormatCommands::exportScriptToURL(ZNScriptExportKind kind, const QString& path)
{
    Document& document = m_document->document();
    switch (kind) {
    case ZNScriptExportKind::RawScript: exportRawScriptTo(path); return;
    case ZNScriptExportKind::CharacterInfo:
        exportCharacterInfoTo(QFileInfo(path).suffix().toLower() == QLatin1String("csv") ? QStringLiteral("csv")
                                                                                         : QStringLiteral("xlsx"),
                              path);
        return;
    case ZNScriptExportKind::SyncAnalysis: exportForSyncAnalysisTo(path); return;
    default: break;
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    // The characters chosen on the sheet; every character when the export was started without it.
    std::vector<ObjectId> characters = std::move(m_exportingCharacters);
    m_exportingCharacters.clear();
    if (characters.empty()) {
        for (const ZNCharacter* character : document.managedObjectContext()->fetch<ZNCharacter>())
            characters.push_back(character->objectId());
    }
    if (kind == ZNScriptExportKind::CSV) {
        QStringList ids;
        for (const ObjectId& id : characters)
            ids << id.uriRepresentation();
        qCInfo(lcScriptFormats, "Exporting characters: %s", qPrintable(ids.join(QStringLiteral(", "))));
    }
    std::shared_ptr<ZNScriptExportTask> task;
    switch (kind) {
    case ZNScriptExportKind::CSV: task = std::make_shared<ZNCSVExportTask>(&document); break;
    case ZNScriptExportKind::Excel: task = std::make_shared<ZNXLSXExportTask>(&document); break;
    case ZNScriptExportKind::XML: {
        auto xml = std::make_shared<ZNXMLExportTask>(&document);
        xml->setDocumentURL(document.fileURL().toString());
        task = xml;
        break;
    }
    default: task = std::make_shared<ZNTextExportTask>(&document); break;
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

void ZNScriptFormatCommands::exportRawScriptTo(const QString& path)
{
    ZNRawScriptExportManager manager;
    manager.setZnDocument(&m_document->document());
    ZNError error;
    if (manager.exportRawScriptTo(path, &error))
        fileRevealer()(path);
    else
        showError(m_document, QStringLiteral("Failed to Export"), error.message);
}

void ZNScriptFormatCommands::startCharacterInfoExport()
{
    if (!m_characterSheet)
        m_characterSheet = new ZNCharacterInfoExportFormatSelectWindowController(m_defaults, m_document->mainWindow());
    QObject::disconnect(m_characterSheet, &QDialog::finished, nullptr, nullptr);
    openSheet(m_characterSheet, [this] {
        const QString format =
            m_characterSheet ? m_characterSheet->selectedFormat().toLower() : QStringLiteral("xlsx");
        SavePanelRequest request;
        request.title = QStringLiteral("Export Character Information");
        request.suggestedName =
            QStringLiteral("%1_character_info.%2").arg(m_document->document().projectNameForPrint(), format);
        request.nameFilters = {format == QLatin1String("csv") ? QStringLiteral("CSV (*.csv)")
                                                               : QStringLiteral("Excel Workbook (*.xlsx)")};
        QPointer<ZNShellDocument> guard = m_document;
        FileDialogService::instance().save(request, m_document->mainWindow(), [this, guard, format](const QString& path) {
            if (guard && !path.isEmpty())
                exportCharacterInfoTo(format, path);
        });
    });
}

void ZNScriptFormatCommands::exportCharacterInfoTo(const QString& format, const QString& path)
{
    ObjectContext* context = m_document->document().managedObjectContext();
    const std::vector<QStringList> rows =
        ZNCharacterInfoTable::rowsFromCharacters(ZNCharacterInfoTable::charactersIn(*context));
    const std::optional<ZNError> failure = format == QLatin1String("csv")
                                               ? ZNCharacterInfoTable::saveAsCSV(path, rows)
                                               : ZNCharacterInfoTable::saveAsXLSX(path, rows);
    if (failure) {
        QPointer<ZNShellDocument> guard = m_document;
        const QString message = QStringLiteral("Failed to Export Character Information. %1").arg(failure->message);
        QTimer::singleShot(0, guard, [guard, message] { showError(guard, QStringLiteral("Failed to Export"), message); });
    }
}

void ZNScriptFormatCommands::exportForSyncAnalysisTo(const QString& folder)
{
    if (!m_document)
        return;
    Document& document = m_document->document();
    const QString name = document.projectNameForPrint();
    const QString textPath = QDir(folder).filePath(QStringLiteral("%1_text.txt").arg(name));
    const QString audioPath = QDir(folder).filePath(QStringLiteral("%1_audio.m4a").arg(name));
    if (QFileInfo::exists(textPath) && !QFile::remove(textPath)) {
        qCWarning(lcScriptFormats) << "Error: cannot remove" << textPath;
        showError(m_document, QStringLiteral("Export Error"),
                  QStringLiteral("The file “%1” could not be replaced.").arg(QFileInfo(textPath).fileName()));
        return;
    }
    auto task = std::make_shared<ZNTextOnlyExportTask>(&document);
    task->setMaxProgress(1.0);
    task->setFileURL(textPath);
    QPointer<ZNShellDocument> guard = m_document;
    task->setCompletionBlock([guard, audioPath](bool ok, const ZNError& error) {
        if (!guard)
            return;
        if (!ok) {
            if (!error.message.isEmpty())
                showError(guard, QStringLiteral("Export Error"), error.message);
            return;
        }
        if (auto* audio = guard->extension<ZNSyncAnalysisAudioExport>(QString::fromLatin1(kZNSyncAnalysisAudioExtension)))
            audio->exportAudioForAnalysisTo(audioPath);
    });
    task->start();
}

} // namespace zn
