#pragma once

#include "CharacterEditor/ZNCharacterSelectionTableViewController.h"

#include <QDialog>

class QPushButton;

namespace zn {

// A window-modal sheet with the character list and Proceed / Cancel, opened before an export of
// chosen characters. Ends with 1 on Proceed (read selectedCharacters then) and 0 on Cancel.
class ZNBasicCharacterSelectionSheetWindowController : public QDialog,
                                                       public ZNCharacterSelectionTableViewControllerDelegate {
    Q_OBJECT
public:
    explicit ZNBasicCharacterSelectionSheetWindowController(QWidget* sheetOwner);

    ZNCharacterSelectionTableViewController* characterSelectionViewController() const { return m_list; }
    QPushButton* proceedButton() const { return m_proceed; }

    void proceed();
    void cancelSelection();

    void
    characterSelectionTableViewControllerSelectionDidChange(ZNCharacterSelectionTableViewController* list) override;

private:
    ZNCharacterSelectionTableViewController* m_list = nullptr;
    QPushButton* m_proceed = nullptr;
};

} // namespace zn
