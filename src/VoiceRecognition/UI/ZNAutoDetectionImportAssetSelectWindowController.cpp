/*
 * Runs the dialog that gathers what automatic line detection needs: a media file, a script, a
 * language and a recogniser. A script comes from plain text, from delimited text through a column
 * sheet, or from a Word or Excel file whose chosen table is first written to a temporary CSV and
 * then sent down the text path. These routes end by replacing m_scriptNodes, after which
 * updateStatus and updateLanguageComboBox must run so that the Process button and language list
 * match. Much of the work is asynchronous, so callbacks hold a QPointer to the dialog and test it
 * before use. Process hands the gathered choices to the completion callback, and Cancel calls the
 * cancel callback.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "Document/detail/DelimitedText.h"
#include "GenericImport/Sheet/ZNAutoDetectionCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/UI/ZNAutoDetectionReviewItems.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

namespace zn {

namespace {

// Holds the word "google" or "sphinx", not the list index. A missing or unknown value is read as
// the internal recogniser.
const QString kLastEngineKey = QStringLiteral("auto_sync_last_selected_vrengine");

} // namespace

ZNAutoDetectionImportAssetSelectWindowController::ZNAutoDetectionImportAssetSelectWindowController(
    Document* document, ZNAutoDetectionMediaLists* mediaLists, UserDefaults& defaults, ZNApplicationFeature& features,
    QWidget* parent)
    : QDialog(parent), m_document(document), m_mediaLists(mediaLists), m_defaults(defaults), m_features(features)
{
    setWindowTitle(tr("Automatic Line Detection"));
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(this);

    auto* media = new QHBoxLayout;
    m_assetTrackPopUpButton = new QComboBox(this);
    m_assetTrackPopUpButton->setObjectName(QStringLiteral("media"));
    m_waveFormTrackPopUpButton = new QComboBox(this);
    m_waveFormTrackPopUpButton->setObjectName(QStringLiteral("audioTrack"));
    media->addWidget(m_assetTrackPopUpButton, 1);
    media->addWidget(m_waveFormTrackPopUpButton);
    form->addRow(tr("Media:"), media);

    auto* script = new QHBoxLayout;
    m_scriptStatusLabel = new QLabel(this);
    auto* textButton = new QPushButton(tr("Text or CSV File…"), this);
    auto* officeButton = new QPushButton(tr("Word or Excel File…"), this);
    script->addWidget(m_scriptStatusLabel, 1);
    script->addWidget(textButton);
    script->addWidget(officeButton);
    form->addRow(tr("Script:"), script);

    m_languagePopUpButton = new QComboBox(this);
    m_languagePopUpButton->setObjectName(QStringLiteral("language"));
    form->addRow(tr("Language:"), m_languagePopUpButton);

    auto* engine = new QHBoxLayout;
    m_enginePopupButton = new QComboBox(this);
    m_enginePopupButton->setObjectName(QStringLiteral("engine"));
    m_servicesButton = new QPushButton(tr("Services…"), this);
    engine->addWidget(m_enginePopupButton, 1);
    engine->addWidget(m_servicesButton);
    form->addRow(tr("Recogniser:"), engine);

    m_performVoiceRecognitionCheckBox = new QCheckBox(tr("Recognise the speech of every block"), this);
    m_performVoiceRecognitionCheckBox->setChecked(true);
    form->addRow(QString(), m_performVoiceRecognitionCheckBox);
    m_mergeCheckBox = new QCheckBox(tr("Lines of different characters may be merged"), this);
    form->addRow(QString(), m_mergeCheckBox);

    auto* buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_processButton = buttons->addButton(tr("Process"), QDialogButtonBox::AcceptRole);
    m_processButton->setDefault(true);
    form->addRow(buttons);

    // The buttons are wired straight to the handlers, not to accept() or reject(). The handlers
    // just run the owner's callbacks, so closing the dialog after Process or Cancel is left to
    // those callbacks.
    connect(textButton, &QPushButton::clicked, this, [this] { didClickTextImport(); });
    connect(officeButton, &QPushButton::clicked, this, [this] { didClickImportMSOffice(); });
    connect(m_servicesButton, &QPushButton::clicked, this, [this] { configureExternalVoiceRecognitionServices(); });
    connect(m_processButton, &QPushButton::clicked, this, [this] { didTapChoose(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { didTapCancel(); });
    // Keeps the audio track list in step when the user picks another media file. Clearing comes
    // first, so the list is left empty when no file is selected. reloadMediaLists blocks this
    // signal and fills the tracks itself.
    connect(m_assetTrackPopUpButton, &QComboBox::currentIndexChanged, this, [this] {
        m_waveFormTrackPopUpButton->clear();
        if (m_mediaLists && selectedMediaFile())
            m_waveFormTrackPopUpButton->addItems(m_mediaLists->audioTrackNamesOfMediaFile(selectedMediaFile()));
    });
    // A stored key or a switched service changes which recognisers can be offered.
    connect(&m_defaults, &UserDefaults::valueChanged, this,
            [this] { loadLastSelectedVoiceRecognitionServiceFromUserDefaults(); });

    // The first fill comes after the widgets exist, since these methods write to them directly.
    // There is no script yet, so updateStatus leaves Process disabled until an import succeeds.
    reloadMediaLists();
    updateLanguageComboBox({});
    loadLastSelectedVoiceRecognitionServiceFromUserDefaults();
    updateStatus();
}

// Deletes the two helper dialogs while the members of this object still exist; child widgets left
// to the QWidget destructor would outlive those members. Either pointer may be null, which delete
// accepts.
ZNAutoDetectionImportAssetSelectWindowController::~ZNAutoDetectionImportAssetSelectWindowController()
{
    delete m_csvSheet.data();
    delete m_chooser.data();
}

// Lets QDialog handle the activation first and checks for media on the next turn of the main
// queue, so that no alert opens from inside event delivery. Activation happens again whenever
// focus returns from an alert or a sheet, so windowDidShow has to cope with repeated calls.
bool ZNAutoDetectionImportAssetSelectWindowController::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        mainQueue().nextTurn([guard = QPointer(this)] {
            if (guard)
                guard->windowDidShow();
        });
    return handled;
}

void ZNAutoDetectionImportAssetSelectWindowController::reloadMediaLists()
{
    // Must be read before m_mediaFiles is replaced, because selectedMediaFile looks the combo
    // index up in that vector. Afterwards the pointer is just compared with the new entries, not
    // dereferenced.
    ZNMediaFile* selected = selectedMediaFile();
    m_mediaFiles = m_mediaLists ? m_mediaLists->allMediaFiles() : std::vector<ZNMediaFile*>();
    // Clearing and refilling would otherwise emit currentIndexChanged midway and reload the audio
    // tracks for a passing selection. With the signal blocked, the tracks are filled once, below.
    const QSignalBlocker blocker(m_assetTrackPopUpButton);
    m_assetTrackPopUpButton->clear();
    for (ZNMediaFile* file : m_mediaFiles)
        m_assetTrackPopUpButton->addItem(file->name().value_or(QString()));
    // Keeps the same file selected even if its position changed. With B selected in [A, B], a new
    // list [C, A, B] gives index 2; if B is gone the first file is chosen, and an empty list gives
    // -1.
    const auto kept = std::find(m_mediaFiles.begin(), m_mediaFiles.end(), selected);
    m_assetTrackPopUpButton->setCurrentIndex(kept != m_mediaFiles.end() ? int(kept - m_mediaFiles.begin())
                                                                        : (m_mediaFiles.empty() ? -1 : 0));
    m_waveFormTrackPopUpButton->clear();
    if (m_mediaLists && selectedMediaFile())
        m_waveFormTrackPopUpButton->addItems(m_mediaLists->audioTrackNamesOfMediaFile(selectedMediaFile()));
    m_waveFormTrackPopUpButton->setCurrentIndex(m_waveFormTrackPopUpButton->count() ? 0 : -1);
}

// Entry i of the combo box stands for m_mediaFiles[i], so the two must be filled together. Returns
// null when nothing is selected or the index lies outside the vector.
ZNMediaFile* ZNAutoDetectionImportAssetSelectWindowController::selectedMediaFile() const
{
    const int index = m_assetTrackPopUpButton->currentIndex();
    return index >= 0 && index < int(m_mediaFiles.size()) ? m_mediaFiles[size_t(index)] : nullptr;
}

// An empty combo box reports -1, which becomes 0 here. The result can therefore be 0 while
// m_languageCodes is empty, so callers must compare it with the size before indexing.
qsizetype ZNAutoDetectionImportAssetSelectWindowController::indexOfSelectedLanguageCode() const
{
    return std::max(0, m_languagePopUpButton->currentIndex());
}

void ZNAutoDetectionImportAssetSelectWindowController::setIndexOfSelectedLanguageCode(qsizetype index)
{
    m_languagePopUpButton->setCurrentIndex(int(index));
}

// The order is a contract: index 0 is the internal recogniser and index 1 is Google. Loading,
// saving and didTapChoose all test for index 1, so a new service must not be put before these two.
QStringList ZNAutoDetectionImportAssetSelectWindowController::possibleVoiceRecognitionServices() const
{
    QStringList services{tr("Internal (Sphinx)")};
    if (m_features.canUseGoogleCloudSpeech())
        services << tr("Google Speech");
    return services;
}

qsizetype ZNAutoDetectionImportAssetSelectWindowController::indexOfSelectedVoiceRecognitionService() const
{
    return std::max(0, m_enginePopupButton->currentIndex());
}

void ZNAutoDetectionImportAssetSelectWindowController::setIndexOfSelectedVoiceRecognitionService(qsizetype index)
{
    m_enginePopupButton->setCurrentIndex(int(index));
}

bool ZNAutoDetectionImportAssetSelectWindowController::shouldPerformVoiceRecognition() const
{
    return m_performVoiceRecognitionCheckBox->isChecked();
}

bool ZNAutoDetectionImportAssetSelectWindowController::canMergeLinesOfDifferentCharacters() const
{
    return m_mergeCheckBox->isChecked();
}

// Refilling drops the user's selection and leaves the first entry current, so the caller has to
// set the index again afterwards.
void ZNAutoDetectionImportAssetSelectWindowController::reloadRecognisers()
{
    const QSignalBlocker blocker(m_enginePopupButton);
    m_enginePopupButton->clear();
    m_enginePopupButton->addItems(possibleVoiceRecognitionServices());
    m_servicesButton->setEnabled(bool(m_configureServices));
}

void ZNAutoDetectionImportAssetSelectWindowController::loadLastSelectedVoiceRecognitionServiceFromUserDefaults()
{
    reloadRecognisers();
    // Google is restored when it was the stored choice and is also available now; otherwise index
    // 0 is used, as entry 1 would not exist. The stored word stays as it is, so Google can be
    // selected again once the feature returns.
    const bool google = m_defaults.stringForKey(kLastEngineKey) == QLatin1String("google");
    setIndexOfSelectedVoiceRecognitionService(google && m_features.canUseGoogleCloudSpeech() ? 1 : 0);
}

void ZNAutoDetectionImportAssetSelectWindowController::saveLastSelectedVoiceRecognitionServiceToUserDefaults()
{
    m_defaults.setString(kLastEngineKey, indexOfSelectedVoiceRecognitionService() == 1 ? QStringLiteral("google")
                                                                                       : QStringLiteral("sphinx"));
    m_defaults.sync();
}

// Has to be called after each change of m_scriptNodes, since nothing observes that vector. An
// empty script disables Process; the choice of media plays no part in it.
void ZNAutoDetectionImportAssetSelectWindowController::updateStatus()
{
    m_scriptStatusLabel->setText(m_scriptNodes.empty() ? tr("No Script") : tr("%1 Lines").arg(m_scriptNodes.size()));
    m_processButton->setEnabled(!m_scriptNodes.empty());
    m_servicesButton->setEnabled(bool(m_configureServices));
}

void ZNAutoDetectionImportAssetSelectWindowController::updateLanguageComboBox(const QStringList& codes)
{
    m_languageCodes.clear();
    m_languagePopUpButton->clear();
    // Adds one entry to m_languageCodes and one to the combo box per code, so that an index means
    // the same language in both. A code that no template matches is kept and shown as the bare
    // code instead of being dropped, which would shift the later indexes.
    for (const QString& code : codes) {
        const std::optional<ZNLanguageTemplate> known =
            ZNLanguageTemplate::findWithCaseInsensitiveCode(code, QString());
        m_languageCodes.push_back(known.value_or(ZNLanguageTemplate(code)));
        m_languagePopUpButton->addItem(known ? known->name() : code);
    }
    m_languagePopUpButton->setCurrentIndex(m_languageCodes.empty() ? -1 : 0);
    m_languagePopUpButton->setEnabled(languageLoaded());
}

// Leads the user through importing media when the project has none. The first call shows the
// alert; choosing to import sets m_shouldImportMediaFile, and the next call starts the import.
// With media present, or without media lists, it does nothing.
void ZNAutoDetectionImportAssetSelectWindowController::windowDidShow()
{
    if (!m_mediaLists || !m_mediaLists->allMediaFiles().empty())
        return;
    if (m_shouldPresentImportMediaFileAlert) {
        // Cleared before the alert is asked for, because closing the alert activates this dialog
        // again and would otherwise bring up the same question.
        m_shouldPresentImportMediaFileAlert = false;
        AlertRequest request;
        request.style = AlertRequest::Style::Informational;
        request.title = tr("Media file not found");
        request.message = tr("Please import a media file to proceed.");
        request.buttons = {tr("Import media..."), tr("Cancel")};
        AlertService::instance().ask(request, this, [guard = QPointer(this)](AlertResponse response) {
            if (!guard)
                return;
            // Button 0 is "Import media...", the first in the list above. Any other answer cancels
            // the whole dialog, not just the alert.
            if (response.button != 0) {
                guard->didTapCancel();
                return;
            }
            // Both the window's activation and the queued call below can start the import.
            // Whichever comes first clears the flag in showImportMediaController, so the other
            // finds it false and the import starts once.
            guard->m_shouldImportMediaFile = true;
            // The sheet is key again once the alert is gone; a window system that does not
            // say so (no window manager) must not leave the import waiting.
            mainQueue().nextTurn([guard] {
                if (guard && guard->isVisible() && guard->m_shouldImportMediaFile)
                    guard->windowDidShow();
            });
        });
        return;
    }
    if (m_shouldImportMediaFile)
        showImportMediaController();
}

void ZNAutoDetectionImportAssetSelectWindowController::showImportMediaController()
{
    m_shouldImportMediaFile = false;
    if (!m_document)
        return;
    // The controller is made on first use and kept for later imports. Its settings are therefore
    // written again before each session, so nothing carries over from the one before.
    if (!m_mediaImport)
        m_mediaImport = std::make_unique<ZNMediaImportController>(m_document.data());
    m_mediaImport->setMediaFile(nullptr);
    m_mediaImport->setShouldAutoStartImportProcess(false);
    m_mediaImport->setAutoStartOptions({});
    m_mediaImport->setWindowForSheet(this);
    // The success flag is ignored: the lists are read again either way, and reloadMediaLists keeps
    // the current selection if the file is still there.
    m_mediaImport->startImportSessionWithCompletionBlock([guard = QPointer(this)](bool, ZNMediaImportController*) {
        if (guard)
            guard->reloadMediaLists();
    });
}

void ZNAutoDetectionImportAssetSelectWindowController::didClickTextImport()
{
    OpenPanelRequest request;
    request.title = tr("Choose a Script");
    request.nameFilters = {tr("Text scripts (*.txt *.text *.csv *.tab *.tsv)")};
    FileDialogService::instance().open(request, this, [guard = QPointer(this)](QStringList paths) {
        if (guard && !paths.isEmpty())
            guard->importTextFileFromURL(paths.first());
    });
}

void ZNAutoDetectionImportAssetSelectWindowController::didClickImportMSOffice()
{
    OpenPanelRequest request;
    request.title = tr("Choose a Script");
    request.nameFilters = {tr("Word or Excel documents (*.doc *.docx *.xls)")};
    FileDialogService::instance().open(request, this, [guard = QPointer(this)](QStringList paths) {
        if (!guard || paths.isEmpty())
            return;
        const QString path = paths.first();
        // Starts the load after the file dialog's callback has returned. The path is copied into
        // the closure because the list it came from ends with that callback.
        mainQueue().nextTurn([guard, path] {
            if (guard)
                guard->startImportMSOfficeFromURL(path);
        });
    });
}

void ZNAutoDetectionImportAssetSelectWindowController::setConfigureServices(std::function<void()> configure)
{
    m_configureServices = std::move(configure);
    m_servicesButton->setEnabled(bool(m_configureServices));
}

void ZNAutoDetectionImportAssetSelectWindowController::configureExternalVoiceRecognitionServices()
{
    if (m_configureServices)
        m_configureServices();
}

// Chooses between the column sheet and the plain line reader; converted Office tables arrive here
// too. For example, a .txt with the lines "Hello, you" and "Bye" gives rows of two and one columns
// at a comma, so it is read as plain lines, while a .csv with the same text stays delimited.
void ZNAutoDetectionImportAssetSelectWindowController::importTextFileFromURL(const QString& path)
{
    std::optional<QChar> delimiter = ZNScriptFileTypeDetector::isGenericCSVFile(path);
    // The detector takes rows of one column, or of a few column counts, for delimited text. A
    // file without a single delimiter is a plain list of lines, and so is a text file whose rows
    // are not all cut alike: one comma in one sentence makes no table.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (delimiter && suffix != QLatin1String("tab") && suffix != QLatin1String("tsv")) {
        QFile file(path);
        // A file that cannot be opened gives an empty text, which contains no delimiter. It then
        // goes to the plain reader, which fails to open it as well and logs the reason.
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        if (!text.contains(*delimiter)) {
            delimiter.reset();
        } else if (suffix != QLatin1String("csv")) {
            const std::vector<QStringList> rows = detail::parseDelimitedRows(text, *delimiter);
            // The predicate runs just for existing rows, so rows.front() is not touched when the
            // parser returns none.
            if (std::any_of(rows.begin(), rows.end(),
                            [&](const QStringList& row) { return row.size() != rows.front().size(); }))
                delimiter.reset();
        }
    }
    if (delimiter)
        beginImportCSVTextWithURL(path, *delimiter);
    else
        beginImportGenericTextWithURL(path);
}

// Turns each non-empty line into one script node, all in a single language. The nodes are built in
// a local vector and moved into m_scriptNodes at the end, so an unreadable file leaves the earlier
// script in place.
void ZNAutoDetectionImportAssetSelectWindowController::beginImportGenericTextWithURL(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVoiceRecognition) << "Script not readable:" << file.errorString();
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    QString code;
    // The document's default language is preferred; without a document, a language or a code, the
    // application's default is used.
    if (m_document)
        if (ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(m_document->managedObjectContext()))
            code = language->code().value_or(QString());
    if (code.isEmpty())
        code = ZNLanguage::currentApplicationDefaultLanguageCode();
    std::vector<ZNAutoDetectionImportScriptNode> nodes;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{0085}]"));
    // Splitting at single characters makes "\r\n" yield an empty part in between, and
    // SkipEmptyParts drops it together with blank lines: "A\r\n\r\nB" gives two nodes. A line
    // holding just spaces is kept.
    for (const QString& line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        ZNAutoDetectionImportScriptNode node;
        node.addScript(line, code);
        nodes.push_back(std::move(node));
    }
    m_scriptNodes = std::move(nodes);
    updateStatus();
    updateLanguageComboBox({code});
}

void ZNAutoDetectionImportAssetSelectWindowController::beginImportCSVTextWithURL(const QString& path, QChar delimiter)
{
    // A new import replaces a sheet that may still be around, so at most one is held at a time.
    delete m_csvSheet.data();
    auto* sheet = new ZNAutoDetectionCSVScriptImportWindowController(m_defaults, this);
    m_csvSheet = sheet;
    sheet->znDocument = m_document;
    sheet->setUrlToImport(path);
    sheet->delimiter = delimiter;
    sheet->prepareWindow();
    QPointer<ZNAutoDetectionImportAssetSelectWindowController> guard(this);
    // The old script is replaced here and not earlier, so cancelling the sheet keeps it. Since the
    // sheet itself runs this callback, it is removed with deleteLater; a direct delete would
    // destroy the function object while it is still executing.
    sheet->completion = [guard, sheet](const std::vector<ZNAutoDetectionImportScriptNode>& nodes,
                                       const QStringList& codes) {
        if (!guard)
            return;
        guard->m_scriptNodes = nodes;
        sheet->close();
        sheet->deleteLater();
        // For an Office import the CSV being read lies in this folder, so it has to last until the
        // sheet has finished. For a file the user picked there may be no folder, and the reset
        // does nothing.
        guard->m_temporaryFolder.reset();
        guard->updateStatus();
        guard->updateLanguageComboBox(codes);
    };
    sheet->cancel = [guard, sheet] {
        sheet->close();
        sheet->deleteLater();
        if (guard)
            guard->m_temporaryFolder.reset();
    };
    sheet->open();
    sheet->startLoadCSVRowFromFile();
}

// Reads the tables on a worker thread and carries on by table count: a single table is imported at
// once, several are offered in the chooser. The options are read from the defaults here and
// copied, so the worker does not touch the dialog's members.
void ZNAutoDetectionImportAssetSelectWindowController::startImportMSOfficeFromURL(const QString& path)
{
    ZNWordLoadOptions options;
    options.multipleLinesAllowed = m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_allowed_multiple_lines"));
    options.mixedLanguagesInOneColumn =
        m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_two_languages_in_one_column"));
    options.shouldDuplicateLinesOnlyInPrimaryLanguage =
        m_defaults.boolForKey(QStringLiteral("zn_import_MSWord_duplicate_empaty_secondary"));
    QPointer<ZNAutoDetectionImportAssetSelectWindowController> guard(this);
    // Blocks input during the load, so that no second import or Process can be started from the
    // dialog. The posted result enables it again before looking for failure, which covers the
    // error path too.
    setEnabled(false);
    // Word documents go through a converter process: off the main thread.
    QThreadPool::globalInstance()->start([guard, path, options] {
        ZNOfficeLoadResult loaded = loadOfficeTables(path, options);
        // Brings the result back to the main thread, where widgets may be used. The guard is
        // copied through the worker but tested just here, since the dialog could be deleted in the
        // meantime.
        mainQueue().post([guard, path, loaded = std::move(loaded)] {
            if (!guard)
                return;
            guard->setEnabled(true);
            // A document's lines without a table are read as plain lines here.
            if (const QString failure = officeLoadFailureMessage(path, loaded, true); !failure.isEmpty()) {
                guard->showAlertMessage(tr("Failed to import"), failure);
                return;
            }
            if (loaded.tables.size() == 1) {
                guard->startImportDataFromMSOfficeFileAt(path, loaded.tables.front(), nullptr);
                return;
            }
            if (!guard->m_chooser)
                guard->m_chooser = new ZNMultipleTableDataSelectWindowController(guard);
            ZNMultipleTableDataSelectWindowController* chooser = guard->m_chooser;
            chooser->prepareWithTableDataSets(loaded.tables, loaded.wordDocument);
            // The chooser is reused between imports. Without dropping the old connection, a second
            // document would also run the earlier handler, which still holds the first document's
            // path.
            QObject::disconnect(chooser, &QDialog::finished, nullptr, nullptr);
            QObject::connect(chooser, &QDialog::finished, guard, [guard, chooser, path](int code) {
                if (!guard || code != ZNMultipleTableDataSelectWindowController::kContinue)
                    return;
                guard->startImportDataFromMSOfficeFileAt(path, chooser->selectedDataSet(),
                                                         chooser->selectedDataRefiner());
            });
            chooser->open();
        });
    });
}

// Writes the table as a CSV into a fresh temporary folder and imports it like a text file. A null
// refiner, as passed for a single table, is replaced by a default one.
void ZNAutoDetectionImportAssetSelectWindowController::startImportDataFromMSOfficeFileAt(
    const QString& path, const ZNFlatTable& table, std::shared_ptr<const ZNRawDataRefiner> refiner)
{
    if (!refiner)
        refiner = std::make_shared<ZNSDIDataRefiner>();
    // A private folder: a shared temporary folder would invite another user's link in its place.
    auto folder =
        std::make_shared<QTemporaryDir>(QDir(AppPaths::privateTemporary()).filePath(QStringLiteral("table-XXXXXX")));
    ZNCSVWriter writer;
    // The writer gets a raw pointer, so the shared refiner must stay in scope until the file is
    // written.
    writer.dataRefiner = refiner.get();
    std::optional<QString> written;
    // If the folder could not be made, written stays empty and the failure branch below handles it
    // like a failed write.
    if (folder->isValid())
        written = writer.writeTempCSVFileFromRawRows(table, QFileInfo(path).fileName(), folder->path());
    QPointer<ZNAutoDetectionImportAssetSelectWindowController> guard(this);
    if (!written) {
        const QString message =
            writer.lastError()
                ? tr("Couldn't import MS Office file at %1. An error occurred. %2")
                      .arg(path, writer.lastError()->message)
                : tr("Couldn't import MS Office file at %1. Zarnel failed to convert it into readable CSV format.")
                      .arg(path);
        mainQueue().nextTurn([guard, message] {
            if (guard)
                guard->showAlertMessage(tr("Failed to import"), message);
        });
        return;
    }
    // QTemporaryDir removes its folder when the last owner goes. On failure that happens on
    // return; on success this member keeps the CSV alive for the queued import, and an earlier
    // import's folder is released.
    m_temporaryFolder = folder;
    const QString csv = *written;
    mainQueue().nextTurn([guard, csv] {
        if (guard)
            guard->importTextFileFromURL(csv);
    });
}

void ZNAutoDetectionImportAssetSelectWindowController::showAlertMessage(const QString& title, const QString& message)
{
    AlertRequest request;
    request.style = AlertRequest::Style::Critical;
    request.title = title;
    request.message = message;
    request.buttons = {tr("Close")};
    AlertService::instance().ask(request, this, [](AlertResponse) {});
}

// Switches the stored nodes themselves to the chosen language, so didTapChoose must call it before
// copying them. The range check covers an empty language list, where the selected index is
// reported as 0.
void ZNAutoDetectionImportAssetSelectWindowController::prepareScriptNodesInSelectedLanguage()
{
    const qsizetype index = indexOfSelectedLanguageCode();
    if (index < 0 || index >= qsizetype(m_languageCodes.size()))
        return;
    for (ZNAutoDetectionImportScriptNode& node : m_scriptNodes)
        znSelectScriptInLanguage(node, m_languageCodes[size_t(index)].code());
}

// Collects the choices into one selection and passes it on. The recogniser is read before it is
// saved, and saving happens just on this path, so a cancelled dialog leaves the remembered
// recogniser unchanged.
void ZNAutoDetectionImportAssetSelectWindowController::didTapChoose()
{
    ZNAutoDetectionAssetSelection selection;
    selection.useCloudRecognition = indexOfSelectedVoiceRecognitionService() == 1;
    selection.mediaFile = selectedMediaFile();
    prepareScriptNodesInSelectedLanguage();
    selection.scriptNodes = m_scriptNodes;
    selection.shouldPerformVoiceRecognition = shouldPerformVoiceRecognition();
    const qsizetype index = indexOfSelectedLanguageCode();
    // Falls back to "en" when no language is loaded, so the option is present in the selection
    // either way.
    selection.options.insert(QStringLiteral("auto_sync_lan_code"),
                             index >= 0 && index < qsizetype(m_languageCodes.size())
                                 ? m_languageCodes[size_t(index)].code()
                                 : QStringLiteral("en"));
    selection.options.insert(QStringLiteral("auto_sync_can_merge_diff_char_lines"),
                             canMergeLinesOfDifferentCharacters());
    saveLastSelectedVoiceRecognitionServiceToUserDefaults();
    if (completion)
        completion(selection);
}

// Just tells the owner; the dialog does not close itself here. Also reached when the user declines
// to import media in windowDidShow.
void ZNAutoDetectionImportAssetSelectWindowController::didTapCancel()
{
    if (cancel)
        cancel();
}

} // namespace zn
