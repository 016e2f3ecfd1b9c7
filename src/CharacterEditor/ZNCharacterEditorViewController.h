/*
 * Declares the controller of the character pane, which is inert until it has both a view and a
 * script edit controller. loadView creates the widgets, viewDidLoad connects them, and bind
 * attaches the controller's two array controllers; close or a change of controller detaches them
 * again. The widget accessors hand out plain pointers that are null until the step that creates
 * the widget has run. The columns, menus, observers and connections kept as members are what
 * unbind and a later bind have to release or rebuild.
 */
#pragma once

#include "CharacterEditor/ZNCharacterEditorColumns.h"
#include "CharacterEditor/ZNCharacterSelectionTableViewController.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNViewController.h"
#include "Platform/NotificationCenter.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QColor>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;

namespace zn {

class Document;
class UserDefaults;
class ZNCharacter;
class ZNObjectArrayController;
class ZNProject;
class ZNSceneCharacterOption;
class ZNScriptEditController;

// The cast beside the script: every character of the project above, the current scene's
// characters below, with their attributes and counts. Adds, renames, recolours and deletes
// characters, splits combined ones and merges, and sets the character filter, the show flags
// and the pinned character. Every change of the model goes through the script edit
// controller or the characters themselves. Main thread only.
class ZNCharacterEditorViewController : public ZNViewController,
                                        public ZNCharacterSelectionTableViewControllerDelegate {
    Q_OBJECT
public:
    // The defaults are kept by reference and must outlive this object. Fallback values for the
    // pane's keys are registered on them at once.
    explicit ZNCharacterEditorViewController(UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNCharacterEditorViewController() override;

    static void registerPane();

    // Finds the script edit controller through the document's script editing extension; a document
    // without one leaves the pane detached.
    void setZnDocument(ZNControlledDocument* document) override;
    // Detaches from the previous controller before taking the new one. Null is allowed and only
    // detaches. If the view is not loaded yet, binding waits for viewDidLoad.
    void setScriptEditController(ZNScriptEditController* controller);
    // Detaches from the controller and forgets it; the widgets remain, with empty tables.
    void close() override;

    // Null until loadView has run, like the other widgets made there.
    QTableView* allCharacterTableView() const { return m_allTable; }
    QTableView* sceneCharacterTableView() const { return m_sceneTable; }
    QLineEdit* searchFieldForAllCharacter() const { return m_allSearch; }
    QPushButton* characterFilterButton() const { return m_filterButton; }
    QComboBox* quickFilterPopUp() const { return m_quickFilter; }
    QMenu* popupMenu() const { return m_popupMenu; }
    // Both column menus are built anew by each bind, which deletes the former ones, so the pointer
    // must not be kept across a change of controller.
    QMenu* allCharacterColumnMenu() const { return m_allColumnMenu; }
    QMenu* sceneCharacterColumnMenu() const { return m_sceneColumnMenu; }
    bool canDropCharacters() const;
    // The text depends on canDropCharacters, so it changes with the current scene and needs at
    // least one selected object.
    QString sceneCharacterLabelTitle() const;
    bool characterFilterOn() const { return m_filterOn; }

    // --- columns and sorting
    void setAllCharacterColumnVisible(int column, bool visible);
    void setSceneCharacterColumnVisible(int column, bool visible);
    // A click on a header of the all-character table: ascending by that column, descending,
    // then the stored order; a click after any descending sort returns to the stored order.
    void allHeaderClicked(int column);
    // Same effect as a click on the name header of the upper table.
    void nameHeaderClicked();
    // Steps through ascending, descending and stored order, with the state kept in the user
    // defaults.
    void sceneNameHeaderClicked();

    // --- adding, renaming, deleting
    void showAddCharacterPopover();
    QWidget* addCharacterPopover() const { return m_addPopover; }
    QLineEdit* addCharacterNameField() const { return m_addName; }
    QCheckBox* addToSceneCheckbox() const { return m_addToScene; }
    QPushButton* addCharacterButton() const { return m_addButton; }
    void addCharacterFromPopover();
    void renameCharacter(ZNCharacter* character, const QString& name);
    void colourDidChange(ZNCharacter* character, const QColor& colour);
    void removeSelectedCharacter();
    void removeSelectedCharacterFromScene();
    void deleteCharacter(ZNCharacter* character);
    void deleteCharacters(const std::vector<ZNCharacter*>& characters);
    void deleteSceneCharacterOption(ZNSceneCharacterOption* option);
    void addAllCharactersToCurrentScene();
    void removeUnusedSceneCharacters();

    // --- split and merge
    bool combinedCharactersExist() const;
    void splitCombinedCharacter(ZNCharacter* combined, const QStringList& names);
    void splitClickedCharacter();
    void splitAllCombinedCharacters();
    void mergeCharactersIntoClicked();

    // --- filter, show/hide, pinning
    void filterWithSelectedCharacters(const std::vector<ZNCharacter*>& characters, bool forNameChange = false);
    // Lets the check list of the delegate interface set the filter along the same path as the
    // pane's own commands, with forNameChange left at false.
    void filterToCharacters(const std::vector<ZNCharacter*>& characters) override
    {
        filterWithSelectedCharacters(characters);
    }
    void clearCharacterFilter();
    void showCharacterFilter();
    QWidget* filterPopover() const { return m_filterPopover; }
    ZNCharacterSelectionTableViewController* filterCheckList() const { return m_filterList; }
    void filterButtonClicked();
    void removeCharacterFilterButtonClicked();
    void characterFilterDidUpdate();
    void updateQuickFilterCharacterList();
    void updateQuickFilterCharacterSelection();
    void setShow(const std::vector<ZNCharacter*>& characters, bool show);
    void showAll(bool show);
    void showOnlyClickedCharacters();
    void pinCharacter(ZNCharacter* character, bool pinned);
    void
    characterSelectionTableViewControllerSelectionDidChange(ZNCharacterSelectionTableViewController* list) override;

    // --- context menu (the row of the given table, -1 for none)
    void openMenuAt(QTableView* table, int row);
    ZNCharacterMenuState menuState() const;
    ZNCharacter* clickedCharacter() const;
    std::vector<ZNCharacter*> clickedCharacters() const;
    void allocateCharacterToAllMissingCharacterLines();
    void goToFirstUndoneLine();

    // --- counts
    void updateLetterCountsFor(ZNCharacter* character);
    // Refreshes the counts if the line counting setting differs from the one last used.
    void syncUserDefaults();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    // Swallows right presses on the two tables, so that opening the menu does not change the
    // selection.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Document* document() const;
    ZNProject* project() const;
    QWidget* sheetWindow() const;
    // Needs a controller and a loaded view, and must not run twice without unbind in between.
    void bind();
    // Tolerates a missing controller or view and repeated calls.
    void unbind();
    void buildColumnMenus();
    void setColumnVisible(const std::vector<ZNCharacterColumnInfo>& columns, QTableView* table, QMenu* menu, int column,
                          bool visible);
    void buildPopupMenu();
    void validatePopupMenu();
    // Does nothing without a document, and uses the document's notification object as sender.
    void post(const char* name) const;
    void notifyCharacterNameChanges();
    void characterListDidChange();
    // Takes the order from the user defaults, whereas applyAllSort takes it from the members
    // below.
    void applySceneSort();
    void applyAllSort();
    void refreshTables();
    void closeFilterPopover();
    void setFilterTitle(const QStringList& names);
    // Follows the upper table's search filter and order, while allCharacters fetches from the
    // object context regardless of both.
    std::vector<ZNCharacter*> arrangedCharacters() const;
    std::vector<ZNCharacter*> allCharacters() const;
    // Removes at once, or after the user agreed to lose the character's lines.
    void removeAskingIfSpoken(const ZNCharacter* character, bool hasLines, bool inScene, std::function<void()> remove);
    // Runs onFirst only for the first button, and only if this controller still exists when the
    // answer comes.
    void ask(const QString& message, const QString& informative, const QStringList& buttons,
             std::function<void()> onFirst);

    UserDefaults& m_defaults;
    // Turns null by itself when the script edit controller is destroyed, which is why the methods
    // test it before use.
    QPointer<ZNScriptEditController> m_controller;
    // Owned here but lent to the array controllers as plain pointers by bind; unbind takes them
    // back.
    std::unique_ptr<ZNAllCharacterColumns> m_allColumns;
    std::unique_ptr<ZNSceneCharacterColumns> m_sceneColumns;
    // The widgets from here on are plain pointers into the tree below the splitter, which deletes
    // them.
    QSplitter* m_split = nullptr;
    QTableView* m_allTable = nullptr;
    QTableView* m_sceneTable = nullptr;
    QLineEdit* m_allSearch = nullptr;
    QLineEdit* m_sceneSearch = nullptr;
    QPushButton* m_filterButton = nullptr;
    QComboBox* m_quickFilter = nullptr;
    QLabel* m_sceneLabel = nullptr;
    QMenu* m_allColumnMenu = nullptr;
    QMenu* m_sceneColumnMenu = nullptr;
    QMenu* m_popupMenu = nullptr;
    QWidget* m_addPopover = nullptr;
    QLineEdit* m_addName = nullptr;
    QLineEdit* m_addActor = nullptr;
    QLineEdit* m_addTalent = nullptr;
    QLineEdit* m_addDesc = nullptr;
    QLineEdit* m_addMisc = nullptr;
    QCheckBox* m_addToScene = nullptr;
    QPushButton* m_addButton = nullptr;
    QColor m_addingColour;
    QWidget* m_filterPopover = nullptr;
    ZNCharacterSelectionTableViewController* m_filterList = nullptr;
    QPushButton* m_filterPopoverShowAll = nullptr;
    QPushButton* m_filterPopoverFilter = nullptr;
    // Observers and connections made for the current controller. unbind empties both lists, and
    // handlers meant to last as long as the view do not belong in them.
    std::vector<ScopedObserver> m_observers;
    std::vector<QMetaObject::Connection> m_connections;
    QPointer<QTableView> m_menuTable;
    // Row the menu was opened on, with -1 for none, counted in the table named by m_menuTable.
    int m_menuRow = -1;
    // 0 ascending, 1 descending, 2 stored order
    int m_allSortColumn = -1; // -1: the stored order
    // Has a meaning only while a sort column is set; it may still be false after a return to the
    // stored order.
    bool m_allSortAscending = true;
    // Copy of the project's filter state, read from it in bind.
    bool m_filterOn = false;
    // Counting mode the shown counts were last made with, compared with the setting by
    // syncUserDefaults.
    bool m_lineCountPerScriptLine = false;
    bool m_updatingQuickFilter = false;
};

} // namespace zn
