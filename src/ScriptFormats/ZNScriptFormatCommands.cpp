/*
 * Takes a script export from the chosen kind through its sheets and file panels to the task or
 * writer that makes the file. The steps answer through callbacks, so each stage holds a guarded
 * pointer to the document and tests it before going on. Characters ticked on the selection sheet
 * wait in m_exportingCharacters until exportScriptToURL takes them. Sync analysis goes its own
 * way: audio format, folder, text file, then sound.
 */
#include "ScriptFormats/ZNScriptFormatCommands.h"

#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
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
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"
#include "ScriptFormats/RawScriptExport/ZNRawScriptExportManager.h"
#include "ScriptFormats/RawScriptExport/ZNTextOnlyExportTask.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNScriptFormatSheets.h"
#include "ScriptFormats/ZNTextExportTask.h"
#include "ScriptFormats/ZNXLSXExportTask.h"
#include "ScriptFormats/ZNXMLExportTask.h"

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
    // The sheet is kept between exports and its handler captures this, so it must not outlive the
    // commands. When none was made, deleting null does nothing.
    delete m_characterSheet.data();
}

namespace {

// The analysis sound through the document's media exports, which write sound.
class ZNSyncAnalysisAudioThroughMediaExports final : public ZNDocumentExtension, public ZNSyncAnalysisAudioExport {
public:
    explicit ZNSyncAnalysisAudioThroughMediaExports(ZNShellDocument& document) : m_document(&document) { }
    void exportAudioForAnalysisTo(const QString& path) override
    {
        // Without a document or media exports no sound is written and nobody is told.
        if (ZNMainWindowMediaExports* exports = m_document ? m_document->mediaExports() : nullptr)
            exports->exportAudioForAnalysisTo(path);
    }
    void chooseAudioFormat(std::function<void()> then) override
    {
        // The next step must run even when there is no format to choose, or the sync analysis
        // export would stop before asking for its folder.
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
    // Both extensions are made per document. exportScript and exportForSyncAnalysisTo find the
    // second one by the key used here, so the sound can come from another maker without a change
    // to them.
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNScriptFormatsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptFormatCommands>(document);
    });
    ZNDocumentExtensions::registerMaker(
        QString::fromLatin1(kZNSyncAnalysisAudioExtension),
        [](ZNShellDocument& document) { return std::make_unique<ZNSyncAnalysisAudioThroughMediaExports>(document); });
}

namespace {

// Completions run after the command may be gone (the document closing): they hold the
// document only.
void showError(ZNShellDocument* document, const QString& title, const QString& message)
{
    AlertService::instance().ask({title, message, {QStringLiteral("OK")}, AlertRequest::Style::Warning},
                                 document ? document->mainWindow() : nullptr, {});
}

ZNScriptFormatCommands::FileRevealer& fileRevealer()
{
    // One revealer serves the whole program: the static is made at the first call, and the
    // returned reference lets setFileRevealer replace it for all documents.
    static ZNScriptFormatCommands::FileRevealer revealer = [](const QString& path) {
        // Asked without waiting: a desktop without a file manager service shows nothing.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // ShowItems takes URIs, not paths, hence the file URL; the second argument is the startup
        // id.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        QDBusConnection::sessionBus().asyncCall(call);
    };
    return revealer;
}

} // namespace

void ZNScriptFormatCommands::setFileRevealer(FileRevealer revealer)
{
    fileRevealer() = std::move(revealer);
}

void ZNScriptFormatCommands::openSheet(QDialog* sheet, std::function<void()> confirmed)
{
    // The sheet is the context of the connection, so the handler goes when the sheet does. A sheet
    // opened more than once gathers one handler per call unless the caller disconnects the earlier
    // ones.
    QPointer<ZNShellDocument> guard = m_document;
    // The next step runs after the sheet has gone, on the next turn.
    QObject::connect(sheet, &QDialog::finished, sheet, [guard, confirmed = std::move(confirmed)](int code) {
        // Code 1 is QDialog::Accepted; any other result ends the export here. The document is also
        // the timer's context, so closing it before the next turn drops the step.
        if (guard && code == 1)
            QTimer::singleShot(0, guard, [guard, confirmed] {
                if (guard)
                    confirmed();
            });
    });
    sheet->open();
}

void ZNScriptFormatCommands::exportScript(ZNScriptExportKind kind)
{
    if (!m_document)
        return;
    // Posted before the kinds part ways, so playback is asked to pause even if the user then
    // cancels.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    QPointer<ZNShellDocument> guard = m_document;
    if (kind == ZNScriptExportKind::CharacterInfo) {
        startCharacterInfoExport();
        return;
    }
    if (kind == ZNScriptExportKind::SyncAnalysis) {
        // Kept as a callable because the audio format may be chosen in a dialog that answers
        // later; the guard is tested again when it runs.
        auto chooseFolder = [this, guard] {
            if (!guard)
                return;
            OpenPanelRequest request;
            request.title = QStringLiteral("Export for Sync Analysis");
            request.chooseDirectories = true;
            FileDialogService::instance().open(request, m_document->mainWindow(),
                                               [this, guard](const QStringList& paths) {
                                                   // An empty list means no folder was chosen, and the
                                                   // export ends without a message.
                                                   if (guard && !paths.isEmpty())
                                                       exportForSyncAnalysisTo(paths.front());
                                               });
        };
        if (auto* audio =
                m_document->extension<ZNSyncAnalysisAudioExport>(QString::fromLatin1(kZNSyncAnalysisAudioExtension)))
            audio->chooseAudioFormat(chooseFolder);
        else
            chooseFolder();
        return;
    }
    // These three kinds ask for characters first; XML and the raw script go straight to the save
    // panel.
    if (kind == ZNScriptExportKind::Text || kind == ZNScriptExportKind::CSV || kind == ZNScriptExportKind::Excel) {
        chooseCharactersForExport(kind);
        return;
    }
    showExportSavePanel(kind);
}

void ZNScriptFormatCommands::chooseCharactersForExport(ZNScriptExportKind kind)
{
    ZNProject* project = m_document->document().project();
    const std::vector<ZNCharacter*> characters =
        project ? project->sortedCharactersForFilter() : std::vector<ZNCharacter*>{};
    // Without a character filter every character starts ticked, else the filtered ones.
    const std::optional<std::set<qsizetype>> filtered = project ? project->indexesOfFilteredCharacters() : std::nullopt;
    // The set of indexes only tells whether a filter is on; the ticks come from each character's
    // own flag. With A, B and C and only B filtered, they are false, true, false; with no filter,
    // or an empty set, all are true.
    const bool filtering = filtered && !filtered->empty();
    std::vector<bool> ticks;
    ticks.reserve(characters.size());
    for (const ZNCharacter* character : characters)
        ticks.push_back(!filtering || character->isFiltered().value_or(false));
    if (!m_characterChoice)
        m_characterChoice = new ZNBasicCharacterSelectionSheetWindowController(m_document->mainWindow());
    // The two lists are matched by position, so they must have the same length and order.
    m_characterChoice->characterSelectionViewController()->setCharactersWithSelectionList(characters, ticks);
    // The handler below appends, so ids left from a choice abandoned at the save panel would
    // otherwise join the new ones.
    m_exportingCharacters.clear();
    QPointer<ZNBasicCharacterSelectionSheetWindowController> sheet = m_characterChoice;
    QPointer<ZNShellDocument> guard = m_document;
    // The choice is read as the sheet ends; the sheet is let go whatever the answer.
    QObject::connect(sheet, &QDialog::finished, sheet, [this, guard, sheet](int code) {
        if (guard && code == 1) {
            for (const ZNCharacter* character : sheet->characterSelectionViewController()->selectedCharacters())
                m_exportingCharacters.push_back(character->objectId());
        }
        // The sheet is still emitting finished here, so it may be deleted only after control is
        // back in the event loop.
        sheet->deleteLater();
    });
    // openSheet puts the save panel off to the next turn, by which time the handler above has
    // stored the chosen ids.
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
    // The last entry is the fallback for any kind not named before it, which is how Text gets its
    // format.
    const Format format =
        kind == ZNScriptExportKind::CSV         ? Format{"Export CSV", "csv", "CSV (*.csv)"}
        : kind == ZNScriptExportKind::Excel     ? Format{"Export Excel", "xlsx", "Excel Workbook (*.xlsx)"}
        : kind == ZNScriptExportKind::XML       ? Format{"Export XML", "xml", "XML (*.xml)"}
        : kind == ZNScriptExportKind::RawScript ? Format{"Export Raw Script", "docx", "Word Document (*.docx)"}
                                                : Format{"Export Text", "txt", "Text (*.txt)"};
    SavePanelRequest request;
    request.title = QString::fromLatin1(format.title);
    // For a project printed as Film, this suggests Raw_script_Film.docx for the raw script and
    // Film.csv for CSV.
    request.suggestedName = kind == ZNScriptExportKind::RawScript
                                ? QStringLiteral("Raw_script_%1.docx").arg(m_document->document().projectNameForPrint())
                                : m_document->document().projectNameForPrint() + u'.' + QLatin1String(format.extension);
    request.nameFilters = {QString::fromLatin1(format.filter)};
    // New and Open wait while the panel is up.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification), m_document->notificationSender());
    FileDialogService::instance().save(request, m_document->mainWindow(), [this, guard, kind](const QString& path) {
        if (!guard)
            return;
        // The menu items are given back before the path is looked at, so a cancelled panel, which
        // gives an empty path, enables them too.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification),
                                                 guard->notificationSender());
        if (!path.isEmpty())
            exportScriptToURL(kind, path);
    });
}

void ZNScriptFormatCommands::exportScriptToURL(ZNScriptExportKind kind, const QString& path)
{
    Document& document = m_document->document();
    // The kinds that have their own writers leave here and do not touch m_exportingCharacters.
    switch (kind) {
    case ZNScriptExportKind::RawScript:
        exportRawScriptTo(path);
        return;
    case ZNScriptExportKind::CharacterInfo:
        // The format follows the file's suffix whatever its case: cast.CSV is written as CSV,
        // while cast.xlsx, or a name without a suffix, becomes a workbook.
        exportCharacterInfoTo(QFileInfo(path).suffix().toLower() == QLatin1String("csv") ? QStringLiteral("csv")
                                                                                         : QStringLiteral("xlsx"),
                              path);
        return;
    case ZNScriptExportKind::SyncAnalysis:
        // For this kind the path is a folder, into which two files are written.
        exportForSyncAnalysisTo(path);
        return;
    default:
        break;
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    // The characters chosen on the sheet; every character when the export was started without it.
    std::vector<ObjectId> characters = std::move(m_exportingCharacters);
    // A moved-from vector has no promised content; clearing it makes sure the next export starts
    // with no characters chosen.
    m_exportingCharacters.clear();
    if (characters.empty()) {
        // The order of the fetch becomes the order of the list, and a line's character is later
        // known by its place in that list.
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
    case ZNScriptExportKind::CSV:
        task = std::make_shared<ZNCSVExportTask>(&document);
        break;
    case ZNScriptExportKind::Excel:
        task = std::make_shared<ZNXLSXExportTask>(&document);
        break;
    case ZNScriptExportKind::XML: {
        // Held by its own type until the document's URL is set, as the base class has no such
        // setter.
        auto xml = std::make_shared<ZNXMLExportTask>(&document);
        xml->setDocumentURL(document.fileURL().toString());
        task = xml;
        break;
    }
    default:
        task = std::make_shared<ZNTextExportTask>(&document);
        break;
    }
    // The path and the characters must be set before start, as the task takes its target and its
    // selection from them.
    task->setURL(path);
    task->setCharacterObjectIDs(std::move(characters));
    QPointer<ZNShellDocument> guard = m_document;
    // A task that fails without saying why still names what failed.
    const QString format = kind == ZNScriptExportKind::CSV     ? QStringLiteral("CSV")
                           : kind == ZNScriptExportKind::Excel ? QStringLiteral("Excel")
                           : kind == ZNScriptExportKind::XML   ? QStringLiteral("XML")
                                                               : QStringLiteral("text");
    // The block may run after these commands are gone, so it captures the guarded document and the
    // format's name but not this. Success is not announced.
    task->setCompletionBlock([guard, format](bool ok, const ZNError& error) {
        if (guard && !ok)
            showError(guard, QStringLiteral("Export Error"),
                      error.message.isEmpty() ? QStringLiteral("Failed to export %1 file").arg(format) : error.message);
    });
    task->start();
}

void ZNScriptFormatCommands::exportRawScriptTo(const QString& path)
{
    // Unlike the task exports, this one runs to its end within the call, so the result is known at
    // once and the new file can be shown in the file manager.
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
    // The sheet is reused, and openSheet connects a new handler each time; without this, a second
    // export would open two save panels. It removes all connections to finished, whoever made
    // them.
    QObject::disconnect(m_characterSheet, &QDialog::finished, nullptr, nullptr);
    openSheet(m_characterSheet, [this] {
        // Lower case serves both the comparison and the suffix: CSV becomes csv, and the suggested
        // name Film_character_info.csv. If the sheet has gone, the workbook format is used.
        const QString format = m_characterSheet ? m_characterSheet->selectedFormat().toLower() : QStringLiteral("xlsx");
        SavePanelRequest request;
        request.title = QStringLiteral("Export Character Information");
        request.suggestedName =
            QStringLiteral("%1_character_info.%2").arg(m_document->document().projectNameForPrint(), format);
        request.nameFilters = {format == QLatin1String("csv") ? QStringLiteral("CSV (*.csv)")
                                                              : QStringLiteral("Excel Workbook (*.xlsx)")};
        QPointer<ZNShellDocument> guard = m_document;
        FileDialogService::instance().save(request, m_document->mainWindow(),
                                           [this, guard, format](const QString& path) {
                                               // An empty path is a cancelled panel; nothing is
                                               // written then.
                                               if (guard && !path.isEmpty())
                                                   exportCharacterInfoTo(format, path);
                                           });
    });
}

void ZNScriptFormatCommands::exportCharacterInfoTo(const QString& format, const QString& path)
{
    ObjectContext* context = m_document->document().managedObjectContext();
    // Both formats are written from the same rows, so a change to the table shows in either.
    const std::vector<QStringList> rows =
        ZNCharacterInfoTable::rowsFromCharacters(ZNCharacterInfoTable::charactersIn(*context));
    // Anything but exactly csv in lower case is saved as a workbook, so callers must lower the
    // case first.
    const std::optional<ZNError> failure = format == QLatin1String("csv")
                                               ? ZNCharacterInfoTable::saveAsCSV(path, rows)
                                               : ZNCharacterInfoTable::saveAsXLSX(path, rows);
    if (failure) {
        QPointer<ZNShellDocument> guard = m_document;
        const QString message = QStringLiteral("Failed to Export Character Information. %1").arg(failure->message);
        // The alert waits for the next turn, so the save panel's callback can return first. The
        // message is made beforehand because failure is local to this call.
        QTimer::singleShot(0, guard,
                           [guard, message] { showError(guard, QStringLiteral("Failed to Export"), message); });
    }
}

void ZNScriptFormatCommands::exportForSyncAnalysisTo(const QString& folder)
{
    if (!m_document)
        return;
    Document& document = m_document->document();
    const QString name = document.projectNameForPrint();
    // For a project printed as Film, the folder receives Film_text.txt and Film_audio.m4a.
    const QString textPath = QDir(folder).filePath(QStringLiteral("%1_text.txt").arg(name));
    const QString audioPath = QDir(folder).filePath(QStringLiteral("%1_audio.m4a").arg(name));
    // An old text file is removed before the task starts; if it cannot be, the export stops here
    // with neither text nor sound begun.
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
    // The sound is started from the text's completion, so a failed text export leaves no new sound
    // file. The audio path is captured by value, as this call has returned by then.
    task->setCompletionBlock([guard, audioPath](bool ok, const ZNError& error) {
        if (!guard)
            return;
        if (!ok) {
            // A failure without a message ends quietly here, whereas exportScriptToURL puts a
            // general text in its place.
            if (!error.message.isEmpty())
                showError(guard, QStringLiteral("Export Error"), error.message);
            return;
        }
        // The extension is looked up anew, since the text task may finish much later; a document
        // without one gets the text file alone.
        if (auto* audio =
                guard->extension<ZNSyncAnalysisAudioExport>(QString::fromLatin1(kZNSyncAnalysisAudioExtension)))
            audio->exportAudioForAnalysisTo(audioPath);
    });
    task->start();
}

} // namespace zn
