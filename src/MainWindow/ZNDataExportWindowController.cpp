/*
 * Carries an export of project data from the command to the exporter: a sheet collects the
 * options, a save panel asks for the file, and the exporter is started with the result. The steps
 * follow each other through calls deferred on the main queue, guarded by QPointers so that a sheet
 * deleted meanwhile ends the chain quietly. One sheet exports by format index, the other by a list
 * of language codes. Both are looked up among the children of the document's window and reused, so
 * their options outlive a single export. A format index must mean the same position in the name
 * list, the extension list and the exporter.
 */
#include "MainWindow/ZNDataExportWindowController.h"

#include "Common/ZNDefaultsKeys.h"
#include "Document/ZNExportedDataImportManager.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNMainWindow.h"
#include "Models/ZNLanguage.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

namespace {

// Shows a sheet on the document's window, as its sheets are announced there.
void presentSheet(QDialog* sheet, ZNControlledDocument* document, std::function<void(int)> handler)
{
    QWidget* window = document ? document->mainWindow() : nullptr;
    // A main window runs the sheet through its own beginSheet; the rest of this function serves
    // other windows, or none.
    if (auto* main = qobject_cast<ZNMainWindow*>(window)) {
        main->beginSheet(sheet, std::move(handler));
        return;
    }
    // Without a window there is nothing for the sheet to be modal to, so it blocks the whole
    // application.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The same sheet is shown again for later exports. A lasting connection would add one handler
    // per showing, and the second confirmation would start two exports.
    QObject::connect(
        sheet, &QDialog::finished, sheet,
        [handler = std::move(handler)](int result) {
            if (handler)
                handler(result);
        },
        Qt::SingleShotConnection);
    sheet->open();
}

} // namespace

// The members hold the choices; the controls write into them through the connections below, and
// syncControls writes them back. The format list is filled before its signal is connected, so
// filling it does not touch m_index.
ZNDataExportWindowController::ZNDataExportWindowController(ZNControlledDocument* document,
                                                           ZNProjectDataExporter* exporter, UserDefaults& defaults,
                                                           QWidget* parent)
    : QDialog(parent, Qt::Sheet), m_document(document), m_exporter(exporter), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNDataExportWindowController"));
    setWindowTitle(tr("Export Project Data"));
    m_formats = new QComboBox(this);
    m_formats->addItems(exportableFormatList());
    // A format the document cannot write would fail only after its save panel.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_formats->model())) {
        // Disabled entries stay in the list, so that a row number remains the format index.
        // Without an exporter they all stay enabled.
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setEnabled(!m_exporter || m_exporter->canExportFormat(i));
    }
    m_languages = new QCheckBox(tr("Include languages"), this);
    m_media = new QCheckBox(tr("Include media files"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export…"));
    auto* form = new QFormLayout;
    form->addRow(tr("Format:"), m_formats);
    form->addRow(QString(), m_languages);
    form->addRow(QString(), m_media);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(m_formats, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_index = i;
        syncControls();
    });
    connect(m_languages, &QCheckBox::toggled, this, [this](bool on) { m_includeLanguages = on; });
    connect(m_media, &QCheckBox::toggled, this, [this](bool on) { m_includeMediaFiles = on; });
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNDataExportWindowController::confirmExportData);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNDataExportWindowController::cancelExportData);
    syncControls();
}

QStringList ZNDataExportWindowController::exportableFormatList()
{
    return ZNExportedDataImportManager::supportedFormatNames();
}

QStringList ZNDataExportWindowController::extensions()
{
    return ZNExportedDataImportManager::supportedFormats();
}

// Brings the controls in line with the members. Setting a control may emit its change signal,
// which stores the value and, for the format, comes back here; that ends because Qt emits the
// signal only when the value really changes.
void ZNDataExportWindowController::syncControls()
{
    m_formats->setCurrentIndex(m_index);
    // A format the caller has fixed cannot be changed in the sheet.
    m_formats->setEnabled(!m_formatSpecified);
    m_languages->setChecked(m_includeLanguages);
    m_media->setChecked(m_includeMediaFiles);
    // Only the JSON holds languages and media files: the text list ignores both.
    const bool included = formatUsesIncludeOptions(m_index);
    m_languages->setEnabled(included);
    m_media->setEnabled(included);
}

bool ZNDataExportWindowController::formatUsesIncludeOptions(int index)
{
    // Ties the two options to position 0, so the order of the supported formats matters here:
    // index 1 gives false.
    return index == 0;
}

void ZNDataExportWindowController::selectExportFormatByExtension(const QString& extension)
{
    // The argument is lowered before the search, so "TXT" finds an entry "txt". An unknown
    // extension falls back to index 0, and the format is locked in that case too.
    const qsizetype index = extensions().indexOf(extension.toLower());
    m_index = index < 0 ? 0 : int(index);
    m_formatSpecified = true;
    syncControls();
}

void ZNDataExportWindowController::setIndexOfSelectedExportableFormat(int index)
{
    m_index = index;
    syncControls();
}

void ZNDataExportWindowController::setIncludeLanguages(bool include)
{
    m_includeLanguages = include;
    syncControls();
}

void ZNDataExportWindowController::setIncludeMediaFiles(bool include)
{
    m_includeMediaFiles = include;
    syncControls();
}

// Runs its body for the first showing only; after that m_index already holds the latest choice,
// and reading the defaults again would override it.
void ZNDataExportWindowController::windowDidLoad()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (!m_formatSpecified && m_defaults.hasUserValue(kZNLastPrjExportFmtKey)) {
        // The format is remembered by name, not by number, so a reordered list still finds it. A
        // name that is no longer listed gives index 0.
        const qsizetype index = exportableFormatList().indexOf(m_defaults.stringForKey(kZNLastPrjExportFmtKey));
        m_index = index < 0 ? 0 : int(index);
    }
    // Comes after the restored or fixed format is known, since either may be one that this
    // document's exporter cannot write.
    if (m_exporter && !m_exporter->canExportFormat(m_index))
        m_index = 0;
    syncControls();
}

void ZNDataExportWindowController::showSheet()
{
    windowDidLoad();
    QPointer<ZNDataExportWindowController> guard(this);
    presentSheet(this, m_document, [guard](int result) {
        // 1 is what confirmExportData passes to done; cancelExportData passes 0 and nothing
        // follows.
        if (!guard || result != 1)
            return;
        const QStringList names = exportableFormatList();
        // value() gives an empty string for an index outside the list, where operator[] would
        // fail.
        qCInfo(lcMainWindow, "Export as %s", qPrintable(names.value(guard->m_index)));
        guard->startExportDocument();
    });
}

void ZNDataExportWindowController::confirmExportData()
{
    // Only a format picked in the sheet is remembered; one fixed by the caller is not the user's
    // preference. The test has to come before the lock is cleared below.
    if (!m_formatSpecified) {
        m_defaults.setString(kZNLastPrjExportFmtKey, exportableFormatList().value(m_index));
        m_defaults.sync();
    }
    // The sheet is reused, so the lock must not survive into the next showing.
    m_formatSpecified = false;
    syncControls();
    // Comes last, because done() emits finished and so runs the handler given in showSheet.
    done(1);
}

void ZNDataExportWindowController::cancelExportData()
{
    // Cancelling releases the lock as well, but leaves the format index and the options as they
    // are.
    m_formatSpecified = false;
    syncControls();
    done(0);
}

// Defers the save panel so that it does not open from within the sheet's finished handler. An
// export that needs no sheet enters the chain here.
void ZNDataExportWindowController::startExportDocument()
{
    QPointer<ZNDataExportWindowController> guard(this);
    mainQueue().after(0, [guard] {
        if (guard)
            guard->doExportDocument();
    });
}

void ZNDataExportWindowController::doExportDocument()
{
    const QStringList exts = extensions();
    // The index can be -1 when the combo box has no selection, and
    // setIndexOfSelectedExportableFormat stores its argument unchecked, so it is tested before it
    // is used to pick an extension.
    if (m_index < 0 || m_index >= exts.size()) {
        const QString text =
            QStringLiteral("Export data type error. index out of bounds (%1 >= %2)").arg(m_index).arg(exts.size());
        qCWarning(lcMainWindow, "%s", qPrintable(text));
        AlertService::instance().ask({tr("Export Failed"), text, {tr("Close")}, AlertRequest::Style::Critical},
                                     m_document ? m_document->mainWindow() : nullptr, {});
        return;
    }
    const QString extension = exts[m_index];
    const QString base = m_document && !m_document->filePath().isEmpty()
                             ? QFileInfo(m_document->filePath()).completeBaseName()
                             : QStringLiteral("Untitled");
    SavePanelRequest request;
    request.title = tr("Export Project Data");
    request.directory = m_document ? panelFolderOf(m_document->filePath()) : QString();
    // With the prefix "Export", a document file "Pilot.znproj" and the extension "json" this
    // proposes "Export_Pilot.json"; an untitled project gives "Export_Untitled.json".
    request.suggestedName = QStringLiteral("%1_%2.%3").arg(m_prefix, base, extension);
    request.nameFilters = {QStringLiteral("%1 (*.%2)").arg(exportableFormatList().value(m_index), extension)};
    QPointer<ZNDataExportWindowController> guard(this);
    FileDialogService::instance().save(request, m_document ? m_document->mainWindow() : nullptr,
                                       [guard](const QString& path) {
                                           // An empty path means the panel was cancelled; the
                                           // export ends without a message.
                                           if (!guard || path.isEmpty())
                                               return;
                                           qCInfo(lcMainWindow, "Start Export Document to %s", qPrintable(path));
                                           // Kept in a member because the task starts later and
                                           // reads it from there.
                                           guard->m_exportFileURL = path;
                                           // Lets the panel close before the task's progress sheet comes up.
                                           mainQueue().after(0.3, [guard] {
                                               if (guard)
                                                   guard->startExportDocumentTask();
                                           });
                                       });
}

void ZNDataExportWindowController::startExportDocumentTask()
{
    // The format and both options are read at this point, not when the panel was opened.
    if (m_exporter && !m_exportFileURL.isEmpty())
        m_exporter->startExport(m_index, m_exportFileURL, m_includeLanguages, m_includeMediaFiles);
}

namespace {

// The stand-in list: a tick box per language, nothing more.
class ZNPlainLanguageCheckList : public ZNLanguageCheckList {
public:
    // The list widget belongs to its Qt parent; this object only points to it.
    explicit ZNPlainLanguageCheckList(QWidget* parent) : m_list(new QListWidget(parent))
    {
        QObject::connect(m_list, &QListWidget::itemChanged, m_list, [this] {
            if (m_changed)
                m_changed();
        });
    }
    QWidget* widget() override { return m_list; }
    void setLanguages(const std::vector<ZNLanguage*>& languages, const std::vector<ZNLanguage*>& ticked) override
    {
        // Setting the check states would emit itemChanged row by row and call back with a
        // half-filled list. The caller refreshes its own state once the list is complete.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        // Row i of the widget stands for m_languages[i]; the other methods rely on this order.
        m_languages = languages;
        for (const ZNLanguage* language : languages) {
            const QString code = language->code().value_or(QString());
            // A language without a name shows its code in both places, as in "de (de)".
            auto* item =
                new QListWidgetItem(QStringLiteral("%1 (%2)").arg(language->name().value_or(code), code), m_list);
            // Rows can be ticked but not selected, as ItemIsSelectable is left out.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            const bool on = std::find(ticked.begin(), ticked.end(), language) != ticked.end();
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    std::vector<ZNLanguage*> tickedLanguages() const override
    {
        std::vector<ZNLanguage*> ticked;
        // The second bound keeps the lookup inside m_languages should the widget hold more rows.
        // The result follows the list's order, not the order of ticking.
        for (int i = 0; i < m_list->count() && std::size_t(i) < m_languages.size(); ++i) {
            if (m_list->item(i)->checkState() == Qt::Checked)
                ticked.push_back(m_languages[std::size_t(i)]);
        }
        return ticked;
    }
    void setTicked(ZNLanguage* language, bool ticked) override
    {
        // A tick set from code does not call back, so the caller has to refresh whatever depends
        // on the ticks.
        const QSignalBlocker blocker(m_list);
        for (int i = 0; i < m_list->count() && std::size_t(i) < m_languages.size(); ++i) {
            if (m_languages[std::size_t(i)] == language)
                m_list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    void setTicksDidChange(std::function<void()> changed) override { m_changed = std::move(changed); }

private:
    QListWidget* m_list;
    std::vector<ZNLanguage*> m_languages;
    std::function<void()> m_changed;
};

} // namespace

std::unique_ptr<ZNLanguageCheckList> ZNLanguageCheckList::make(QWidget* parent)
{
    // A maker registered for this part takes precedence; the plain list serves when there is none.
    if (const Maker maker = part(kZNLanguageCheckListMaker))
        return maker(parent);
    return std::make_unique<ZNPlainLanguageCheckList>(parent);
}

ZNSelectedLanaugeDataExportWindowController::ZNSelectedLanaugeDataExportWindowController(
    ZNProjectDataExporter* exporter, QWidget* parent)
    : QDialog(parent, Qt::Sheet), m_exporter(exporter)
{
    setObjectName(QStringLiteral("ZNSelectedLanaugeDataExportWindowController"));
    setWindowTitle(tr("Export Languages"));
    m_list = ZNLanguageCheckList::make(this);
    m_list->widget()->setObjectName(QStringLiteral("languageSelectionViewHolder"));
    auto* buttons = new QDialogButtonBox(this);
    m_export = buttons->addButton(tr("Export…"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Languages to export:"), this));
    layout->addWidget(m_list->widget(), 1);
    layout->addWidget(buttons);
    // Connected only after m_export exists, because the callback enables or disables that button.
    m_list->setTicksDidChange([this] { languageSelectionDidChange(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNSelectedLanaugeDataExportWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNSelectedLanaugeDataExportWindowController::cancelExport);
    // No languages are loaded yet, so this leaves the export button disabled until a document is
    // set.
    languageSelectionDidChange();
}

// Reloads even when the document is the same, so each export started by znStartProjectDataExport
// begins with the default languages ticked and picks up languages added since.
void ZNSelectedLanaugeDataExportWindowController::setZnDocument(ZNControlledDocument* document)
{
    m_document = document;
    loadLanaugeSelection();
}

void ZNSelectedLanaugeDataExportWindowController::loadLanaugeSelection()
{
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    // Without a document or a context the list is empty, which also keeps the export button
    // disabled.
    m_languages = context ? ZNLanguage::allProjectLanguagesInContext(context) : std::vector<ZNLanguage*>();
    std::vector<ZNLanguage*> defaults;
    for (ZNLanguage* language : m_languages) {
        // A language whose default flag has no value counts as not default.
        if (language->isDefault().value_or(false))
            defaults.push_back(language);
    }
    m_list->setLanguages(m_languages, defaults);
    // setLanguages is silent in the plain list, so the button is updated explicitly.
    languageSelectionDidChange();
}

QStringList ZNSelectedLanaugeDataExportWindowController::tickedLanguageCodes() const
{
    QStringList codes;
    for (const ZNLanguage* language : m_list->tickedLanguages())
        codes << language->code().value_or(QString());
    return codes;
}

void ZNSelectedLanaugeDataExportWindowController::setLanguageTicked(const QString& code, bool ticked)
{
    // Goes through the whole list without stopping, so languages that share a code are changed
    // together; an unknown code changes none.
    for (ZNLanguage* language : m_languages) {
        if (language->code().value_or(QString()) == code)
            m_list->setTicked(language, ticked);
    }
    languageSelectionDidChange();
}

void ZNSelectedLanaugeDataExportWindowController::languageSelectionDidChange()
{
    m_canExport = !tickedLanguageCodes().isEmpty();
    m_export->setEnabled(m_canExport);
}

void ZNSelectedLanaugeDataExportWindowController::startSelectedLanguageDataExport()
{
    QPointer<ZNSelectedLanaugeDataExportWindowController> guard(this);
    presentSheet(this, m_document, [guard](int result) {
        if (!guard || result != 1)
            return;
        qCInfo(lcMainWindow, "Start!");
        // The codes are copied when the sheet is confirmed and handed along the chain, so later
        // changes to the ticks do not alter this export.
        const QStringList codes = guard->tickedLanguageCodes();
        mainQueue().after(0, [guard, codes] {
            if (guard)
                guard->selecteExportFilePathFor(codes);
        });
    });
}

void ZNSelectedLanaugeDataExportWindowController::confirmExport()
{
    // Repeats the button's condition for calls that do not come from the button.
    if (m_canExport)
        done(1);
}

void ZNSelectedLanaugeDataExportWindowController::cancelExport()
{
    done(0);
}

void ZNSelectedLanaugeDataExportWindowController::selecteExportFilePathFor(const QStringList& codes)
{
    SavePanelRequest request;
    request.title = tr("Export Languages");
    request.directory = m_document ? panelFolderOf(m_document->filePath()) : QString();
    request.nameFilters = {QStringLiteral("JSON (*.json)")};
    // An untitled project gets no suggested name. Otherwise "Pilot.znproj" with "en" and "de"
    // ticked gives "Export_Pilot_en_de.json".
    if (m_document && !m_document->filePath().isEmpty()) {
        request.suggestedName = QStringLiteral("Export_%1_%2.json")
                                    .arg(QFileInfo(m_document->filePath()).completeBaseName(), codes.join(u'_'));
    }
    QPointer<ZNSelectedLanaugeDataExportWindowController> guard(this);
    FileDialogService::instance().save(request, m_document ? m_document->mainWindow() : nullptr,
                                       [guard, codes](const QString& path) {
                                           if (!guard || path.isEmpty())
                                               return;
                                           guard->m_exportFileURL = path;
                                           // Deferred so that the export does not start from
                                           // within the panel's own callback.
                                           mainQueue().after(0, [guard, codes] {
                                               if (guard)
                                                   guard->doStartExportFor(codes);
                                           });
                                       });
}

void ZNSelectedLanaugeDataExportWindowController::doStartExportFor(const QStringList& codes)
{
    if (m_exporter && !m_exportFileURL.isEmpty())
        m_exporter->startFilteredExport(m_exportFileURL, codes);
}

// Picks the sheet for the kind of export and sets it up completely before it starts. Without a
// window or an exporter nothing happens; znCanStartProjectDataExport tests for the same two.
void znStartProjectDataExport(ZNControlledDocument& document, ZNProjectDataExport kind, UserDefaults& defaults)
{
    QWidget* window = document.mainWindow();
    ZNProjectDataExporter* exporter = document.projectDataExporter();
    if (!window || !exporter)
        return;
    if (kind == ZNProjectDataExport::SelectedLanguages) {
        // A sheet made for an earlier export is used again, so that the window does not collect
        // one per command.
        auto* sheet = window->findChild<ZNSelectedLanaugeDataExportWindowController*>();
        if (!sheet)
            sheet = new ZNSelectedLanaugeDataExportWindowController(exporter, window);
        sheet->setZnDocument(&document);
        sheet->startSelectedLanguageDataExport();
        return;
    }
    auto* sheet = window->findChild<ZNDataExportWindowController*>();
    if (!sheet)
        sheet = new ZNDataExportWindowController(&document, exporter, defaults, window);
    if (kind == ZNProjectDataExport::ForOoona) {
        // Settled without asking: the tool takes JSON with every language and no media.
        // Not locked as the sheet's own choice: the sheet is not shown, so nothing would unlock it
        // for the next Project Data export.
        sheet->setIndexOfSelectedExportableFormat(
            int(std::max<qsizetype>(0, ZNDataExportWindowController::extensions().indexOf(u"json"))));
        sheet->setFilenamePrefix(QStringLiteral("Export_for_Ooona"));
        sheet->setIncludeLanguages(true);
        sheet->setIncludeMediaFiles(false);
        // Goes straight to the save panel. Since showSheet is skipped, the remembered format is
        // not loaded over the one set above.
        sheet->startExportDocument();
        return;
    }
    // Prefix and options are set again for each sheet shown, because an earlier export may have
    // left other values in it.
    sheet->setFilenamePrefix(QStringLiteral("Export"));
    sheet->setIncludeLanguages(true);
    sheet->setIncludeMediaFiles(true);
    // Must come before showSheet: the lock set here keeps the first showing from replacing the
    // format with the remembered one.
    if (kind == ZNProjectDataExport::ForConforming)
        sheet->selectExportFormatByExtension(QStringLiteral("txt"));
    sheet->showSheet();
}

bool znCanStartProjectDataExport(ZNControlledDocument& document, ZNProjectDataExport kind)
{
    ZNProjectDataExporter* exporter = document.projectDataExporter();
    if (!exporter || !document.mainWindow())
        return false;
    const char* extension = kind == ZNProjectDataExport::ForConforming ? "txt"
                            : kind == ZNProjectDataExport::ForOoona    ? "json"
                                                                       : nullptr;
    // The other kinds need no particular format, so a window and an exporter are enough.
    if (!extension)
        return true;
    const qsizetype index = ZNDataExportWindowController::extensions().indexOf(QLatin1String(extension));
    // The format must be both listed and writable by this exporter; the first test keeps -1 from
    // reaching canExportFormat.
    return index >= 0 && exporter->canExportFormat(int(index));
}

} // namespace zn
