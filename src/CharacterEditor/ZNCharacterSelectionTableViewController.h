#pragma once

#include "ScriptEditor/Pickers/ZNCheckListModel.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QMenu;
class QTableView;

namespace zn {

class ZNCharacter;
class ZNCharacterSelectionTableViewController;

class ZNCharacterSelectionTableViewControllerDelegate {
public:
    virtual ~ZNCharacterSelectionTableViewControllerDelegate() = default;
    virtual void
    characterSelectionTableViewControllerSelectionDidChange(ZNCharacterSelectionTableViewController* list) = 0;
};

// The list in which the user picks characters: a tick box per character, a search field, a
// sortable name column and tick operations in a context menu. In row-selection mode the table's
// own selection stands for the ticks. Main thread only.
class ZNCharacterSelectionTableViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNCharacterSelectionTableViewController(QWidget* parent = nullptr);

    ZNCharacterSelectionTableViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZNCharacterSelectionTableViewControllerDelegate* delegate) { m_delegate = delegate; }

    void setCharacters(const std::vector<ZNCharacter*>& characters, const std::vector<ZNCharacter*>& selected);
    // A row without a flag at its position stays unticked.
    void setCharactersWithSelectionList(const std::vector<ZNCharacter*>& characters,
                                        const std::vector<bool>& selection);

    // Tick-box mode: the ticked rows in row order, hidden rows included. Row-selection mode:
    // the selected table rows in table order.
    std::vector<ZNCharacter*> selectedCharacters() const;

    bool selectByTableRowSelection() const { return m_selectByRowSelection; }
    void setSelectByTableRowSelection(bool on);

    // Over the rows the search leaves shown...
    void selectAll();
    void selectNone();
    void reverseSelection();
    // ...and over every row.
    void selectAllIncludingHidden();
    void selectNoneIncludingHidden();
    void reverseSelectionIncludingHidden();
    void selectHighlighted();
    void selectOnlyHighlighted();
    void selectCharacters(const std::vector<ZNCharacter*>& characters);
    void deselectCharacters(const std::vector<ZNCharacter*>& characters);
    void selectAllCharacters() { selectAll(); }

    // The right-clicked row when it is not among the selected rows, else the selected rows.
    std::vector<int> highlightedCharactersIndexes() const;
    std::vector<ZNCharacter*> highlightedCharacters() const;

    // Ascending sorts; descending brings back the owner's order and clears the indicator.
    void tableViewSortDescriptorsDidChange(int column, Qt::SortOrder order);

    // The context menu as it opens on the row (-1: no row), its items enabled accordingly.
    QMenu* popupMenuForClickedRow(int row);
    QMenu* popupMenu() const { return m_menu; }
    QAction* selectHighlightedAction() const { return m_selectHighlighted; }
    QAction* selectOnlyHighlightedAction() const { return m_selectOnlyHighlighted; }

    const QString& searchString() const { return m_model->searchString(); }
    void setSearchString(const QString& search);

    QTableView* characterTableView() const { return m_table; }
    QLineEdit* searchFieldForCharacterName() const { return m_search; }
    ZNCheckListModel* model() const { return m_model; }

private:
    void fill(const std::vector<ZNCharacter*>& characters, std::vector<ZNCheckListRow> rows);
    void selectionDidChange();
    void selectIfRequired();
    void syncSelections();
    void applyTicks(const ZNCheckListModel::TickRule& tick, bool arrangedOnly);
    std::vector<ZNCharacter*> selectedRowCharacters() const;
    void reselect(const std::vector<ZNCharacter*>& characters);

    ZNCharacterSelectionTableViewControllerDelegate* m_delegate = nullptr;
    ZNCheckListModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_search = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_selectHighlighted = nullptr;
    QAction* m_selectOnlyHighlighted = nullptr;
    std::vector<ZNCharacter*> m_charactersInOriginalOrder;
    int m_clickedRow = -1;
    bool m_selectByRowSelection = false;
    bool m_syncing = false;
};

} // namespace zn
