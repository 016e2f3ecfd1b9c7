/*
 * Runs the table and the options of the import sheet: column layout, the choice of a column's type
 * from its header, row ticks, cell edits, and the language and note pickers. m_detectedColumns is
 * the state they share: titles, validation and the gathering of script text read it, and the
 * header popover is given a pointer into it. Ticks, edits and a change of rate lead to the
 * framerate check, which settles whether the import may start. The pop-up controllers are made on
 * first use and kept.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"

#include "GenericImport/Sheet/ZNCSVScriptImportTypeSelectPopoverViewController.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowControllerPrivate.h"
#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"
#include "ScriptEditor/Pickers/ZNSingleLanguageSelectionViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace zn {

using namespace csvimportsheet;

namespace {

constexpr int kIncludeColumnWidth = 20;

} // namespace

// --- table

void ZNCSVScriptImportWindowController::readjustTableColumns(std::uint64_t count)
{
    // An empty table still counts as one column. The reload comes before configureColumns, which
    // sizes the sections by the model's column count.
    m_numberOfColumns = std::max<std::uint64_t>(count, 1);
    m_model->reload();
    configureColumns();
}

void ZNCSVScriptImportWindowController::configureColumns()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    m_header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_header->resizeSection(0, kIncludeColumnWidth);
    // The include column keeps its 20 pixels and the others share the rest: a viewport 820 wide
    // with 5 columns gives (820 - 20) / 4 = 200 each. With the include column alone there is
    // nothing to divide by.
    const int width = columns > 1 ? (m_table->viewport()->width() - kIncludeColumnWidth) / (columns - 1) : 0;
    for (int i = 1; i < columns; ++i) {
        m_header->setSectionResizeMode(i, QHeaderView::Interactive);
        // 40 pixels is the floor, so many columns run past the viewport: 620 wide with 31 columns
        // would leave only 20 each.
        m_header->resizeSection(i, std::max(width, 40));
    }
    m_header->setStretchLastSection(false);
    // A new language or column type changes titles without changing the column count, so the
    // header is told to fetch them again.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

QString ZNCSVScriptImportWindowController::titleOfColumn(int column) const
{
    if (column >= 0 && size_t(column) < m_detectedColumns.size())
        return ZNCSVScriptImportTypeSelectPopoverViewController::headerTitle(
            m_detectedColumns[size_t(column)], selectedLanguageCode().value_or(QString()));
    if (column == 0)
        return ZNScriptImportDataColumnType::titleOfType(std::uint64_t(K::Include));
    return ZNScriptImportDataColumnType::titleOfType(0);
}

bool ZNCSVScriptImportWindowController::tableColumnHeaderDidSelect(int index, QPoint)
{
    // The include column keeps its type, and a section with no detected column behind it has none
    // to change.
    if (index < 1 || size_t(index) >= m_detectedColumns.size())
        return true;
    if (!m_popover) {
        m_popover = new ZNCSVScriptImportTypeSelectPopoverViewController(this);
        m_popover->didConfirm = [this](const QString&) {
            m_model->reload();
            configureColumns();
            updateOptionControls(); // a column may have become or stopped being "Timecode Out"
        };
    }
    m_popover->defaultLanguageCode = selectedLanguageCode().value_or(QString());
    // This points into the vector itself, so it holds only until m_detectedColumns is reallocated;
    // each opening sets it anew.
    m_popover->column = &m_detectedColumns[size_t(index)];
    m_popover->prepare();
    const int x = m_header->sectionViewportPosition(index);
    m_popover->move(m_header->mapToGlobal(QPoint(x + 1, m_header->height())));
    m_popover->show();
    return true;
}

void ZNCSVScriptImportWindowController::changeShouldImport(int row, bool on)
{
    if (row < 0 || size_t(row) >= m_rowData.size())
        return;
    m_rowData[size_t(row)]->shouldImport = on;
    // Unticking a row is one way to clear a frame the rate can't hold, so the verdict is taken
    // again.
    checkFramerateValidity();
}

void ZNCSVScriptImportWindowController::rowDataDidEndEdit(int row, int column, const QString& text)
{
    if (row < 0 || size_t(row) >= m_rowData.size() || column < 1)
        return;
    ZNScriptImportDataRow& rowData = *m_rowData[size_t(row)];
    // An edit past a short row's last cell extends the row.
    while (rowData.rowDataValues.size() < column - 1)
        rowData.rowDataValues.append(QString());
    // The padding stops at column - 1 values: an edit in column 5 of a row with 2 values first
    // adds 2 empty ones, making 4.
    rowData.setValueAtColumn(column, text);
    const bool drop =
        m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size() && m_allFps[m_selectedFpsIndex].dropFrames();
    // Only the edited row is validated again. Without a chosen rate above 1 fps, frameLimit gives
    // the largest double, so no frame counts as too high.
    rowData.validateRowDataAndStoreValuesWithColumnTypes(m_detectedColumns, frameLimit(m_allFps, m_selectedFpsIndex),
                                                         drop);
    const QModelIndex index = m_model->index(row, column);
    emit m_model->dataChanged(index, index);
    // A corrected frame may be all that held the import back.
    weighFramerate();
}

std::vector<qsizetype> ZNCSVScriptImportWindowController::columnIndexesOfType(ZNImportColumnType type) const
{
    // Indexes follow the table's sections and ascend. Several columns may share a type; an empty
    // result means that none has it.
    std::vector<qsizetype> indexes;
    for (size_t i = 0; i < m_detectedColumns.size(); ++i)
        if (m_detectedColumns[i].kind() == type)
            indexes.push_back(qsizetype(i));
    return indexes;
}

// --- options

void ZNCSVScriptImportWindowController::setSelectedFpsIndex(int index)
{
    m_selectedFpsIndex = index;
    checkFramerateValidity();
    // With an index outside m_allFps the check returns before it updates the controls, so they are
    // updated here as well.
    updateOptionControls();
}

void ZNCSVScriptImportWindowController::setAsFeetAndFrames(bool on)
{
    m_asFeetAndFrames = on;
    m_feetAndFrames->setChecked(on);
}

void ZNCSVScriptImportWindowController::changeLanguage()
{
    if (!m_languagePicker) {
        m_languagePicker = new ZNSingleLanguageSelectionViewController(this);
        m_languagePicker->setWindowFlags(Qt::Popup);
        m_languagePicker->setNewLanguageButtonHidden(true);
        // The block stays with the picker, so it holds a guarded pointer and does nothing once the
        // sheet is gone.
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        m_languagePicker->setCompletionBlock(
            [guard](bool confirmed, const std::optional<ZNLanguageTemplate>& language, bool) {
                if (!guard)
                    return;
                if (confirmed) {
                    // The language is set before configureColumns, which has the header fetch
                    // titles that depend on it.
                    guard->setSelectedLanguageTemplate(language);
                    guard->changeDetectorDefaultLanguage();
                    guard->configureColumns();
                }
                guard->m_languagePicker->close();
            });
        m_languagePicker->resize(320, 400);
    }
    m_languagePicker->move(m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height())));
    m_languagePicker->show();
}

void ZNCSVScriptImportWindowController::updateNoteStringDetectorGroup(const ZNNoteStringDetectorGroup& group)
{
    noteExtractorGroup = group;
    // The pairs the import takes notes out by, which Edit… changes; the pop-up beside them is
    // only a remembered choice.
    m_noteString->setText(tr("Pairs in use: %1").arg(group.description()));
}

void ZNCSVScriptImportWindowController::openNoteExtractConfigPopover()
{
    if (!m_noteEditor) {
        m_noteEditor = new ZNNoteStringDetectorConfigViewController(m_defaults, this);
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        m_noteEditor->setTarget([guard](const ZNNoteStringDetectorGroup& group) {
            if (guard)
                guard->updateNoteStringDetectorGroup(group);
        });
    }
    // Collected at each opening, as edits, ticks and column types may have changed since the last
    // one.
    m_noteEditor->setPreviewString(collectedScriptDialogueColumnString());
    m_noteEditor->showAt(m_enclosureEditButton);
}

QString ZNCSVScriptImportWindowController::collectedScriptDialogueColumnString() const
{
    // Each filtered row gives one entry. A null text is left out, while an empty one that isn't
    // null keeps its blank line; without a Script column the result is empty.
    const std::vector<qsizetype> scripts = columnIndexesOfType(K::Script);
    QStringList lines;
    for (const ZNScriptImportDataRowPtr& row : filteredRowData()) {
        if (scripts.empty())
            break;
        const QString text = row->combinedRowDataValuesAtColumnIndex(scripts);
        if (!text.isNull())
            lines.append(text);
    }
    return lines.join(u'\n');
}

} // namespace zn
