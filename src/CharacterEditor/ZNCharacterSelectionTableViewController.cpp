#include "CharacterEditor/ZNCharacterSelectionTableViewController.h"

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

Q_LOGGING_CATEGORY(lcCharacterList, "zn.scripteditor", QtInfoMsg)

bool contains(const std::vector<ZNCharacter*>& characters, const ZNCharacter* character)
{
    return std::find(characters.begin(), characters.end(), character) != characters.end();
}

// The rows with any selected cell, in table order: in row-selection mode the tick column is
// hidden, and a hidden cell may stay unselected.
std::vector<int> selectedRowNumbers(const QItemSelectionModel* selection)
{
    std::vector<int> rows;
    for (const QModelIndex& index : selection->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

ZNCharacterSelectionTableViewController::ZNCharacterSelectionTableViewController(QWidget* parent)
    : QWidget(parent)
    , m_model(new ZNCharacterSelectionTableModel(this))
    , m_table(new QTableView(this))
    , m_search(new QLineEdit(this))
    , m_menu(new QMenu(this))
{
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(ZNCharacterSelectionTableModel::TickColumn,
                                                      QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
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
        QMenu* menu = popupMenuForClickedRow(m_table->indexAt(position).row());
        menu->exec(m_table->viewport()->mapToGlobal(position));
        m_clickedRow = -1;
    });

    connect(m_model, &ZNCharacterSelectionTableModel::tickChanged, this,
            &ZNCharacterSelectionTableViewController::selectionDidChange);
    connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &ZNCharacterSelectionTableViewController::tableViewSortDescriptorsDidChange);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_selectByRowSelection && !m_syncing)
            syncSelections();
    });
    connect(m_search, &QLineEdit::textChanged, this, &ZNCharacterSelectionTableViewController::setSearchString);
    setSelectByTableRowSelection(false);
}

void ZNCharacterSelectionTableViewController::setCharacters(const std::vector<ZNCharacter*>& characters,
                                                            const std::vector<ZNCharacter*>& selected)
{
    std::vector<ZNCharacterSelection> rows;
    rows.reserve(characters.size());
    for (ZNCharacter* character : characters)
        rows.push_back({character, contains(selected, character)});
    fill(characters, std::move(rows));
}

void ZNCharacterSelectionTableViewController::setCharactersWithSelectionList(const std::vector<ZNCharacter*>& characters,
                                                                             const std::vector<bool>& selection)
{
    std::vector<ZNCharacterSelection> rows;
    rows.reserve(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i)
        rows.push_back({characters[i], i < selection.size() && selection[i]});
    fill(characters, std::move(rows));
}

void ZNCharacterSelectionTableViewController::fill(const std::vector<ZNCharacter*>& characters,
                                                   std::vector<ZNCharacterSelection> rows)
{
    setSelectByTableRowSelection(m_selectByRowSelection);
    m_charactersInOriginalOrder = characters;
    m_syncing = true;
    m_model->setCharacterSelections(std::move(rows));
    m_syncing = false;
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    selectionDidChange();
    QTimer::singleShot(0, this, &ZNCharacterSelectionTableViewController::selectIfRequired);
}

std::vector<ZNCharacter*> ZNCharacterSelectionTableViewController::selectedCharacters() const
{
    if (m_selectByRowSelection)
        return selectedRowCharacters();
    std::vector<ZNCharacter*> characters;
    for (const ZNCharacterSelection& row : m_model->characterSelections()) {
        if (row.selected)
            characters.push_back(row.character);
    }
    return characters;
}

void ZNCharacterSelectionTableViewController::setSelectByTableRowSelection(bool on)
{
    m_selectByRowSelection = on;
    m_table->setColumnHidden(ZNCharacterSelectionTableModel::TickColumn, on);
    m_table->setContextMenuPolicy(on ? Qt::NoContextMenu : Qt::CustomContextMenu);
}

void ZNCharacterSelectionTableViewController::selectAll()
{
    applyTicks([](const ZNCharacterSelection&) { return true; }, true);
}

void ZNCharacterSelectionTableViewController::selectNone()
{
    applyTicks([](const ZNCharacterSelection&) { return false; }, true);
}

void ZNCharacterSelectionTableViewController::reverseSelection()
{
    applyTicks([](const ZNCharacterSelection& row) { return !row.selected; }, true);
}

void ZNCharacterSelectionTableViewController::selectAllIncludingHidden()
{
    applyTicks([](const ZNCharacterSelection&) { return true; }, false);
}

void ZNCharacterSelectionTableViewController::selectNoneIncludingHidden()
{
    applyTicks([](const ZNCharacterSelection&) { return false; }, false);
}

void ZNCharacterSelectionTableViewController::reverseSelectionIncludingHidden()
{
    applyTicks([](const ZNCharacterSelection& row) { return !row.selected; }, false);
}

void ZNCharacterSelectionTableViewController::selectHighlighted()
{
    const std::vector<ZNCharacter*> highlighted = highlightedCharacters();
    applyTicks([&](const ZNCharacterSelection& row) { return row.selected || contains(highlighted, row.character); },
               false);
}

void ZNCharacterSelectionTableViewController::selectOnlyHighlighted()
{
    const std::vector<ZNCharacter*> highlighted = highlightedCharacters();
    applyTicks([&](const ZNCharacterSelection& row) { return contains(highlighted, row.character); }, false);
}

void ZNCharacterSelectionTableViewController::selectCharacters(const std::vector<ZNCharacter*>& characters)
{
    applyTicks([&](const ZNCharacterSelection& row) { return row.selected || contains(characters, row.character); },
               true);
}

void ZNCharacterSelectionTableViewController::deselectCharacters(const std::vector<ZNCharacter*>& characters)
{
    applyTicks([&](const ZNCharacterSelection& row) { return row.selected && !contains(characters, row.character); },
               true);
}

std::vector<int> ZNCharacterSelectionTableViewController::highlightedCharactersIndexes() const
{
    const std::vector<int> selected = selectedRowNumbers(m_table->selectionModel());
    if (m_clickedRow >= 0 && m_clickedRow < m_model->rowCount()
        && !std::binary_search(selected.begin(), selected.end(), m_clickedRow))
        return {m_clickedRow};
    return selected;
}

void ZNCharacterSelectionTableViewController::tableViewSortDescriptorsDidChange(int column, Qt::SortOrder order)
{
    if (column < 0)
        return;
    const std::vector<ZNCharacter*> rowSelection = selectedRowCharacters();
    if (order == Qt::AscendingOrder) {
        m_model->sortByColumn(column);
    } else if (m_charactersInOriginalOrder.size() != m_model->characterSelections().size()) {
        qCWarning(lcCharacterList, "Original order doesn't exist?");
    } else {
        std::unordered_map<const ZNCharacter*, ZNCharacterSelection> byCharacter;
        for (const ZNCharacterSelection& row : m_model->characterSelections())
            byCharacter.emplace(row.character, row);
        std::vector<ZNCharacterSelection> rows;
        for (const ZNCharacter* character : m_charactersInOriginalOrder) {
            const auto it = byCharacter.find(character);
            if (it == byCharacter.end()) {
                qCWarning(lcCharacterList, "No Character with %s ????",
                          qPrintable(character ? character->name().value_or(QString()) : QString()));
                continue;
            }
            rows.push_back(it->second);
        }
        m_model->setCharacterSelections(std::move(rows));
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
        characters.push_back(m_model->arrangedSelection(row).character);
    return characters;
}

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
    if (m_search->text() != search) {
        m_search->setText(search); // comes back here through textChanged
        return;
    }
    const std::vector<ZNCharacter*> rowSelection = selectedRowCharacters();
    m_model->setSearchString(search);
    reselect(rowSelection);
    if (m_selectByRowSelection)
        QTimer::singleShot(0, this, &ZNCharacterSelectionTableViewController::syncSelections);
}

void ZNCharacterSelectionTableViewController::selectionDidChange()
{
    if (m_delegate)
        m_delegate->characterSelectionTableViewControllerSelectionDidChange(this);
}

void ZNCharacterSelectionTableViewController::selectIfRequired()
{
    if (!m_selectByRowSelection)
        return;
    m_syncing = true;
    QItemSelection selection;
    int lowest = -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->arrangedSelection(row).selected)
            continue;
        selection.select(m_model->index(row, 0), m_model->index(row, ZNCharacterSelectionTableModel::ColumnCount - 1));
        if (lowest < 0)
            lowest = row;
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
    // The scroll range follows a refill only at the view's next layout, which may not have run.
    m_table->doItemsLayout();
    if (lowest == 0)
        m_table->scrollTo(m_model->index(0, ZNCharacterSelectionTableModel::NameColumn));
    else if (lowest > 0)
        m_table->scrollTo(m_model->index(lowest, ZNCharacterSelectionTableModel::NameColumn),
                          QAbstractItemView::PositionAtTop);
}

void ZNCharacterSelectionTableViewController::syncSelections()
{
    if (!m_selectByRowSelection)
        return;
    const std::vector<ZNCharacter*> chosen = selectedRowCharacters();
    m_model->setTicks([&](const ZNCharacterSelection& row) { return contains(chosen, row.character); }, false);
    qCDebug(lcCharacterList, "%zu characters selected!", chosen.size());
    selectionDidChange();
}

void ZNCharacterSelectionTableViewController::applyTicks(const std::function<bool(const ZNCharacterSelection&)>& tick,
                                                         bool arrangedOnly)
{
    m_model->setTicks(tick, arrangedOnly);
    selectIfRequired();
    selectionDidChange();
}

std::vector<ZNCharacter*> ZNCharacterSelectionTableViewController::selectedRowCharacters() const
{
    std::vector<ZNCharacter*> characters;
    for (int row : selectedRowNumbers(m_table->selectionModel()))
        characters.push_back(m_model->arrangedSelection(row).character);
    return characters;
}

void ZNCharacterSelectionTableViewController::reselect(const std::vector<ZNCharacter*>& characters)
{
    // A model reset drops the table's selection; rows still shown get theirs back.
    m_syncing = true;
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (contains(characters, m_model->arrangedSelection(row).character))
            selection.select(m_model->index(row, 0), m_model->index(row, ZNCharacterSelectionTableModel::ColumnCount - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

} // namespace zn
