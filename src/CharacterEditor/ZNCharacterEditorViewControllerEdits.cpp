// Adding, renaming and deleting characters, in the project and in a scene; splitting combined
// characters and merging characters into one.

#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "CharacterEditor/ZNCharacterEditorViewControllerPrivate.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/AlertService.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>

#include <algorithm>

namespace zn {

using namespace charactereditor;

namespace {

// Collects display names in the order of the vector given, for use in the question texts. An empty
// vector gives an empty list.
QStringList namesOf(const std::vector<ZNCharacter*>& characters)
{
    QStringList names;
    for (const ZNCharacter* c : characters)
        names.append(nameOf(c));
    return names;
}

} // namespace

// --- adding, renaming, deleting

void ZNCharacterEditorViewController::showAddCharacterPopover()
{
    // The popover takes both its default name and its place to add the character from the
    // controller, so nothing opens without one.
    if (!m_controller)
        return;
    // The widgets are built on the first call and then reused; later calls only reset the fields
    // below. The cancel button hides the popover and does not destroy it, so the member pointers
    // stay valid for the next opening. The scene checkbox is not among the fields reset, so it
    // keeps its last state.
    if (!m_addPopover) {
        m_addPopover = new QWidget(m_allTable, Qt::Popup);
        m_addPopover->setObjectName(QStringLiteral("addNewCharacterPopover"));
        auto* form = new QFormLayout(m_addPopover);
        m_addName = new QLineEdit(m_addPopover);
        m_addName->setObjectName(QStringLiteral("addCharacterNameField"));
        m_addActor = new QLineEdit(m_addPopover);
        m_addTalent = new QLineEdit(m_addPopover);
        m_addDesc = new QLineEdit(m_addPopover);
        m_addMisc = new QLineEdit(m_addPopover);
        m_addToScene = new QCheckBox(tr("Add to the current scene"), m_addPopover);
        m_addToScene->setObjectName(QStringLiteral("addToSceneCheckbox"));
        form->addRow(tr("Name:"), m_addName);
        form->addRow(tr("Actor:"), m_addActor);
        form->addRow(tr("Talent:"), m_addTalent);
        form->addRow(tr("Description:"), m_addDesc);
        form->addRow(tr("Misc.:"), m_addMisc);
        form->addRow(QString(), m_addToScene);
        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(tr("Cancel"), m_addPopover);
        m_addButton = new QPushButton(tr("Add"), m_addPopover);
        m_addButton->setObjectName(QStringLiteral("addCharacterConfirmButton"));
        m_addButton->setDefault(true);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(m_addButton);
        form->addRow(buttons);
        // This connection has to exist before the default name is set further down, because that
        // setText is what first puts the Add button in the right state. A name of blanks only
        // counts as empty, which matches the trimming in addCharacterFromPopover.
        connect(m_addName, &QLineEdit::textChanged, this,
                [this](const QString& name) { m_addButton->setEnabled(!name.trimmed().isEmpty()); });
        // The Return key reaches addCharacterFromPopover without going through the button, so the
        // button's enabled state is tested here to keep an empty name out.
        connect(m_addName, &QLineEdit::returnPressed, this, [this] {
            if (m_addButton->isEnabled())
                addCharacterFromPopover();
        });
        connect(cancel, &QPushButton::clicked, m_addPopover, &QWidget::hide);
        connect(m_addButton, &QPushButton::clicked, this, &ZNCharacterEditorViewController::addCharacterFromPopover);
    }
    // The name is looked up on each opening, since the characters in the context may have changed
    // since the last one. It is selected at the end, so typing replaces it at once.
    m_addName->setText(ZNCharacter::findValidNameWithPrefix(QStringLiteral("No Name"), m_controller->context()));
    QRandomGenerator* random = QRandomGenerator::global();
    // bounded(1000) gives 0 to 999, so each channel lies between 0 and 0.4995: a draw of 500
    // becomes 0.25. Keeping every channel under one half means the colour is always a dark one.
    const double r = double(random->bounded(1000)) / 2000.0;
    const double g = double(random->bounded(1000)) / 2000.0;
    const double b = double(random->bounded(1000)) / 2000.0;
    // The colour is kept in a member because the character does not exist yet;
    // addCharacterFromPopover applies it once the user confirms.
    m_addingColour = QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    for (QLineEdit* field : {m_addActor, m_addTalent, m_addDesc, m_addMisc})
        field->clear();
    m_addPopover->adjustSize();
    // The move comes after adjustSize, as the popover's width is needed to line its right edge up
    // with that of the table. A table 600 wide and a popover 250 wide give an x of 350. A popup is
    // a window of its own, so the point is mapped to global coordinates.
    m_addPopover->move(m_allTable->mapToGlobal(QPoint(m_allTable->width() - m_addPopover->width(), 0)));
    m_addPopover->show();
    m_addName->setFocus();
    m_addName->selectAll();
}

// Creates the character from what the popover holds and then fills in the optional fields. Hiding
// the popover leaves its widgets and their text in place, so the fields can still be read after it
// has gone. If the controller returns no character, the method stops and no table is refreshed.
void ZNCharacterEditorViewController::addCharacterFromPopover()
{
    if (!m_controller || !m_addPopover)
        return;
    const QString name = m_addName->text().trimmed();
    qCDebug(lcScriptEditor) << "name =" << name << ",colour =" << m_addingColour;
    m_addPopover->hide();
    ZNCharacter* c = m_controller->addNewCharacterWithName(name);
    if (!c)
        return;
    // An empty field is stored as no value and not as an empty string. The text is not trimmed
    // here, so a field holding just blanks is stored as blanks; the name alone is trimmed.
    auto optional = [](const QLineEdit* field) {
        return field->text().isEmpty() ? std::nullopt : std::optional<QString>(field->text());
    };
    c->setColor(m_addingColour);
    c->setActorName(optional(m_addActor));
    c->setCharacterDesc(optional(m_addDesc));
    c->setTalent(optional(m_addTalent));
    c->setMiscInfo(optional(m_addMisc));
    // The row count of the scene's list is passed as the position, which puts the new character
    // behind the present entries: with 4 rows it goes in at index 4.
    if (m_addToScene->isChecked() && canDropCharacters())
        m_controller->addCharactersToCurrentScene({c}, m_controller->sceneCharacterArrayController().rowCount());
    refreshTables();
    updateQuickFilterCharacterList();
}

// Sets a new name after trimming it. An empty name or one equal to the present name leaves the
// character untouched, so closing an editor without a real change writes nothing and starts no
// updates. A character with no name yet compares as an empty string.
void ZNCharacterEditorViewController::renameCharacter(ZNCharacter* character, const QString& name)
{
    if (!character || character->isDeleted())
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == character->name().value_or(QString()))
        return;
    character->setName(trimmed);
    character->refreshNumberOfScriptLinesInfo();
    // Both tables show the name: the scene's through its entries, which did not change.
    refreshTables();
    // This follows setName because the quick filter and the filter title are rebuilt from the
    // characters' current names.
    notifyCharacterNameChanges();
}

// Brings everything that displays or depends on names up to date. The filter is held as positions
// in sortedCharacters(), and its title is made of names, so an active filter is applied again to
// the same characters to renew both.
void ZNCharacterEditorViewController::notifyCharacterNameChanges()
{
    updateQuickFilterCharacterList();
    if (ZNProject* p = project(); p && p->isCharacterFilteringActive()) {
        std::vector<ZNCharacter*> filtered;
        for (ZNCharacter* c : p->sortedCharacters())
            if (c->isFiltered().value_or(false))
                filtered.push_back(c);
        // Passing true for forNameChange keeps the show flags as they are. Without it, a rename
        // could show or hide characters when the setting that ties showing to filtering is on.
        filterWithSelectedCharacters(filtered, true);
    }
}

// Stores the colour first and tells the controller and the character afterwards, so that whatever
// reads the colour in response finds the new one.
void ZNCharacterEditorViewController::colourDidChange(ZNCharacter* character, const QColor& colour)
{
    if (!character || !m_controller)
        return;
    character->setColor(colour);
    m_controller->characterColourDidChange(character);
    character->colorPropertyDidChange();
    refreshTables();
}

void ZNCharacterEditorViewController::removeSelectedCharacter()
{
    if (!m_controller)
        return;
    auto* c = dynamic_cast<ZNCharacter*>(m_controller->allCharacterArrayController().selectedObject());
    if (!c)
        return;
    // The action may run after a question has been answered, by when the controller may be gone.
    // The QPointer then reads as null and the action does nothing.
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller] {
        if (controller)
            controller->removeSelectedCharacter();
    };
    // Lines are looked for in the whole project here, since the character leaves the project. The
    // scene variants below look in the option's own scene and pass true as the third argument.
    removeAskingIfSpoken(c, project() && project()->containsLinesOfCharacter(c), false, remove);
}

void ZNCharacterEditorViewController::removeSelectedCharacterFromScene()
{
    if (!m_controller)
        return;
    auto* option =
        dynamic_cast<ZNSceneCharacterOption*>(m_controller->sceneCharacterArrayController().selectedObject());
    if (!option)
        return;
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller] {
        if (controller)
            controller->removeSelectedSceneCharacter();
    };
    // Only lines in this scene count: a character with lines in scene 2 but none in scene 1 counts
    // as having no lines when its entry is removed from scene 1.
    ZNScene* scene = option->scene();
    removeAskingIfSpoken(option->character(), scene && scene->containsLinesOfCharacter(option->character()), true,
                         remove);
}

// Deletes one given character, whatever the selection is. The checks made on entry are repeated
// inside the action, because the view, its controller or the character's state may have changed
// while a question was open.
void ZNCharacterEditorViewController::deleteCharacter(ZNCharacter* character)
{
    if (!character || !m_controller)
        return;
    QPointer<ZNCharacterEditorViewController> self(this);
    auto remove = [self, character] {
        if (!self || !self->m_controller || character->isDeleted())
            return;
        self->m_controller->removeCharacter(character);
        // The notification is posted after the removal, so its observers see the list without the
        // character.
        self->post(kZNCharacterOrderChnageNotification);
    };
    removeAskingIfSpoken(character, project() && project()->containsLinesOfCharacter(character), false, remove);
}

void ZNCharacterEditorViewController::deleteCharacters(const std::vector<ZNCharacter*>& characters)
{
    if (characters.empty() || !m_controller)
        return;
    // A single character takes the path of deleteCharacter, with its own question and its check
    // for an already deleted character. From two on, one question covers the whole group.
    if (characters.size() == 1) {
        deleteCharacter(characters.front());
        return;
    }
    QPointer<ZNCharacterEditorViewController> self(this);
    auto remove = [self, characters] {
        if (!self || !self->m_controller)
            return;
        self->m_controller->removeCharacters(characters);
        self->post(kZNCharacterOrderChnageNotification);
    };
    // One character with lines is enough to make the question necessary. Of three characters where
    // just the second has lines, the search stops at the second and the question names all three.
    // If none has lines, the removal runs at once.
    const bool anyLines = std::any_of(characters.begin(), characters.end(), [this](const ZNCharacter* c) {
        return project() && project()->containsLinesOfCharacter(c);
    });
    if (anyLines)
        ask(tr("Removing character(s)"),
            tr("Removing '%1' will remove some lines as well, do you really want to do this?")
                .arg(namesOf(characters).join(QStringLiteral(", "))),
            {tr("Remove"), tr("Cancel")}, remove);
    else
        remove();
}

// Takes an entry out of its scene by way of the option itself and not of the selection, which lets
// the context menu act on a row that is not selected.
void ZNCharacterEditorViewController::deleteSceneCharacterOption(ZNSceneCharacterOption* option)
{
    if (!option || !m_controller)
        return;
    QPointer<ZNScriptEditController> controller(m_controller);
    auto remove = [controller, option] {
        if (controller && !option->isDeleted())
            controller->removeSceneCharacterOption(option);
    };
    ZNScene* scene = option->scene();
    removeAskingIfSpoken(option->character(), scene && scene->containsLinesOfCharacter(option->character()), true,
                         remove);
}

void ZNCharacterEditorViewController::addAllCharactersToCurrentScene()
{
    if (!m_controller || !m_controller->currentScene())
        return;
    ZNScene* scene = m_controller->currentScene();
    m_controller->addCharactersToScene(arrangedCharacters(), scene, int(scene->characterOption().size()) + 1);
    m_controller->reloadCurrentSceneCharacters();
}

void ZNCharacterEditorViewController::removeUnusedSceneCharacters()
{
    if (m_controller && m_controller->currentScene())
        m_controller->removeUnusedSceneCharactersFromScene(m_controller->currentScene());
}

// --- split and merge

bool ZNCharacterEditorViewController::combinedCharactersExist() const
{
    // The first combined name ends the search; a list without one is walked to its end.
    for (ZNCharacter* c : allCharacters())
        if (znIsCombinedCharacterName(nameOf(c)))
            return true;
    return false;
}

// Performs a split that has already been confirmed; both split commands end here. A refusal by the
// controller returns before any notification. After a success the names in the project have
// changed, so the quick filter and an active filter are renewed as after a rename. When all are
// split, this happens once for each character.
void ZNCharacterEditorViewController::splitCombinedCharacter(ZNCharacter* combined, const QStringList& names)
{
    if (!m_controller || !m_controller->splitCombinedCharacter(combined, names))
        return;
    post(kZNRefreshUserInterfaceNotification);
    notifyCharacterNameChanges();
}

void ZNCharacterEditorViewController::splitClickedCharacter()
{
    ZNCharacter* c = clickedCharacter();
    // No clicked character yields an empty list, so that case and a name with a single part both
    // fall under the test for fewer than two parts and get the same message.
    const QStringList parts = c ? znSplitCharacterNames(nameOf(c)) : QStringList();
    if (parts.size() < 2) {
        AlertRequest request;
        request.title = tr("Cannot split characters");
        request.message = tr("Selected character doesn't seem to be a combined character.");
        request.buttons = {tr("Close")};
        AlertService::instance().ask(request, sheetWindow(), [](AlertResponse) {});
        return;
    }
    qCDebug(lcScriptEditor) << nameOf(c) << "->" << parts;
    QPointer<ZNCharacterEditorViewController> self(this);
    ask(tr("Split characters"),
        tr("Do you really want to split combined character '%1' into %2 characters '%3'?")
            .arg(nameOf(c))
            .arg(parts.size())
            .arg(parts.join(QStringLiteral(", "))),
        {tr("Split"), tr("Cancel")}, [self, c, parts] {
            // The parts were worked out before the question, so the split uses exactly the names
            // the user was shown.
            if (self && !c->isDeleted())
                self->splitCombinedCharacter(c, parts);
        });
}

void ZNCharacterEditorViewController::splitAllCombinedCharacters()
{
    QPointer<ZNCharacterEditorViewController> self(this);
    ask(tr("Split characters"),
        tr("Do you really want to split all possible combined character into multiple characters?"),
        {tr("Split all"), tr("Cancel")}, [self] {
            if (!self)
                return;
            // A name that splits into fewer than two parts is passed over, so ordinary characters
            // are left alone. The deleted check is made for each character in turn, as the splits
            // done earlier in this loop change the set of characters.
            for (ZNCharacter* c : self->allCharacters()) {
                const QStringList parts = znSplitCharacterNames(nameOf(c));
                if (parts.size() >= 2 && !c->isDeleted())
                    self->splitCombinedCharacter(c, parts);
            }
        });
}

void ZNCharacterEditorViewController::mergeCharactersIntoClicked()
{
    // Merging works on the selection of the list of all characters, so a menu opened on the
    // scene's table is turned away.
    if (!m_controller || m_menuTable != m_allTable)
        return;
    ZNCharacter* target = characterOfRow(m_controller->allCharacterArrayController(), m_menuRow, false);
    if (!target)
        return;
    // The clicked character is the target and is left out of the sources, even when its row is
    // selected too. With rows 1, 3 and 4 selected and the menu opened on 3, rows 1 and 4 are
    // merged into 3. Nothing is asked when no source remains.
    std::vector<ZNCharacter*> sources;
    for (const QModelIndex& index : m_controller->allCharacterArrayController().selection().selectedRows())
        if (ZNCharacter* c = characterOfRow(m_controller->allCharacterArrayController(), index.row(), false);
            c && c != target)
            sources.push_back(c);
    if (sources.empty())
        return;
    QPointer<ZNCharacterEditorViewController> self(this);
    // Both names go into one arg() call, which fills the two places in a single pass, so a %2
    // inside a source's name is not taken for a place to fill.
    ask(tr("Merging Characters"),
        tr("Do you really want to merge '%1' into '%2'?")
            .arg(namesOf(sources).join(QStringLiteral(", ")), nameOf(target)),
        {tr("Merge"), tr("Cancel")}, [self, sources, target] {
            if (!self || !self->m_controller)
                return;
            bool all = true;
            // The merge call stands before && on purpose of order: the other way round, one
            // failure would short-circuit the rest and the remaining sources would not be tried.
            for (ZNCharacter* source : sources)
                all = self->m_controller->mergeCharacterInto(source, target) && all;
            if (!all)
                return;
            // The list is rearranged before the target is selected, since the merge can move the
            // target to another row.
            self->m_controller->allCharacterArrayController().rearrangeObjects();
            self->m_controller->allCharacterArrayController().selectRowContainingObject(target);
            self->post(kZNCharacterOrderChnageNotification);
        });
}

} // namespace zn
