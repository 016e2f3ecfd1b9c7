/*
 * Lets the user choose characters in a window-modal dialog that acts as delegate of its own list.
 * Each selection change the list reports switches Proceed on or off, so that button cannot end the
 * dialog while nothing is selected. Both buttons finish through done(), whose result code tells
 * the opener which one was used.
 */
#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

ZNBasicCharacterSelectionSheetWindowController::ZNBasicCharacterSelectionSheetWindowController(QWidget* sheetOwner)
    : QDialog(sheetOwner), m_list(new ZNCharacterSelectionTableViewController(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Select Characters"));
    auto* buttons = new QDialogButtonBox(this);
    m_proceed = buttons->addButton(tr("Proceed"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_proceed, &QPushButton::clicked, this, &ZNBasicCharacterSelectionSheetWindowController::proceed);
    connect(cancel, &QPushButton::clicked, this, &ZNBasicCharacterSelectionSheetWindowController::cancelSelection);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(360, 420);
    m_list->setDelegate(this);
    // Sets the button's first state and tooltip by hand rather than waiting for a selection
    // change. It must come after m_proceed is created, because the call dereferences it.
    characterSelectionTableViewControllerSelectionDidChange(m_list);
}

void ZNBasicCharacterSelectionSheetWindowController::proceed()
{
    done(1);
}

void ZNBasicCharacterSelectionSheetWindowController::cancelSelection()
{
    done(0);
}

void ZNBasicCharacterSelectionSheetWindowController::characterSelectionTableViewControllerSelectionDidChange(
    ZNCharacterSelectionTableViewController* list)
{
    const bool any = !list->selectedCharacters().empty();
    m_proceed->setEnabled(any);
    m_proceed->setToolTip(any ? tr("Proceed to next step with selected characters") : tr("No character selected"));
}

} // namespace zn
