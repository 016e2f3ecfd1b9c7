/*
 * Runs the sheet that previews a paste and collects the choices for it.
 * prepareWithScriptEditController must come first: it takes the scene, time and clipboard text
 * from the host and sets the starting choices. From then on a change of mode, language, splitting
 * or note extraction goes through a setter, which calls syncControls to bring the widgets in line
 * and buildTableData to compute the rows for the table model. m_syncing keeps those widget updates
 * from coming back as user changes. The choices reach the user defaults only in confirmPaste.
 */
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace zn {

namespace {

// The keys under which confirmPaste saves the choices. Changing one leaves the values users have
// already saved unread.
const QString kReplacePasteMode = QStringLiteral("replace_paste_mode");
const QString kSentenceSliceEnabled = QStringLiteral("sentence_slice_enabled");
const QString kExtractNoteEnabled = QStringLiteral("extract_note_enabled");
const QString kNoteEnclosureIndex = QStringLiteral("note_enclosure_index");

// Both widths are set aside before the language columns share what is left of the table.
constexpr int kCharacterColumnWidth = 128;
constexpr int kNoteColumnWidth = 200;

} // namespace

QString ZNAdvancedPasteHost::pasteboardPlainText() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

ZNNoteExtractorProvider* ZNAdvancedPasteHost::noteExtractorProvider() const
{
    return ZNNoteExtractorProvider::shared();
}

std::shared_ptr<const ZNNoteExtracting> ZNAdvancedPasteHost::lastUsedNoteExtractor() const
{
    const ZNNoteExtractorProvider* provider = noteExtractorProvider();
    return provider ? provider->lastUsedNoteExtractor() : nullptr;
}

// The preview rows as a table: character, a column per language, the note; what the paste
// writes in blue.
class ZNAdvancedPastePreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Keeps a pointer to the rows and no copy, so the vector must outlive its use here, and a
    // change to it has to be followed by another call. The reset makes the view ask again for
    // rows, columns and headers.
    void setContent(const std::vector<ZNAdvancedPastePreviewRow>* rows, QStringList headers)
    {
        beginResetModel();
        m_rows = rows;
        m_headers = std::move(headers);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent is a cell, and cells of a table have no children.
        return parent.isValid() || !m_rows ? 0 : int(m_rows->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_rows || !index.isValid() || std::size_t(index.row()) >= m_rows->size())
            return {};
        const auto& items = (*m_rows)[std::size_t(index.row())].items;
        if (std::size_t(index.column()) >= items.size())
            return {};
        const ZNAdvancedPastePreviewItem& item = items[std::size_t(index.column())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return item.string;
        // Text already in the scene takes the palette's disabled colour, so that the pasted text
        // stands out.
        if (role == Qt::ForegroundRole)
            return item.pastingItem ? QColor(Qt::blue)
                                    : QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
            return m_headers[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const std::vector<ZNAdvancedPastePreviewRow>* m_rows = nullptr;
    QStringList m_headers;
};

// Builds and connects the widgets once, with the sheet as their parent and so their owner.
// Everything that depends on a scene is left to prepareWithScriptEditController, which can run
// again for each showing.
ZNAdvancedPasteWindowController::ZNAdvancedPasteWindowController(QWidget* parent)
    : QDialog(parent), m_model(new ZNAdvancedPastePreviewModel(this)), m_table(new QTableView(this)),
      m_insertButton(new QRadioButton(tr("Insert as new lines"), this)),
      m_replaceButton(new QRadioButton(tr("Replace text only"), this)), m_languageMenu(new QComboBox(this)),
      m_splitBox(new QCheckBox(tr("Split into sentences"), this)),
      m_notesBox(new QCheckBox(tr("Extract on-screen notes"), this)), m_notesLabel(new QLabel(this)),
      m_enclosureMenu(new QComboBox(this)), m_enclosureButton(new QPushButton(tr("Enclosures…"), this))
{
    setWindowTitle(tr("Advanced Paste"));
    setWindowModality(Qt::WindowModal);
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);

    auto* mode = new QButtonGroup(this);
    mode->addButton(m_insertButton);
    mode->addButton(m_replaceButton);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(m_insertButton);
    modeRow->addWidget(m_replaceButton);
    modeRow->addStretch();
    auto* notesRow = new QHBoxLayout;
    notesRow->addWidget(m_notesBox);
    notesRow->addWidget(m_notesLabel, 1);
    notesRow->addWidget(m_enclosureMenu);
    notesRow->addWidget(m_enclosureButton);
    // The tabular import's enclosure choices, in its order: the index is shared with it.
    m_enclosureMenu->addItems(
        {QStringLiteral("[ ]"), QStringLiteral("( )"), QStringLiteral("< >"), QStringLiteral("{ }")});
    // Push buttons in a dialog are auto-default, so with the focus on it this one would take the
    // Enter key from Paste.
    m_enclosureButton->setAutoDefault(false);
    connect(m_enclosureButton, &QPushButton::clicked, this, &ZNAdvancedPasteWindowController::openNoteExtractorPopOver);

    auto* options = new QFormLayout;
    options->addRow(tr("Mode:"), modeRow);
    options->addRow(tr("Language:"), m_languageMenu);
    options->addRow(QString(), m_splitBox);
    options->addRow(QString(), notesRow);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* paste = buttons->addButton(tr("Paste"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    paste->setDefault(true);
    // The sheet closes through confirmPaste alone when pasting: the button box's accepted signal
    // is not connected, so nothing can close it with the choices unsaved.
    connect(paste, &QPushButton::clicked, this, &ZNAdvancedPasteWindowController::confirmPaste);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNAdvancedPasteWindowController::cancelPaste);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(options);
    layout->addWidget(buttons);
    resize(760, 480);

    // The two radio buttons exclude each other, so this one's signal reports a switch in either
    // direction.
    connect(m_replaceButton, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_syncing)
            setReplacingMode(on);
    });
    // Refilling the menu in syncControls emits index changes, starting with -1 when it is cleared.
    // Without the check they would overwrite the selected language.
    connect(m_languageMenu, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_syncing)
            setSelectedLanguageIndex(index);
    });
    connect(m_splitBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            setShouldSplitSentences(on);
    });
    connect(m_notesBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            setShouldExtractOnScreenNotes(on);
    });
    // The index is only kept for confirmPaste to save. The preview takes its enclosures from
    // m_noteExtractor, so no rebuild is needed.
    connect(m_enclosureMenu, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_syncing)
            m_selectedEnclosureIndex = index;
    });
}

ZNAdvancedPasteWindowController::~ZNAdvancedPasteWindowController() = default;

void ZNAdvancedPasteWindowController::prepareWithScriptEditController(ZNAdvancedPasteHost* host)
{
    const UserDefaults& defaults = UserDefaults::standard();
    m_shouldSplitSentences = defaults.boolForKey(kSentenceSliceEnabled);
    m_shouldExtractNotes = defaults.boolForKey(kExtractNoteEnabled);
    m_selectedEnclosureIndex = defaults.integerForKey(kNoteEnclosureIndex);
    m_replacingMode = defaults.boolForKey(kReplacePasteMode);

    // The host is not owned. Its pointer stays in m_host and in the suggestion function below, so
    // it must live as long as the sheet is used with it.
    m_host = host;
    m_scene = host ? host->currentScene() : nullptr;
    m_preview.pastingTime = host ? host->currentTime() : 0.0;
    const ZNProject* project = m_scene ? m_scene->project() : nullptr;
    m_preview.defaultCharacterName = ZNAdvancedPastePreview::defaultCharacterNameFor(project);
    m_preview.visibleLines = ZNAdvancedPastePreview::visibleLinesOf(m_scene);
    // Needs the visible lines and the pasting time set just above. The row counts visible lines
    // only, not those the character filter hides.
    m_pastingRow = ZNAdvancedPastePreview::pastingRowFor(m_preview.visibleLines, m_preview.pastingTime);

    m_pastedText = host ? host->pasteboardPlainText() : QString();
    m_pastingLineData = ZNStringPasteHelper::pastingLineDataFromString(m_pastedText);
    m_splitLineData = ZNAdvancedPastePreview::sentenceSplittedLineData(m_pastingLineData);
    // Differing row counts show that splitting has an effect: 3 rows that become 5 enable the box,
    // and it starts checked. With equal counts it is disabled and unchecked.
    m_splitSentencesEnabled = m_pastingLineData.size() != m_splitLineData.size();
    m_shouldSplitSentences = m_splitSentencesEnabled;

    m_preview.languages = m_scene && m_scene->context() ? ZNLanguage::allProjectLanguagesInContext(m_scene->context())
                                                        : std::vector<ZNLanguage*>();
    // The first language marked as default is selected, or the first in the list when none is
    // marked.
    m_preview.selectedLanguageIndex = 0;
    for (std::size_t i = 0; i < m_preview.languages.size(); ++i) {
        if (m_preview.languages[i]->isDefault().value_or(false)) {
            m_preview.selectedLanguageIndex = int(i);
            break;
        }
    }
    if (m_host && m_host->shouldAutomaticAlignNewLineWithAudioBlock()) {
        ZNAdvancedPasteHost* aligned = m_host;
        m_preview.suggestedStartTimeAndDuration = [aligned](double t) {
            return aligned->suggestedStartTimeAndDuration(t);
        };
    } else {
        // The sheet is reused, so a function left from an earlier showing has to be cleared, or
        // new lines would still be aligned with audio blocks.
        m_preview.suggestedStartTimeAndDuration = nullptr;
    }
    // A group chosen in an earlier showing is kept; the host is asked only when there is none.
    if (!m_noteExtractor && m_host)
        m_noteExtractor = m_host->lastUsedNoteExtractor();
    syncControls();
    configTableColumns();
    buildTableData();
}

ZNLanguage* ZNAdvancedPasteWindowController::selectedLanguage() const
{
    // An index outside the list, such as the -1 of an empty menu, gives null, so callers must
    // check the result.
    const int index = m_preview.selectedLanguageIndex;
    return index >= 0 && std::size_t(index) < m_preview.languages.size() ? m_preview.languages[std::size_t(index)]
                                                                         : nullptr;
}

void ZNAdvancedPasteWindowController::setSelectedLanguageIndex(int index)
{
    m_preview.selectedLanguageIndex = index;
    syncControls();
    buildTableData();
}

void ZNAdvancedPasteWindowController::setShouldSplitSentences(bool split)
{
    m_shouldSplitSentences = split;
    syncControls();
    buildTableData();
}

void ZNAdvancedPasteWindowController::setShouldExtractOnScreenNotes(bool extract)
{
    m_shouldExtractNotes = extract;
    syncControls();
    buildTableData();
}

void ZNAdvancedPasteWindowController::updateNoteStringDetectorGroup(std::shared_ptr<const ZNNoteExtracting> group)
{
    // This may free the old group while m_preview.notes still points to it. buildTableData renews
    // that pointer before the preview reads it, so the call below must stay.
    m_noteExtractor = std::move(group);
    syncControls();
    buildTableData();
}

QString ZNAdvancedPasteWindowController::extractNoteOptions() const
{
    return m_noteExtractor ? m_noteExtractor->description() : QString();
}

void ZNAdvancedPasteWindowController::openNoteExtractorPopOver()
{
    ZNNoteExtractorProvider* provider = m_host ? m_host->noteExtractorProvider() : nullptr;
    if (!provider)
        return;
    // The editor may deliver its choice after the sheet is gone. The QPointer is null by then and
    // the choice is dropped.
    QPointer<ZNAdvancedPasteWindowController> sheet(this);
    provider->openNoteExtractorEditor(m_enclosureButton, pasteLineDataString(),
                                      [sheet](std::shared_ptr<const ZNNoteExtracting> group) {
                                          if (sheet)
                                              sheet->updateNoteStringDetectorGroup(std::move(group));
                                      });
}

QString ZNAdvancedPasteWindowController::pasteLineDataString() const
{
    QStringList rows;
    rows.reserve(m_pastingLineData.size());
    // The unsplit rows are used, whatever the split box says. A character and a dialogue give one
    // TAB, a dialogue alone gives none.
    for (const QStringList& row : m_pastingLineData)
        rows << row.join(u'\t');
    return rows.join(u'\n');
}

void ZNAdvancedPasteWindowController::setReplacingMode(bool replace)
{
    // Choosing the mode already in force costs no rebuild of the preview.
    if (replace == m_replacingMode)
        return;
    m_replacingMode = replace;
    syncControls();
    buildTableData();
}

void ZNAdvancedPasteWindowController::confirmPaste()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(kReplacePasteMode, m_replacingMode);
    defaults.setBool(kSentenceSliceEnabled, m_shouldSplitSentences);
    defaults.setBool(kExtractNoteEnabled, m_shouldExtractNotes);
    defaults.setInteger(kNoteEnclosureIndex, m_selectedEnclosureIndex);
    // Closing comes last, so that whoever reacts to the dialog's finished signal already finds the
    // choices saved.
    done(1);
}

void ZNAdvancedPasteWindowController::cancelPaste()
{
    // Nothing is saved, and the next preparation sets the choices afresh. Escape ends the same
    // way, as QDialog rejects with code 0.
    done(0);
}

void ZNAdvancedPasteWindowController::buildTableData()
{
    // Notes may be switched on while no group is known yet, so the host is asked again here.
    if (m_shouldExtractNotes && !m_noteExtractor && m_host)
        m_noteExtractor = m_host->lastUsedNoteExtractor();
    m_preview.data = m_shouldSplitSentences ? m_splitLineData : m_pastingLineData;
    m_preview.replacingMode = m_replacingMode;
    // A plain pointer into what m_noteExtractor owns. It is null when extraction is off or no
    // group was found, and the dialogue then keeps its notes.
    m_preview.notes = m_shouldExtractNotes ? m_noteExtractor.get() : nullptr;
    m_lines = m_preview.buildTableData();
    // The headers must follow the order of a row's cells, as the model takes its column count from
    // them. Two languages give four columns, with the comments in column 3.
    QStringList headers{tr("Character")};
    for (const ZNLanguage* language : m_preview.languages)
        headers << language->name().value_or(language->code().value_or(QString()));
    headers << tr("Comments");
    // The rows live in a member because the model goes on reading them after this method returns.
    m_model->setContent(&m_lines, headers);
}

void ZNAdvancedPasteWindowController::configTableColumns()
{
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(40);
    const int languages = int(m_preview.languages.size());
    // Gives the model its columns first: the header can only size sections that exist, and those
    // from 0 to languages + 1 are addressed below.
    buildTableData();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, kCharacterColumnWidth);
    for (int i = 1; i <= languages; ++i)
        header->setSectionResizeMode(i, QHeaderView::Interactive);
    sizeLanguageColumns();
    header->setSectionResizeMode(languages + 1, QHeaderView::Interactive);
    header->resizeSection(languages + 1, kNoteColumnWidth);
    // Waits for the next turn of the event loop, so that the scroll comes after the current call
    // has finished setting up the table.
    QTimer::singleShot(0, this, &ZNAdvancedPasteWindowController::scrollToShowPastingRows);
}

void ZNAdvancedPasteWindowController::sizeLanguageColumns()
{
    const int languages = int(m_preview.languages.size());
    // The comments column stays in view too: the notes taken out show there.
    const int width =
        languages > 0 ? (m_table->viewport()->width() - kCharacterColumnWidth - kNoteColumnWidth) / languages : 0;
    // With a viewport of 728 and two languages, each gets (728 - 128 - 200) / 2 = 200. A viewport
    // too narrow gives zero or less, and the columns keep the widths they have.
    for (int i = 1; i <= languages && width > 0; ++i)
        m_table->horizontalHeader()->resizeSection(i, width);
}

void ZNAdvancedPasteWindowController::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, as when a minimised window returns.
    // They are passed over below, so that widths the user has dragged stay.
    QDialog::showEvent(event);
    // The table has its real width only once shown: the languages share it then.
    if (!event->spontaneous())
        sizeLanguageColumns();
}

void ZNAdvancedPasteWindowController::scrollToShowPastingRows()
{
    // Aims one row past the pasting row but never past the last: of 10 rows, pasting row 4 gives 5
    // and pasting row 9 gives 9. The inner max keeps an empty table from turning -1 into a huge
    // unsigned number.
    const int row = int(std::min<quint64>(m_pastingRow + 1, quint64(std::max(0, m_model->rowCount() - 1))));
    if (m_model->rowCount() > 0)
        m_table->scrollTo(m_model->index(row, 0));
}

void ZNAdvancedPasteWindowController::syncControls()
{
    // Setting the widgets emits the same signals as the user does. While this is true the handlers
    // ignore them, which prevents a setter from calling back into this method.
    m_syncing = true;
    m_insertButton->setChecked(!m_replacingMode);
    // Both calls are needed: Qt does not let the checked button of an exclusive group be
    // unchecked, so the switch happens when the other one is checked.
    m_replaceButton->setChecked(m_replacingMode);
    // Filled anew each time, since another preparation can bring other languages. The selection is
    // set after the items, because an index without an item cannot be selected.
    m_languageMenu->clear();
    for (const ZNLanguage* language : m_preview.languages)
        m_languageMenu->addItem(language->name().value_or(language->code().value_or(QString())));
    m_languageMenu->setCurrentIndex(m_preview.selectedLanguageIndex);
    m_splitBox->setEnabled(m_splitSentencesEnabled);
    m_splitBox->setChecked(m_shouldSplitSentences);
    m_notesBox->setChecked(m_shouldExtractNotes);
    m_enclosureMenu->setCurrentIndex(int(m_selectedEnclosureIndex));
    m_notesLabel->setText(extractNoteOptions());
    // The enclosure editor belongs to the provider, so without one the button would have nothing
    // to open.
    m_enclosureButton->setEnabled(m_host && m_host->noteExtractorProvider());
    // Has to be reached whenever the flag was set, or later changes by the user would be ignored.
    m_syncing = false;
}

} // namespace zn
