// The character filter, its popover and quick filter, and showing, hiding and pinning characters.

#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNObjectArrayController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace zn {

// --- filter

void ZNCharacterEditorViewController::setFilterTitle(const QStringList& names)
{
    // An empty list of names stands for no filter and shows as "All".
    if (m_filterButton)
        m_filterButton->setText(names.isEmpty() ? tr("All") : names.join(QStringLiteral(", ")));
}

// Applies a filter to the project and sets the button's title. With sorted characters A, B, C and
// a choice of C and A, the positions stored are 0 and 2 and the title reads "A, C": the project's
// order counts, not the order of the argument. An empty choice removes the filter.
void ZNCharacterEditorViewController::filterWithSelectedCharacters(const std::vector<ZNCharacter*>& characters,
                                                                   bool forNameChange)
{
    ZNProject* p = project();
    if (!p)
        return;
    // The show flags follow the filter only if the user's setting says so, and not when the filter
    // is merely renewed after a name change.
    const bool flags = m_defaults.boolForKey(kZNFilteringChangesShowLinesKey) && !forNameChange;
    const std::vector<ZNCharacter*> sorted = p->sortedCharacters();
    if (characters.empty()) {
        // No filter is stored as nullopt, which is distinct from an empty set of positions.
        p->setIndexesOfFilteredCharacters(std::nullopt);
        setFilterTitle({});
        if (flags)
            setShow(sorted, true);
        return;
    }
    std::set<qsizetype> positions;
    QStringList names;
    std::vector<ZNCharacter*> shown;
    std::vector<ZNCharacter*> hidden;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Every sorted character lands in exactly one of the two lists, so the setShow calls below
        // cover the whole project. A chosen character that is not in the project's list matches
        // nothing and is dropped.
        const bool chosen = std::find(characters.begin(), characters.end(), sorted[i]) != characters.end();
        if (chosen) {
            positions.insert(qsizetype(i));
            names.append(sorted[i]->refinedName());
        }
        (chosen ? shown : hidden).push_back(sorted[i]);
    }
    if (flags) {
        setShow(shown, true);
        setShow(hidden, false);
    }
    p->setIndexesOfFilteredCharacters(positions);
    setFilterTitle(names);
}

// Removes the filter and also resets the controls: the popover is closed and the quick filter goes
// back to its first entry, the "-" that stands for no single character.
void ZNCharacterEditorViewController::clearCharacterFilter()
{
    ZNProject* p = project();
    if (!p)
        return;
    p->setIndexesOfFilteredCharacters(std::nullopt);
    setFilterTitle({});
    if (m_defaults.boolForKey(kZNFilteringChangesShowLinesKey))
        setShow(arrangedCharacters(), true);
    closeFilterPopover();
    if (m_quickFilter)
        m_quickFilter->setCurrentIndex(0);
}

void ZNCharacterEditorViewController::showCharacterFilter()
{
    if (!m_controller)
        return;
    // The whole list, whatever the search field holds.
    if (m_allSearch)
        m_allSearch->clear();
    // The popover is destroyed when it closes, so it is built anew for each opening. That also
    // discards any change made to its buttons, such as the one the "Advanced Show/Hide…" command
    // makes.
    if (!m_filterPopover) {
        m_filterPopover = new QWidget(m_filterButton, Qt::Popup);
        m_filterPopover->setObjectName(QStringLiteral("characterFilterPopover"));
        m_filterPopover->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(m_filterPopover);
        m_filterList = new ZNCharacterSelectionTableViewController(m_filterPopover);
        m_filterList->setDelegate(this);
        layout->addWidget(m_filterList, 1);
        auto* buttons = new QHBoxLayout;
        m_filterPopoverShowAll = new QPushButton(tr("Show All"), m_filterPopover);
        m_filterPopoverFilter = new QPushButton(tr("Filter"), m_filterPopover);
        m_filterPopoverFilter->setDefault(true);
        buttons->addWidget(m_filterPopoverShowAll);
        buttons->addStretch(1);
        buttons->addWidget(m_filterPopoverFilter);
        layout->addLayout(buttons);
        connect(m_filterPopoverShowAll, &QPushButton::clicked, this,
                &ZNCharacterEditorViewController::removeCharacterFilterButtonClicked);
        connect(m_filterPopoverFilter, &QPushButton::clicked, this,
                &ZNCharacterEditorViewController::filterButtonClicked);
        // A popup can be closed by a click outside it, without passing through closeFilterPopover.
        // The pointers are cleared here so that the next opening does not use destroyed widgets.
        connect(m_filterPopover, &QObject::destroyed, this, [this] {
            m_filterPopover = nullptr;
            m_filterList = nullptr;
        });
        m_filterPopover->resize(280, 360);
    }
    const std::vector<ZNCharacter*> characters = arrangedCharacters();
    const bool active = project() && project()->isCharacterFilteringActive();
    // The ticks run parallel to the characters, one for each in the same order. Without an active
    // filter everything is ticked; with one, just the filtered characters are, and an unset flag
    // counts as not filtered.
    std::vector<bool> ticks;
    for (ZNCharacter* c : characters)
        ticks.push_back(!active || c->isFiltered().value_or(false));
    m_filterList->setSelectByTableRowSelection(m_defaults.boolForKey(kZNCharFilterBySelectionKey));
    m_filterList->setCharactersWithSelectionList(characters, ticks);
    m_filterPopover->move(m_filterButton->mapToGlobal(QPoint(0, m_filterButton->height())));
    m_filterPopover->show();
}

void ZNCharacterEditorViewController::closeFilterPopover()
{
    if (m_filterPopover) {
        // With WA_DeleteOnClose the widget is deleted later, from the event loop, and not inside
        // close(). The pointers are cleared at once so that no code uses the popover in between.
        m_filterPopover->close();
        m_filterPopover = nullptr;
        m_filterList = nullptr;
    }
}

// Turns the ticks into a filter. Ticking none or all means no filter: of 5 listed characters, 0 or
// 5 ticks remove it, while 1 to 4 ticks set it.
void ZNCharacterEditorViewController::filterButtonClicked()
{
    if (!m_filterList)
        return;
    const std::vector<ZNCharacter*> ticked = m_filterList->selectedCharacters();
    const std::size_t listed = arrangedCharacters().size();
    if (!ticked.empty() && ticked.size() < listed) {
        // In the order of the list, as the title names them.
        std::vector<ZNCharacter*> chosen;
        for (ZNCharacter* c : arrangedCharacters())
            if (std::find(ticked.begin(), ticked.end(), c) != ticked.end())
                chosen.push_back(c);
        filterWithSelectedCharacters(chosen);
        QStringList names;
        for (ZNCharacter* c : chosen)
            names.append(c->refinedName());
        // This replaces the title that filterWithSelectedCharacters has just set in the project's
        // sorted order.
        setFilterTitle(names);
    } else {
        filterWithSelectedCharacters({});
    }
    // The popover is closed last, since closing clears m_filterList, from which the ticks were
    // read.
    closeFilterPopover();
}

void ZNCharacterEditorViewController::removeCharacterFilterButtonClicked()
{
    filterWithSelectedCharacters({});
    closeFilterPopover();
}

void ZNCharacterEditorViewController::characterSelectionTableViewControllerSelectionDidChange(
    ZNCharacterSelectionTableViewController* list)
{
    // Reports from a list other than the one in the open popover are ignored.
    if (list == m_filterList && m_filterPopoverFilter)
        m_filterPopoverFilter->setEnabled(true);
}

// Carries a filter already stored in the project over to the view. It writes no filter itself, and
// the quick filter needs just its selection updated, as the set of characters is the same.
void ZNCharacterEditorViewController::characterFilterDidUpdate()
{
    if (!m_controller || !m_controller->context())
        return;
    // The lines work their filteredIn out again when next asked: nothing to write here.
    if (ZNProject* p = project())
        p->setNeedsToReloadFilmedLines(true);
    m_filterOn = project() && project()->isCharacterFilteringActive();
    // The rows are rearranged after the project has been told to reload its lines, so that they
    // are not arranged from the earlier result.
    m_controller->treeModel().rearrangeLines();
    updateQuickFilterCharacterSelection();
    refreshTables();
}

void ZNCharacterEditorViewController::characterListDidChange()
{
    if (!m_controller)
        return;
    // Pending changes are processed before the list is rearranged and the filter's positions are
    // updated, so that both steps see characters just added or deleted.
    if (ObjectContext* context = m_controller->context())
        context->processPendingChanges();
    m_controller->allCharacterArrayController().rearrangeObjects();
    // Positions go stale when the list changes. With Ann and Carl, a filter on Carl is position 1;
    // once Bob is sorted in between, Carl is at 2.
    if (ZNProject* p = project())
        p->updateIndexesOfFilteredCharacters();
    updateQuickFilterCharacterList();
}

void ZNCharacterEditorViewController::updateQuickFilterCharacterList()
{
    if (!m_quickFilter)
        return;
    // clear() and the first addItem change the combo box's current index, which it signals. The
    // flag marks these changes as coming from the rebuild and not from the user.
    m_updatingQuickFilter = true;
    m_quickFilter->clear();
    m_quickFilter->addItem(QStringLiteral("-"));
    // Entry 0 is the "-", so the first character is entry 1. The pointer is stored as
    // ManagedObject*, and the findData call in updateQuickFilterCharacterSelection has to build
    // its variant with that same type to find it.
    for (ZNCharacter* c : arrangedCharacters())
        m_quickFilter->addItem(c->refinedName(), QVariant::fromValue<ManagedObject*>(c));
    m_updatingQuickFilter = false;
    updateQuickFilterCharacterSelection();
}

// Makes the combo box reflect the project's filter. It can name just one character, so a filter on
// two or more shows "-", as does no filter at all.
void ZNCharacterEditorViewController::updateQuickFilterCharacterSelection()
{
    if (!m_quickFilter)
        return;
    if (!project() || !project()->isCharacterFilteringActive()) {
        m_quickFilter->setCurrentIndex(0);
        return;
    }
    std::vector<ZNCharacter*> filtered;
    for (ZNCharacter* c : arrangedCharacters())
        if (c->isFiltered().value_or(false))
            filtered.push_back(c);
    qCDebug(lcScriptEditor) << "Filtered Character Count ==" << filtered.size();
    if (filtered.size() >= 2)
        m_quickFilter->setCurrentIndex(0);
    else if (filtered.size() == 1)
        m_quickFilter->setCurrentIndex(m_quickFilter->findData(QVariant::fromValue<ManagedObject*>(filtered.front())));
}

// --- show/hide and pinning

void ZNCharacterEditorViewController::setShow(const std::vector<ZNCharacter*>& characters, bool show)
{
    // Unset counts as shown, so setShow(…, true) leaves such a character alone while false writes
    // the flag. Characters that already have the wanted state are skipped and send no property
    // change. The tables are refreshed once, after the loop.
    for (ZNCharacter* c : characters) {
        if (c->isDeleted() || c->show().value_or(true) == show)
            continue;
        c->setShow(show);
        c->showPropertyDidChange();
    }
    refreshTables();
}

void ZNCharacterEditorViewController::showAll(bool show)
{
    if (!m_controller || !m_controller->context())
        return;
    {
        // The inner block ends the undo step straight after setShow, so the step takes in the
        // changes to all characters and nothing else.
        ZNUndoStep step(m_controller->context(), show ? tr("Show All") : tr("Hide All"));
        setShow(allCharacters(), show);
    }
}

void ZNCharacterEditorViewController::showOnlyClickedCharacters()
{
    const std::vector<ZNCharacter*> chosen = clickedCharacters();
    if (chosen.empty() || !m_controller || !m_controller->context())
        return;
    {
        // Hiding the others and showing the chosen ones share one step. The chosen ones need their
        // own call, because the clicked character may itself be hidden.
        ZNUndoStep step(m_controller->context(), tr("Show Only"));
        std::vector<ZNCharacter*> others;
        for (ZNCharacter* c : allCharacters())
            if (std::find(chosen.begin(), chosen.end(), c) == chosen.end())
                others.push_back(c);
        setShow(others, false);
        setShow(chosen, true);
    }
}

void ZNCharacterEditorViewController::pinCharacter(ZNCharacter* character, bool pinned)
{
    if (!character)
        return;
    // The flag is set before the tables are refreshed and the notification goes out, so both work
    // with the new state.
    character->setIsPinned(pinned);
    refreshTables();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), this);
}

} // namespace zn
