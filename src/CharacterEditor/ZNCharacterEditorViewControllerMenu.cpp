// The tables' context menu: the clicked characters, the menu's state and its commands.

#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "CharacterEditor/ZNCharacterEditorViewControllerPrivate.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNSceneCharacterOption.h"
#include "ScriptEditor/ZNObjectArrayController.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <set>

namespace zn {

using namespace charactereditor;

// --- context menu

void ZNCharacterEditorViewController::buildPopupMenu()
{
    m_popupMenu = new QMenu(m_allTable);
    m_popupMenu->setObjectName(QStringLiteral("characterPopupMenu"));
    // Each command carries a number, kept as the action's data and in its object name.
    // validatePopupMenu reads the number back to decide whether the command is enabled, so it
    // identifies the command whatever its place in the menu; the numbers do not run in menu order.
    auto add = [this](int tag, const QString& title, std::function<void()> fn) {
        QAction* a = m_popupMenu->addAction(title);
        a->setData(tag);
        a->setObjectName(QStringLiteral("characterMenuItem%1").arg(tag));
        connect(a, &QAction::triggered, this, std::move(fn));
        return a;
    };
    add(1, tr("Rename"), [this] {
        // The menu may have been opened away from any row, which leaves a negative row number;
        // there is then nothing to rename.
        if (!m_menuTable || m_menuRow < 0)
            return;
        m_menuTable->selectRow(m_menuRow);
        // The two tables have their own column layouts, so the index of the name column depends on
        // which one was clicked.
        const int column =
            m_menuTable == m_allTable ? int(ZNAllCharacterColumn::Name) : int(ZNSceneCharacterColumn::Name);
        m_menuTable->edit(m_menuTable->model()->index(m_menuRow, column));
    });
    add(2, tr("Delete"), [this] {
        if (!m_controller || m_menuRow < 0)
            return;
        // In the scene's table the command removes the entry from the scene and leaves the
        // character in the project. In the other table it deletes the characters themselves, and
        // the whole selection if the clicked row is part of it.
        if (m_menuTable == m_sceneTable) {
            const auto& arranged = m_controller->sceneCharacterArrayController().arrangedObjects();
            // The row is checked against the current list, since it was noted when the menu
            // opened. An entry of another type gives a null pointer, which
            // deleteSceneCharacterOption turns away.
            if (m_menuRow < int(arranged.size()))
                deleteSceneCharacterOption(dynamic_cast<ZNSceneCharacterOption*>(arranged[std::size_t(m_menuRow)]));
            return;
        }
        deleteCharacters(clickedCharacters());
    });
    m_popupMenu->addSeparator();
    add(3, tr("Show All"), [this] { showAll(true); });
    add(4, tr("Hide All"), [this] { showAll(false); });
    add(5, tr("Show Only This Character"), [this] { showOnlyClickedCharacters(); });
    add(10, tr("Advanced Show/Hide…"), [this] {
        // The check list of the filter, ticked by the show flags.
        showCharacterFilter();
        if (m_filterList) {
            std::vector<bool> ticks;
            const std::vector<ZNCharacter*> characters = arrangedCharacters();
            for (ZNCharacter* c : characters)
                ticks.push_back(c->show().value_or(true));
            m_filterList->setCharactersWithSelectionList(characters, ticks);
            // The button's link to filterButtonClicked is cut first; otherwise one click would set
            // a filter as well as change the show flags. The new wiring lasts for this opening
            // only, since the popover is destroyed when it closes.
            disconnect(m_filterPopoverFilter, nullptr, this, nullptr);
            m_filterPopoverFilter->setText(tr("Show"));
            connect(m_filterPopoverFilter, &QPushButton::clicked, this, [this] {
                const std::vector<ZNCharacter*> ticked = m_filterList->selectedCharacters();
                std::vector<ZNCharacter*> hidden;
                for (ZNCharacter* c : arrangedCharacters())
                    if (std::find(ticked.begin(), ticked.end(), c) == ticked.end())
                        hidden.push_back(c);
                // Both calls finish before the popover is closed, and together they cover every
                // listed character: the ticked ones are shown and the rest hidden.
                setShow(ticked, true);
                setShow(hidden, false);
                closeFilterPopover();
            });
        }
    });
    m_popupMenu->addSeparator();
    add(6, tr("Filter This Character"), [this] {
        const std::vector<ZNCharacter*> chosen = clickedCharacters();
        if (!chosen.empty())
            filterWithSelectedCharacters(chosen);
    });
    add(11, tr("Go to First Undone Line"), [this] { goToFirstUndoneLine(); });
    add(16, tr("Assign Lines without Character"), [this] { allocateCharacterToAllMissingCharacterLines(); });
    m_popupMenu->addSeparator();
    add(13, tr("Split Combined Character"), [this] { splitClickedCharacter(); });
    add(14, tr("Split All Combined Characters"), [this] { splitAllCombinedCharacters(); });
    add(15, tr("Merge Selected Characters into This"), [this] { mergeCharactersIntoClicked(); });
    add(12, tr("Remove Characters without Lines from Scene"), [this] { removeUnusedSceneCharacters(); });
    // This entry gets no number and is recognised by its object name in validatePopupMenu, which
    // has a rule of its own for it.
    QAction* addAll = m_popupMenu->addAction(tr("Add All Characters to Scene"));
    addAll->setObjectName(QStringLiteral("addAllCharactersToCurrentSceneMenuItem"));
    connect(addAll, &QAction::triggered, this, &ZNCharacterEditorViewController::addAllCharactersToCurrentScene);
    // The state is worked out again each time the menu is about to appear, so changes to the lists
    // or the selection since the last time are taken in.
    connect(m_popupMenu, &QMenu::aboutToShow, this, &ZNCharacterEditorViewController::validatePopupMenu);
}

// Notes the table and row that the menu's commands refer to, and updates the entries. It does not
// show the menu itself. The commands read the two members later, when they are triggered, so these
// have to be set first.
void ZNCharacterEditorViewController::openMenuAt(QTableView* table, int row)
{
    m_menuTable = table;
    m_menuRow = row;
    validatePopupMenu();
}

// The last argument of characterOfRow tells the kind of list: false for the list of characters,
// true for the scene's list, whose rows are entries that refer to a character.
ZNCharacter* ZNCharacterEditorViewController::clickedCharacter() const
{
    if (!m_controller || !m_menuTable)
        return nullptr;
    if (m_menuTable == m_allTable)
        return characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    return characterOfRow(m_controller->sceneCharacterArrayController(), m_menuRow, true);
}

// Gives the characters a command applies to. With rows 2, 3 and 5 selected, a click on 3 gives all
// three, while a click on 7 gives only row 7. The scene's table gives the clicked character alone,
// whatever is selected there. Without a clicked character the result is empty, and callers test
// for that.
std::vector<ZNCharacter*> ZNCharacterEditorViewController::clickedCharacters() const
{
    ZNCharacter* clicked = clickedCharacter();
    if (!clicked)
        return {};
    if (m_menuTable != m_allTable)
        return {clicked};
    std::vector<ZNCharacter*> selected;
    for (const QModelIndex& index : m_controller->allCharacterArrayController().selection().selectedRows())
        if (ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false))
            selected.push_back(c);
    // The selection model does not promise its rows in list order, so the characters are sorted by
    // their position in the arranged list.
    std::sort(selected.begin(), selected.end(), [this](ZNCharacter* a, ZNCharacter* b) {
        const auto& arranged = m_controller->allCharacterArrayController().arrangedObjects();
        return std::find(arranged.begin(), arranged.end(), a) < std::find(arranged.begin(), arranged.end(), b);
    });
    if (std::find(selected.begin(), selected.end(), clicked) != selected.end())
        return selected;
    return {clicked};
}

// Gathers the facts the menu entries depend on without changing anything. Without a controller or
// a clicked table it returns the state as constructed.
ZNCharacterMenuState ZNCharacterEditorViewController::menuState() const
{
    ZNCharacterMenuState s;
    if (!m_controller || !m_menuTable)
        return s;
    const bool all = m_menuTable == m_allTable;
    s.context = all ? ZNCharacterMenuContext::AllCharacters : ZNCharacterMenuContext::SceneCharacters;
    ZNObjectArrayController& list =
        all ? m_controller->allCharacterArrayController() : m_controller->sceneCharacterArrayController();
    s.rowClicked = m_menuRow >= 0 && m_menuRow < list.rowCount();
    s.listHasRows = list.rowCount() > 0;
    ZNCharacter* clicked = clickedCharacter();
    const std::vector<ZNCharacter*> everyone = allCharacters();
    // Showing all makes sense when at least one character is hidden, hiding all when at least one
    // is shown; in a mixed list both hold. The set examined is the one showAll changes, and an
    // unset flag counts as shown, as in setShow.
    s.canShowAll =
        std::any_of(everyone.begin(), everyone.end(), [](ZNCharacter* c) { return !c->show().value_or(true); });
    s.canHideAll =
        std::any_of(everyone.begin(), everyone.end(), [](ZNCharacter* c) { return c->show().value_or(true); });
    // False when the clicked character is already the only one shown. With A shown and B hidden it
    // is false for A and true for B.
    s.canShowOnlyThis = clicked && (!clicked->show().value_or(true) ||
                                    std::any_of(everyone.begin(), everyone.end(), [clicked](ZNCharacter* c) {
                                        return c != clicked && c->show().value_or(true);
                                    }));
    s.canSelectFirstUndoneLine = clicked && m_controller->canSelectFirstUndoneLineOfCharacter(clicked);
    s.clickedIsCombined = clicked && znIsCombinedCharacterName(nameOf(clicked));
    s.combinedCharactersExist = combinedCharactersExist();
    if (all) {
        const std::vector<ZNCharacter*> clickedOnes = clickedCharacters();
        s.singleCharacterSelected = clicked && clickedOnes.size() < 2;
        // Merging counts the clicked row together with the selected ones, even if the click was
        // outside the selection, to match mergeCharactersIntoClicked. With row 2 selected and a
        // click on row 5, clickedCharacters gives one character, but the set holds two and merging
        // is possible. A set counts the clicked character once if its row is selected too.
        std::set<ZNCharacter*> merging(clickedOnes.begin(), clickedOnes.end());
        if (clicked) {
            merging.insert(clicked);
            for (const QModelIndex& index : list.selection().selectedRows())
                if (ZNCharacter* c = characterOfRow(list, index.row(), false))
                    merging.insert(c);
        }
        s.severalToMerge = clicked && merging.size() > 1;
        s.linesWithoutCharacter = project() && !project()->filmedLinesWithoutCharacter().empty();
    }
    return s;
}

void ZNCharacterEditorViewController::validatePopupMenu()
{
    if (!m_popupMenu)
        return;
    const ZNCharacterMenuState s = menuState();
    for (QAction* a : m_popupMenu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->objectName() == QLatin1String("addAllCharactersToCurrentSceneMenuItem")) {
            const int all = m_controller ? m_controller->allCharacterArrayController().rowCount() : 0;
            const int scene = m_controller ? m_controller->sceneCharacterArrayController().rowCount() : 0;
            // Requires a current scene and fewer rows in the scene's list than in the full one: 5
            // of 8 enables the entry, 8 of 8 disables it. Without a controller both counts are 0,
            // so the test ends before the pointer is used.
            a->setEnabled(all > 0 && scene < all && m_controller->currentScene());
            continue;
        }
        const int tag = a->data().toInt();
        a->setEnabled(znCharacterMenuItemEnabled(tag, s));
        // Removing characters without lines concerns a scene, so the entry is hidden, and not just
        // disabled, for the list of all characters.
        if (tag == 12)
            a->setVisible(s.context == ZNCharacterMenuContext::SceneCharacters);
    }
}

void ZNCharacterEditorViewController::allocateCharacterToAllMissingCharacterLines()
{
    if (!m_controller || m_menuTable != m_allTable)
        return;
    ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    if (!c || !project())
        return;
    // The lines are collected before the question and handed to the action, so the number shown is
    // the number of lines passed on. Lines that lose their character while the question is open
    // are not included.
    const std::vector<ZNFilmedLine*> lines = project()->filmedLinesWithoutCharacter();
    QPointer<ZNScriptEditController> controller(m_controller);
    ask(tr("Character change for multiple lines)"),
        tr("Are you sure you want to assign character \"%1\" to %2 selected lines?").arg(nameOf(c)).arg(lines.size()),
        {tr("Assign"), tr("Cancel")}, [controller, c, lines] {
            // The character may have been deleted while the question was open; the lines are then
            // left as they are.
            if (controller && !c->isDeleted())
                controller->assignCharacterToFilmedLines(c, lines);
        });
}

void ZNCharacterEditorViewController::goToFirstUndoneLine()
{
    // A click inside a selection searches for the undone line among all the selected characters,
    // passed in list order, and not just the clicked one.
    const std::vector<ZNCharacter*> characters = clickedCharacters();
    if (m_controller && !characters.empty())
        m_controller->selectFirstUndoneLineOfCharacters(characters);
}

} // namespace zn
