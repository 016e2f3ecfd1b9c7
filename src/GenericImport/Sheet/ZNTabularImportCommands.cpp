/*
 * Brings script tables into the project document, either from a delimited text file or from a
 * table inside an office document. An office file is read on a worker, the user picks a table if
 * there are several, and another worker writes that table as CSV into a temporary folder. The CSV
 * path then goes to the document's importTextFileFromURL hook, and beginImportGenericText
 * recognises it by comparing paths. Sheets and members are touched on the main thread only;
 * workers get copies and post their results back. The temporary folder is held until the import
 * sheet finishes or a later table replaces it.
 */
#include "GenericImport/Sheet/ZNTabularImportCommands.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <mutex>

namespace zn {

// A null defaults falls back to the standard ones. Only a reference is kept, so the object passed
// in must outlive this one.
ZNTabularImportCommands::ZNTabularImportCommands(ZNShellDocument& document, UserDefaults* defaults)
    : m_document(&document), m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    // The sheet offers every language the platform knows: listed on the main thread when the
    // first sheet opened, they held up the window for 50 ms and more.
    static std::once_flag listed;
    // Runs once per process however many documents open, and the constructor does not wait for the
    // listing to end.
    std::call_once(
        listed, [] { QThreadPool::globalInstance()->start([] { ZNLanguageTemplate::possibleLanguageTemplates(); }); });
}

ZNTabularImportCommands::~ZNTabularImportCommands()
{
    // Both dialogs have the main window as parent and may already be gone with it; the QPointers
    // are then null and delete does nothing. Deleting them here also drops their finished
    // handlers, which capture this.
    delete m_sheet.data();
    delete m_chooser.data();
}

void ZNTabularImportCommands::registerMaker()
{
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNTabularImportExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNTabularImportCommands>(document);
    });
}

QString ZNTabularImportCommands::temporaryFolder() const
{
    return m_temporary ? m_temporary->path() : QString();
}

// Does nothing once the document is gone, so callers need no check of their own.
void ZNTabularImportCommands::showFailure(const QString& message)
{
    if (m_document)
        m_document->document().sheets().showAlertMessageInformativeMessage(QObject::tr("Failed to import"), message);
}

void ZNTabularImportCommands::beginImportGenericText(const QString& path, QChar delimiter)
{
    if (!m_document)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationSender());
    // A sheet still open from an earlier import is replaced, so there is one import sheet at a
    // time.
    delete m_sheet.data();
    auto* sheet = new ZNCSVScriptImportWindowController(m_defaults, m_document->mainWindow());
    m_sheet = sheet;
    sheet->znDocument = &m_document->document();
    // When the path is the CSV written from an office file, the sheet is also given that office
    // file's path; for other files the second argument is empty.
    sheet->setUrlToImport(path, path == m_officeTable ? m_officeSource : QString());
    sheet->delimiter = delimiter;
    sheet->prepareWindow();
    QObject::connect(sheet, &QDialog::finished, sheet, [this, sheet](int) {
        // The sheet is still emitting finished here, so its deletion has to wait for the event
        // loop.
        sheet->deleteLater();
        // The table of an office file was written for this sheet only.
        if (m_sheet == sheet) {
            m_sheet.clear();
            // Drops this object's hold on the folder; QTemporaryDir deletes it from disk when the
            // last holder lets go.
            m_temporary.reset();
            m_officeTable.clear();
            m_officeSource.clear();
        }
    });
    // open() returns at once, so the rows start loading with the sheet already on screen.
    sheet->open();
    sheet->startLoadCSVRowFromFile();
}

void ZNTabularImportCommands::startMSOfficeImportFrom(const QString& path)
{
    if (!m_document)
        return;
    Document& document = m_document->document();
    document.saveSnapshotWithName(QStringLiteral("Before_Import_MSOfficeFile"));
    // The settings are read here and captured by value, so the worker does not touch m_defaults.
    ZNWordLoadOptions options;
    options.multipleLinesAllowed = m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_allowed_multiple_lines"));
    options.mixedLanguagesInOneColumn =
        m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_two_languages_in_one_column"));
    options.shouldDuplicateLinesOnlyInPrimaryLanguage =
        m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_duplicate_empaty_secondary"));
    QWidget* window = m_document->mainWindow();
    document.showProgressSheetForWindow(window, QObject::tr("Reading “%1”…").arg(QFileInfo(path).fileName()));
    QPointer<ZNShellDocument> guard = m_document;
    QThreadPool::globalInstance()->start([this, guard, path, options, window] {
        ZNOfficeLoadResult loaded = loadOfficeTables(path, options);
        mainQueue().post([this, guard, path, window, loaded = std::move(loaded)] {
            if (!guard)
                return;
            // The progress sheet goes first, on failure too, so that the alert or the chooser does
            // not open over it.
            guard->document().hideProgressSheetForWindow(window);
            // The table import needs columns: a document's lines without a table are none.
            if (const QString failure = officeLoadFailureMessage(path, loaded, false); !failure.isEmpty()) {
                showFailure(failure);
                return;
            }
            // With a single table there is nothing to choose. The null refiner is replaced by a
            // ZNSDIDataRefiner in the next step.
            if (loaded.tables.size() == 1) {
                startImportDataFromMSOfficeFileAt(path, loaded.tables.front(), nullptr);
                return;
            }
            if (!m_chooser)
                m_chooser = new ZNMultipleTableDataSelectWindowController(guard->mainWindow());
            m_chooser->prepareWithTableDataSets(loaded.tables, loaded.wordDocument);
            // The chooser is reused, so the handler of the previous import must go: it holds the
            // old path and would start a second import when the dialog ends.
            QObject::disconnect(m_chooser, &QDialog::finished, nullptr, nullptr);
            QObject::connect(m_chooser, &QDialog::finished, m_chooser, [this, guard, path](int code) {
                if (!guard || code != ZNMultipleTableDataSelectWindowController::kContinue)
                    return;
                // The choice is copied now, because the chooser may be filled with another
                // document's tables later.
                const ZNFlatTable table = m_chooser->selectedDataSet();
                std::shared_ptr<const ZNRawDataRefiner> refiner = m_chooser->selectedDataRefiner();
                // Waits for the next turn so that the chooser has finished closing before the
                // import goes on.
                mainQueue().nextTurn([this, guard, path, table, refiner] {
                    if (guard)
                        startImportDataFromMSOfficeFileAt(path, table, refiner);
                });
            });
            m_chooser->open();
        });
    });
}

void ZNTabularImportCommands::startImportDataFromMSOfficeFileAt(const QString& path, const ZNFlatTable& table,
                                                                std::shared_ptr<const ZNRawDataRefiner> refiner)
{
    if (!m_document)
        return;
    if (!refiner)
        refiner = std::make_shared<ZNSDIDataRefiner>();
    // Shared because the folder passes from here to the worker, back to the main thread and into
    // m_temporary. If any step gives up, the last copy goes and the folder with it.
    auto folder =
        std::make_shared<QTemporaryDir>(QDir(AppPaths::privateTemporary()).filePath(QStringLiteral("table-XXXXXX")));
    // Only logged here: the worker then skips the writing, written stays empty, and the user gets
    // the failure message below.
    if (!folder->isValid())
        qCWarning(lcGenericImport) << "No temporary folder:" << folder->errorString();
    QPointer<ZNShellDocument> guard = m_document;
    // Refined and written on a worker: a table of thousands of rows would hold up the window.
    QThreadPool::globalInstance()->start([this, guard, path, table, refiner, folder] {
        ZNCSVWriter writer;
        // The writer holds a bare pointer; the refiner captured by this lambda keeps it alive
        // during the writing.
        writer.dataRefiner = refiner.get();
        std::optional<QString> written;
        if (folder->isValid())
            written = writer.writeTempCSVFileFromRawRows(table, QFileInfo(path).fileName(), folder->path());
        const std::optional<ZNError> error = writer.lastError();
        mainQueue().post([this, guard, path, folder, written, error] {
            if (!guard)
                return;
            if (!written) {
                showFailure(error ? QObject::tr("Couldn't import MS Office file at %1. An error occurred. %2")
                                        .arg(path, error->message)
                                  : QObject::tr("Couldn't import MS Office file at %1. Zarnel failed to convert it "
                                                "into readable CSV format.")
                                        .arg(path));
                return;
            }
            // These three are set before the hook runs, since beginImportGenericText compares its
            // path with m_officeTable to recognise the table.
            m_temporary = folder;
            m_officeTable = *written;
            m_officeSource = path;
            if (guard->document().hooks().importTextFileFromURL)
                guard->document().hooks().importTextFileFromURL(*written);
        });
    });
}

} // namespace zn
