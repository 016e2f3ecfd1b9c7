/*
 * Lets the user choose what a loop count report covers and hands those choices to the exporter.
 * The member fields hold the state and the widgets only mirror it: a user's change runs a handler
 * that writes the field, and refreshControls writes the fields back to the widgets with
 * m_refreshing set, so that the handlers ignore the signals this causes. The document has to be
 * set before setup, which reads languages, scenes and characters from it. startExport then copies
 * the state into the exporter and starts a chain that calls back with a path for each chosen
 * format.
 */
#include "Reports/LoopCountReport/ZNLoopCountReportConfigWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/ZNReportFormatChain.h"
#include "Reports/ZNReportSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNLoopCountReportConfigWindowController::ZNLoopCountReportConfigWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNLoopCountReportConfigWindowController"));
    setWindowTitle(tr("Loop Count Report"));
    buildLayout();
}

ZNLoopCountReportConfigWindowController::~ZNLoopCountReportConfigWindowController() = default;

// Creates the widgets and connects them, but leaves them without data; setup fills them through
// refreshControls. Each handler checks m_refreshing first, and a new control needs the same check.
void ZNLoopCountReportConfigWindowController::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(tr("Language:"), this));
    m_languagePopUp = new QComboBox(this);
    languageRow->addWidget(m_languagePopUp, 1);
    layout->addLayout(languageRow);
    connect(m_languagePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when nothing is selected, which is stored as kNotFound so that the rest of
        // the class has one value for "no language".
        if (!m_refreshing)
            m_selectedLanguageIndex = index < 0 ? kNotFound : index;
    });

    auto* lists = new QHBoxLayout;
    // Builds one titled list with its toggle button. The list is returned through the reference
    // parameter, and the member pointers say which methods of this class serve it, so scenes and
    // characters share the same wiring.
    const auto listBox = [&](const QString& title, QListWidget*& list,
                             void (ZNLoopCountReportConfigWindowController::*toggle)(),
                             void (ZNLoopCountReportConfigWindowController::*select)(std::size_t, bool)) {
        auto* box = new QGroupBox(title, this);
        auto* column = new QVBoxLayout(box);
        list = new QListWidget(box);
        column->addWidget(list);
        auto* button = new QPushButton(tr("Select / Deselect All"), box);
        column->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, toggle] { (this->*toggle)(); });
        // The lambda copies the list pointer, so the list has to be created before this connect.
        // The row number serves as the index into m_scenes or m_characters, which holds because
        // refreshControls adds the rows in the order of those vectors.
        connect(list, &QListWidget::itemChanged, this, [this, list, select](QListWidgetItem* item) {
            if (!m_refreshing)
                (this->*select)(std::size_t(list->row(item)), item->checkState() == Qt::Checked);
        });
        lists->addWidget(box);
    };
    listBox(tr("Scenes"), m_sceneList, &ZNLoopCountReportConfigWindowController::toggleSceneSelections,
            &ZNLoopCountReportConfigWindowController::setSceneSelected);
    listBox(tr("Characters"), m_characterList, &ZNLoopCountReportConfigWindowController::toggleCharacterSelections,
            &ZNLoopCountReportConfigWindowController::setCharacterSelected);
    layout->addLayout(lists, 1);

    auto* grid = new QGridLayout;
    int cell = 0;
    // Fills the grid row by row, three boxes wide. The counter runs on across both tables below:
    // the seven boxes of the first take cells 0 to 6, so the first report option is cell 7, in row
    // 2, column 1.
    const auto place = [&](QCheckBox* box) {
        grid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    };
    using C = ZNLoopCountReportConfigWindowController;
    // Pairs each label with the field it edits. A new option needs only a row here, as the handler
    // and refreshControls both work through the member pointer.
    const std::pair<const char*, bool C::*> own[] = {{"TXT", &C::exportTXT},
                                                     {"CSV", &C::exportCSV},
                                                     {"HTML", &C::exportHTML},
                                                     {"Title row (TXT, CSV)", &C::includeHeaderForTXTCSV},
                                                     {"Include lines", &C::includeLines},
                                                     {"Skip gaps", &C::skipGaps},
                                                     {"Use reel numbers", &C::useReel}};
    for (const auto& [label, member] : own) {
        auto* box = new QCheckBox(tr(label), this);
        // The member pointer is copied into the lambda, because the table and the loop's binding
        // are gone by the time the box is clicked.
        connect(box, &QCheckBox::toggled, this, [this, member = member](bool on) {
            if (!m_refreshing)
                setOption(member, on);
        });
        m_boxes.emplace_back(box, member);
        place(box);
        // Kept apart because refreshControls also enables or disables this box, and it uses the
        // pointer without a null check; the table has to keep this row.
        if (member == &C::includeHeaderForTXTCSV)
            m_includeHeaderBox = box;
    }
    using O = ZNLoopCountReportOptions;
    // The same scheme for the fields of the options struct. It needs its own table and box list,
    // since a pointer to a member of another class has another type.
    const std::pair<const char*, bool O::*> report[] = {
        {"Scene number before loop numbers", &O::sceneNumberFollowedByLoopNumberWhenExport},
        {"Totals per scene", &O::reportPerScene},
        {"Uncompleted", &O::includeUncompleted},
        {"Completed", &O::includeCompleted},
        {"Grand total", &O::includeGrandTotal},
        {"Actor", &O::includeCharacterActor},
        {"Gender", &O::includeCharacterGender},
        {"Talent", &O::includeCharacterTalent},
        {"Description", &O::includeCharacterDescription}};
    for (const auto& [label, member] : report) {
        auto* box = new QCheckBox(tr(label), this);
        connect(box, &QCheckBox::toggled, this, [this, member = member](bool on) {
            if (!m_refreshing)
                setReportOption(member, on);
        });
        m_reportBoxes.emplace_back(box, member);
        place(box);
    }
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* exportButton = buttons->addButton(tr("Export…"), QDialogButtonBox::AcceptRole);
    QPushButton* closeButton = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    connect(exportButton, &QPushButton::clicked, this, [this] { startExport(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeLoopCountReportConfigSheet(); });
    layout->addWidget(buttons);
}

// Puts the sheet in its starting state, dropping earlier choices. The fields are all set before
// the one refreshControls call at the end, which brings the widgets in line with them.
void ZNLoopCountReportConfigWindowController::setup()
{
    populateLanguages();
    populateScenes();
    populateCharacters();
    includeLines = false;
    exportHTML = false;
    exportCSV = true;
    exportTXT = false;
    skipGaps = true;
    useReel = true;
    includeHeaderForTXTCSV = true;
    // A fresh struct resets every report option to its own default; the two lines after it then
    // turn on the grand total and the actor.
    options = ZNLoopCountReportOptions();
    options.includeGrandTotal = true;
    options.includeCharacterActor = true;
    delimiterForCSV = QStringLiteral(",");
    // False makes the first click on a toggle button deselect, which suits lists that
    // populateScenes and populateCharacters have just filled with selected items.
    m_selectAllScenes = false;
    m_selectAllCharacters = false;
    m_forceCloseObserver = znObserveForceClose(*this, m_document.data(), [this] { closeLoopCountReportConfigSheet(); });
    refreshControls();
}

void ZNLoopCountReportConfigWindowController::populateLanguages()
{
    m_languageCodes.clear();
    m_selectedLanguageIndex = kNotFound;
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (!context)
        return;
    std::vector<ZNLanguage*> languages = context->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Code)});
    for (std::size_t i = 0; i < languages.size(); ++i) {
        m_languageCodes.push_back(languages[i]->code().value_or(QString()));
        // The first default in code order wins. With de, en and fr, where only en is the default,
        // the index becomes 1; with no default it stays kNotFound and the pop-up shows no
        // selection.
        if (m_selectedLanguageIndex == kNotFound && languages[i]->isDefault().value_or(false))
            m_selectedLanguageIndex = qsizetype(i);
    }
}

void ZNLoopCountReportConfigWindowController::populateScenes()
{
    m_scenes.clear();
    ZNProject* project = m_document ? m_document->project() : nullptr;
    double order = 0;
    // Without a project the loop runs over an empty vector and the list stays empty. The order is
    // just the position in the sorted scenes: 0, 1, 2 and so on.
    for (ZNScene* scene : project ? project->allSortedScenes() : std::vector<ZNScene*>())
        m_scenes.push_back({true, scene->scriptText(), scene->uuid().value_or(QString()), order++});
}

void ZNLoopCountReportConfigWindowController::populateCharacters()
{
    m_characters.clear();
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (!context)
        return;
    for (ZNCharacter* character : context->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)})) {
        const QString name = character->name().value_or(QString());
        // The name is both the text shown and the value exported, so two characters of the same
        // name give two rows that export the same name.
        m_characters.push_back({true, name, name, character->order().value_or(0.0)});
    }
}

// Rebuilds every widget from the fields. It deletes and recreates the list rows, so it must not
// run from a handler of a list's itemChanged signal, where the changed row is still in use.
void ZNLoopCountReportConfigWindowController::refreshControls()
{
    // Filling the widgets emits their change signals. Without this flag, adding the first language
    // would select index 0 and overwrite m_selectedLanguageIndex before it is read below.
    m_refreshing = true;
    m_languagePopUp->clear();
    for (const QString& code : m_languageCodes)
        m_languagePopUp->addItem(code);
    m_languagePopUp->setCurrentIndex(m_selectedLanguageIndex == kNotFound ? -1 : int(m_selectedLanguageIndex));
    const auto fill = [](QListWidget* list, const std::vector<ZNLoopCountReportConfigItem>& items) {
        list->clear();
        for (const ZNLoopCountReportConfigItem& item : items) {
            auto* row = new QListWidgetItem(item.name, list);
            // Leaves out the selectable flag, so a row can be ticked but not highlighted; the tick
            // is the only selection in these lists.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(item.selected ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill(m_sceneList, m_scenes);
    fill(m_characterList, m_characters);
    for (const auto& [box, member] : m_boxes)
        box->setChecked(this->*member);
    for (const auto& [box, member] : m_reportBoxes)
        box->setChecked(options.*member);
    // The title row applies to TXT and CSV alone, so the box is greyed when neither is chosen. Its
    // value is kept and applies again once one of them is.
    m_includeHeaderBox->setEnabled(shouldEnableIncludeHeaderForTXTCSVCheckBox());
    m_refreshing = false;
}

void ZNLoopCountReportConfigWindowController::setOption(bool ZNLoopCountReportConfigWindowController::*option, bool on)
{
    this->*option = on;
    // Refreshes everything because one option can affect another control: turning off CSV while
    // TXT is off also disables the title row box.
    refreshControls();
}

void ZNLoopCountReportConfigWindowController::setReportOption(bool ZNLoopCountReportOptions::*option, bool on)
{
    options.*option = on;
    refreshControls();
}

// Changes the field only and leaves the list as it is, since the usual caller is the row's own
// change signal. After a call from code, the tick follows at the next refreshControls. An index
// past the end is ignored.
void ZNLoopCountReportConfigWindowController::setSceneSelected(std::size_t index, bool selected)
{
    if (index < m_scenes.size())
        m_scenes[index].selected = selected;
}

void ZNLoopCountReportConfigWindowController::setCharacterSelected(std::size_t index, bool selected)
{
    if (index < m_characters.size())
        m_characters[index].selected = selected;
}

void ZNLoopCountReportConfigWindowController::setSelectedLanguageIndex(qsizetype index)
{
    m_selectedLanguageIndex = index;
    refreshControls();
}

void ZNLoopCountReportConfigWindowController::beginSheet()
{
    znShowReportSheet(*this, m_document.data());
}

void ZNLoopCountReportConfigWindowController::closeLoopCountReportConfigSheet()
{
    // Hiding keeps the window object with its choices and its exporter; nothing is reset until
    // setup runs again.
    hide();
}

QStringList ZNLoopCountReportConfigWindowController::exportSceneUUIDs() const
{
    QStringList uuids;
    for (const ZNLoopCountReportConfigItem& item : m_scenes)
        if (item.selected)
            uuids << item.representedObject;
    return uuids;
}

QStringList ZNLoopCountReportConfigWindowController::exportCharacterNames() const
{
    QStringList names;
    for (const ZNLoopCountReportConfigItem& item : m_characters)
        if (item.selected)
            names << item.representedObject;
    return names;
}

std::optional<QString> ZNLoopCountReportConfigWindowController::exportLanguageCode() const
{
    // Also covers kNotFound, which as the largest qsizetype is beyond the end of any list of
    // codes.
    if (m_selectedLanguageIndex < 0 || std::size_t(m_selectedLanguageIndex) >= m_languageCodes.size())
        return std::nullopt;
    return m_languageCodes[std::size_t(m_selectedLanguageIndex)];
}

void ZNLoopCountReportConfigWindowController::toggleSceneSelections()
{
    // Writes the flag's value to every item and then flips it. The flag does not look at the
    // ticks: after setup the first click deselects all, even if the user has already unticked some
    // rows by hand, and the second selects all.
    for (ZNLoopCountReportConfigItem& item : m_scenes)
        item.selected = m_selectAllScenes;
    m_selectAllScenes = !m_selectAllScenes;
    refreshControls();
}

void ZNLoopCountReportConfigWindowController::toggleCharacterSelections()
{
    for (ZNLoopCountReportConfigItem& item : m_characters)
        item.selected = m_selectAllCharacters;
    m_selectAllCharacters = !m_selectAllCharacters;
    refreshControls();
}

void ZNLoopCountReportConfigWindowController::startExport()
{
    // The order here is the order in which the chain receives the formats: txt, csv, html.
    QStringList formats;
    if (exportTXT)
        formats << QStringLiteral("txt");
    if (exportCSV)
        formats << QStringLiteral("csv");
    if (exportHTML)
        formats << QStringLiteral("html");
    if (formats.isEmpty()) {
        if (m_document)
            m_document->sheets().showAlertMessageInformativeMessage(
                tr("Export Types"), tr("There are no file formats selected. Please click the check boxes to export "
                                       "the report as a particular file type."));
        return;
    }
    // Created at the first export and reused after that, so every field below has to be written
    // again each time or it would keep the value of the previous export.
    if (!m_exporter)
        m_exporter = std::make_unique<ZNLoopCountReportExporter>(m_document.data());
    m_exporter->setWindowForSheet(this);
    m_exporter->languageCode = exportLanguageCode().value_or(QString());
    m_exporter->sceneUUIDs = exportSceneUUIDs();
    m_exporter->characterNames = exportCharacterNames();
    m_exporter->includeHeader = includeHeaderForTXTCSV;
    m_exporter->includeLine = includeLines;
    m_exporter->skipGaps = skipGaps;
    m_exporter->useReel = useReel;
    // The cast picks the exporter's options base, so this one assignment copies all report options
    // and leaves its other fields alone.
    static_cast<ZNLoopCountReportOptions&>(*m_exporter) = options;
    // Comes after all the assignments, so that the preparation sees the choices of this export.
    m_exporter->prepareReportGeneration();
    // The callback holds a QPointer instead of a bare this, because it can be called after this
    // method has returned; the pointer turns null once the window is destroyed.
    QPointer<ZNLoopCountReportConfigWindowController> self(this);
    ZNReportFormatChain::start(this, m_document.data(), QStringLiteral("Loop Count Report"), formats,
                               [self](const QString& path, const QString& format, ZNTask::Completion done) {
                                   // Each format goes to the same prepared exporter, which
                                   // receives the completion to call for it.
                                   if (self && self->m_exporter)
                                       self->m_exporter->startExportTo(path, format, std::move(done));
                               });
}

} // namespace zn
