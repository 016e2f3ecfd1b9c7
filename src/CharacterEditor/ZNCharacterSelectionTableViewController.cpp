/*
 * Builds the character list and keeps the ticks in the model, the table's row selection and the
 * delegate in step. In tick-box mode the ticks decide which characters are chosen. In
 * row-selection mode the table's selection decides: syncSelections copies it to the ticks, and
 * selectIfRequired copies ticks to the table. m_syncing is set while code changes the selection,
 * so the change is not taken for the user's. Sorting and searching reset the model, so both save
 * the selected characters first and pass them to reselect. Characters are held as plain pointers
 * and must stay alive while listed.
 */
#include "CharacterEditor/ZNCharacterSelectionTableViewController.h"

#include "CharacterEditor/ZNCharacterNameTransformer.h"
#include "Models/ZNCharacter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace zn {

namespace {

// The QtInfoMsg threshold keeps the debug line in syncSelections silent unless logging rules turn
// it on.
Q_LOGGING_CATEGORY(lcCharacterList, "zn.scripteditor", QtInfoMsg)

bool contains(const std::vector<ZNCharacter*>& characters, const ManagedObject* character)
{
    return std::find(characters.begin(), characters.end(), character) != characters.end();
}

std::vector<ManagedObject*> asItems(const std::vector<ZNCharacter*>& characters)
{
    return {characters.begin(), characters.end()};
}

// The cast is unchecked: it relies on the model being filled with ZNCharacter items, as
// setCharacters and setCharactersWithSelectionList do.
ZNCharacter* characterOf(const ZNCheckListRow& row)
{
    return static_cast<ZNCharacter*>(row.item);
}

QString characterTitle(const ManagedObject* item)
{
    const auto* character = static_cast<const ZNCharacter*>(item);
    return character ? ZNCharacterNameTransformer::transformedValue(character->name().value_or(QString())) : QString();
}

} // namespace

ZNCharacterSelectionTableViewController::ZNCharacterSelectionTableViewController(QWidget* parent)
    : QWidget(parent), m_model(new ZNCheckListModel(characterTitle, tr("Character"), this)),
      m_table(new QTableView(this)), m_search(new QLineEdit(this)), m_menu(new QMenu(this))
{
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(ZNCheckListModel::TickColumn, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 means no sort arrow. The header's signal is connected further down, so this call
    // does not reach the sort handler.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_search);
    layout->addWidget(m_table);

    m_menu->addAction(tr("Select All"), this, &ZNCharacterSelectionTableViewController::selectAll);
    m_menu->addAction(tr("Select None"), this, &ZNCharacterSelectionTableViewController::selectNone);
    m_menu->addAction(tr("Reverse Selection"), this, &ZNCharacterSelectionTableViewController::reverseSelection);
    m_menu->addSeparator();
    m_selectHighlighted =
        m_menu->addAction(tr("Select Highlighted"), this, &ZNCharacterSelectionTableViewController::selectHighlighted);
    m_selectOnlyHighlighted = m_menu->addAction(tr("Select Only Highlighted"), this,
                                                &ZNCharacterSelectionTableViewController::selectOnlyHighlighted);
    m_menu->addSeparator();
    m_menu->addAction(tr("Select All Including Hidden"), this,
                      &ZNCharacterSelectionTableViewController::selectAllIncludingHidden);
    m_menu->addAction(tr("Select None Including Hidden"), this,
                      &ZNCharacterSelectionTableViewController::selectNoneIncludingHidden);
    m_menu->addAction(tr("Reverse Selection Including Hidden"), this,
                      &ZNCharacterSelectionTableViewController::reverseSelectionIncludingHidden);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (m_selectByRowSelection)
            return;
        // An empty spot gives an invalid index whose row is -1, which popupMenuForClickedRow takes
        // as no row.
        QMenu* menu = popupMenuForClickedRow(m_table->indexAt(position).row());
        menu->exec(m_table->viewport()->mapToGlobal(position));
        // exec blocks until the menu closes, so the chosen action still sees the clicked row.
        // Clearing it afterwards keeps later calls from counting that row as highlighted.
        m_clickedRow = -1;
    });

    connect(m_model, &ZNCheckListModel::tickChanged, this,
            &ZNCharacterSelectionTableViewController::selectionDidChange);
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &ZNCharacterSelectionTableViewController::tableViewSortDescriptorsDidChange);
    // Runs for changes the user makes in row-selection mode. Without the m_syncing test,
    // selections set by selectIfRequired or reselect would be written back to the ticks.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_selectByRowSelection && !m_syncing)
            syncSelections();
    });
    connect(m_search, &QLineEdit::textChanged, this, &ZNCharacterSelectionTableViewController::setSearchString);
    // The flag is already false; the call brings the tick column and the menu policy in line with
    // it.
    setSelectByTableRowSelection(false);
}

void ZNCharacterSelectionTableViewController::setCharacters(const std::vector<ZNCharacter*>& characters,
                                                            const std::vector<ZNCharacter*>& selected)
{
    std::vector<ZNCheckListRow> rows;
    rows.reserve(characters.size());
    for (ZNCharacter* character : characters)
        rows.push_back({character, contains(selected, character)});
    fill(characters, std::move(rows));
}

void ZNCharacterSelectionTableViewController::setCharactersWithSelectionList(
    const std::vector<ZNCharacter*>& characters, const std::vector<bool>& selection)
{
    std::vector<ZNCheckListRow> rows;
    rows.reserve(characters.size());
    // The bounds test allows a short flag list: three characters with the single flag true give
    // one ticked row and two unticked ones.
    for (std::size_t i = 0; i < characters.size(); ++i)
        rows.push_back({characters[i], i < selection.size() && selection[i]});
    fill(characters, std::move(rows));
}

// Both setters end here. The given order is stored apart from the model's rows, because sorting
// rearranges those and a descending click has to restore it.
void ZNCharacterSelectionTableViewController::fill(const std::vector<ZNCharacter*>& characters,
                                                   std::vector<ZNCheckListRow> rows)
{
    setSelectByTableRowSelection(m_selectByRowSelection);
    m_charactersInOriginalOrder = characters;
    m_syncing = true;
    m_model->setRows(std::move(rows));
    m_syncing = false;
    // Removes the arrow left from an earlier sort, as the new rows are in the owner's order. The
    // handler ignores the resulting signal because its column is -1.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    selectionDidChange();
    // Waits for the event loop before turning ticks into selected table rows; in tick-box mode
    // selectIfRequired then does nothing.
    QTimer::singleShot(0, this, &ZNCharacterSelectionTableViewController::selectIfRequired);
}

std::vector<ZNCharacter*> ZNCharacterSelectionTableViewController::selectedCharacters() const
{
    // In this mode the table is asked directly, because the ticks may lag behind it until
    // syncSelections has run.
    if (m_selectByRowSelection)
        return selectedRowCharacters();
    std::vector<ZNCharacter*> characters;
    for (ManagedObject* item : m_model->tickedItems())
        characters.push_back(static_cast<ZNCharacter*>(item));
    return characters;
}

// Switches the flag, the tick column and the context menu together. It copies nothing between
// ticks and table selection and does not call the delegate.
void ZNCharacterSelectionTableViewController::setSelectByTableRowSelection(bool on)
{
    m_selectByRowSelection = on;
    m_table->setColumnHidden(ZNCheckListModel::TickColumn, on);
    m_table->setContextMenuPolicy(on ? Qt::NoContextMenu : Qt::CustomContextMenu);
}

// The second argument of applyTicks is arrangedOnly: true here keeps the change to the rows the
// search shows, while the IncludingHidden variants pass false.
void ZNCharacterSelectionTableViewController::selectAll()
{
    applyTicks(ZNCheckListModel::tickAll, true);
}

void ZNCharacterSelectionTableViewController::selectNone()
{
    applyTicks(ZNCheckListModel::tickNone, true);
}

void ZNCharacterSelectionTableViewController::reverseSelection()
{
    applyTicks(ZNCheckListModel::tickReversed, true);
}

void ZNCharacterSelectionTableViewController::selectAllIncludingHidden()
{
    applyTicks(ZNCheckListModel::tickAll, false);
}

void ZNCharacterSelectionTableViewController::selectNoneIncludingHidden()
{
    applyTicks(ZNCheckListModel::tickNone, false);
}

void ZNCharacterSelectionTableViewController::reverseSelectionIncludingHidden()
{
    applyTicks(ZNCheckListModel::tickReversed, false);
}

void ZNCharacterSelectionTableViewController::selectHighlighted()
{
    applyTicks(ZNCheckListModel::tickAlso(asItems(highlightedCharacters())), false);
}

// Passes false so that the rule also reaches rows the search hides; a tick there would otherwise
// survive next to the highlighted ones.
void ZNCharacterSelectionTableViewController::selectOnlyHighlighted()
{
    applyTicks(ZNCheckListModel::tickOnly(asItems(highlightedCharacters())), false);
}

// Works on shown rows only, as deselectCharacters does: a character hidden by the search keeps its
// tick as it was.
void ZNCharacterSelectionTableViewController::selectCharacters(const std::vector<ZNCharacter*>& characters)
{
    applyTicks(ZNCheckListModel::tickAlso(asItems(characters)), true);
}

void ZNCharacterSelectionTableViewController::deselectCharacters(const std::vector<ZNCharacter*>& characters)
{
    applyTicks(ZNCheckListModel::untick(asItems(characters)), true);
}

// m_clickedRow is -1 except while the context menu is in use, so at other times the selected rows
// alone count.
std::vector<int> ZNCharacterSelectionTableViewController::highlightedCharactersIndexes() const
{
    return highlightedCheckListRows(m_table->selectionModel(), m_clickedRow, m_model->rowCount());
}

// With the owner's order C, A, B, an ascending sort by name shows A, B, C and the next click,
// descending, brings back C, A, B. Ticks made in between stay, since whole rows are moved rather
// than rebuilt from the characters.
void ZNCharacterSelectionTableViewController::tableViewSortDescriptorsDidChange(int column, Qt::SortOrder order)
{
    // Clearing the indicator reports column -1, which asks for no sorting.
    if (column < 0)
        return;
    // Taken before the model changes, and as characters rather than row numbers, because the
    // numbers mean other rows afterwards.
    const std::vector<ZNCharacter*> rowSelection = selectedRowCharacters();
    if (order == Qt::AscendingOrder) {
        m_model->sortByColumn(column);
    } else if (m_charactersInOriginalOrder.size() != m_model->rows().size()) {
        qCWarning(lcCharacterList, "Original order doesn't exist?");
    } else {
        std::unordered_map<const ManagedObject*, ZNCheckListRow> byCharacter;
        // emplace keeps the first row for a character listed twice, so both of its places get that
        // row's tick on restoring.
        for (const ZNCheckListRow& row : m_model->rows())
            byCharacter.emplace(row.item, row);
        std::vector<ZNCheckListRow> rows;
        for (const ZNCharacter* character : m_charactersInOriginalOrder) {
            const auto it = byCharacter.find(character);
            if (it == byCharacter.end()) {
                qCWarning(lcCharacterList, "No Character with %s ????",
                          qPrintable(character ? character->name().value_or(QString()) : QString()));
                // A character without a row is left out of the restored list, and the others keep
                // their order.
                continue;
            }
            rows.push_back(it->second);
        }
        m_model->setRows(std::move(rows));
        // Clearing the indicator makes the next click on the header sort ascending again.
        const QSignalBlocker blocker(m_table->horizontalHeader());
        m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    reselect(rowSelection);
}

std::vector<ZNCharacter*> ZNCharacterSelectionTableViewController::highlightedCharacters() const
{
    std::vector<ZNCharacter*> characters;
    for (int row : highlightedCharactersIndexes())
        characters.push_back(characterOf(m_model->arrangedRow(row)));
    return characters;
}

// Stores the row first, because highlightedCharactersIndexes reads it to decide whether the two
// highlight actions are enabled. The row stays set on return, so whoever opens the menu has to
// reset m_clickedRow, as the context menu handler does.
QMenu* ZNCharacterSelectionTableViewController::popupMenuForClickedRow(int row)
{
    m_clickedRow = row;
    const bool any = !highlightedCharactersIndexes().empty();
    m_selectHighlighted->setEnabled(any);
    m_selectOnlyHighlighted->setEnabled(any);
    return m_menu;
}

void ZNCharacterSelectionTableViewController::setSearchString(const QString& search)
{
    // Text that differs from the field is put there first, and the textChanged signal calls this
    // method again with equal text. That second pass does the filtering, so field and filter
    // cannot drift apart.
    if (m_search->text() != search) {
        m_search->setText(search); // comes back here through textChanged
        return;
    }
    const std::vector<ZNCharacter*> rowSelection = selectedRowCharacters();
    m_model->setSearchString(search);
    reselect(rowSelection);
    // reselect mutes the selection handler, so ticks and delegate are brought up to date
    // separately. With A and B selected and a search that leaves only A, the later sync leaves A
    // as the one ticked character.
    if (m_selectByRowSelection)
        QTimer::singleShot(0, this, &ZNCharacterSelectionTableViewController::syncSelections);
}

void ZNCharacterSelectionTableViewController::selectionDidChange()
{
    if (m_delegate)
        m_delegate->characterSelectionTableViewControllerSelectionDidChange(this);
}

// Makes the table's selection match the ticks of the shown rows. With nothing ticked the selection
// built here is empty, and ClearAndSelect then clears the table.
void ZNCharacterSelectionTableViewController::selectIfRequired()
{
    if (!m_selectByRowSelection)
        return;
    m_syncing = true;
    QItemSelection selection;
    int lowest = -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->arrangedRow(row).selected)
            continue;
        // Covers all columns, the hidden tick column included, so the whole row counts as
        // selected.
        selection.select(m_model->index(row, 0), m_model->index(row, ZNCheckListModel::ColumnCount - 1));
        if (lowest < 0)
            lowest = row;
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
    // The scroll range follows a refill only at the view's next layout, which may not have run.
    m_table->doItemsLayout();
    // The first ticked row is brought into view: with rows 3 and 7 ticked, row 3 goes to the top.
    // Row 0 needs no such placing, as nothing stands above it.
    if (lowest == 0)
        m_table->scrollTo(m_model->index(0, ZNCheckListModel::NameColumn));
    else if (lowest > 0)
        m_table->scrollTo(m_model->index(lowest, ZNCheckListModel::NameColumn), QAbstractItemView::PositionAtTop);
}

void ZNCharacterSelectionTableViewController::syncSelections()
{
    // Checked again because the call may come from a timer, and the mode can have changed since it
    // was started.
    if (!m_selectByRowSelection)
        return;
    const std::vector<ZNCharacter*> chosen = selectedRowCharacters();
    // Passes false so that hidden rows lose their ticks too; in this mode a character outside the
    // table's selection is not chosen.
    m_model->setTicks(ZNCheckListModel::tickOnly(asItems(chosen)), false);
    qCDebug(lcCharacterList, "%zu characters selected!", chosen.size());
    selectionDidChange();
}

// The order matters: selectIfRequired reads the new ticks, and the delegate is told last, when
// selectedCharacters gives the new result in either mode. As selectIfRequired mutes the selection
// handler, the delegate depends on this final call.
void ZNCharacterSelectionTableViewController::applyTicks(const ZNCheckListModel::TickRule& tick, bool arrangedOnly)
{
    m_model->setTicks(tick, arrangedOnly);
    selectIfRequired();
    selectionDidChange();
}

std::vector<ZNCharacter*> ZNCharacterSelectionTableViewController::selectedRowCharacters() const
{
    std::vector<ZNCharacter*> characters;
    // Passing -1 in place of m_clickedRow leaves a right-clicked row out, so only the table's real
    // selection is returned.
    for (int row : highlightedCheckListRows(m_table->selectionModel(), -1, m_model->rowCount()))
        characters.push_back(characterOf(m_model->arrangedRow(row)));
    return characters;
}

void ZNCharacterSelectionTableViewController::reselect(const std::vector<ZNCharacter*>& characters)
{
    // A model reset drops the table's selection; rows still shown get theirs back.
    m_syncing = true;
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Compares characters, not row numbers, so a selected character is found wherever a sort
        // has put it. One that the search now hides has no row here and drops out of the
        // selection.
        if (contains(characters, characterOf(m_model->arrangedRow(row))))
            selection.select(m_model->index(row, 0), m_model->index(row, ZNCheckListModel::ColumnCount - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

} // namespace zn
