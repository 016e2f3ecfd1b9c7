/*
 * Builds a small dialog of four check boxes and reports which of them count for a merge. The owner
 * calls setOffers before opening it, then reads the should methods once the dialog has ended with
 * 1. Enabled and checked are kept apart: the first says what this merge offers, the second what
 * the user chose.
 */
#include "GenericImport/UI/ZNMergeImportOptionWindowController.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

ZNMergeImportOptionWindowController::ZNMergeImportOptionWindowController(QWidget* sheetOwner) : QDialog(sheetOwner)
{
    setObjectName(QStringLiteral("ZNMergeImportOptionWindowController"));
    setWindowTitle(tr("Merge Import"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(tr("The table names scenes and lines of this project. Choose what the import changes:"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    // Boxes appear in the order of these calls, and the object name is what findChild can look
    // them up by.
    auto box = [&](const QString& title, const char* name) {
        auto* check = new QCheckBox(title, this);
        check->setObjectName(QString::fromLatin1(name));
        layout->addWidget(check);
        return check;
    };
    m_addScenes = box(tr("Add scenes the project does not have"), "addScenes");
    m_addLines = box(tr("Add lines the project does not have"), "addLines");
    m_deleteScenes = box(tr("Delete scenes the table does not name"), "deleteScenes");
    m_deleteLines = box(tr("Delete lines the table does not name"), "deleteLines");
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    auto* merge = buttons->addButton(tr("Merge"), QDialogButtonBox::AcceptRole);
    merge->setObjectName(QStringLiteral("confirm"));
    // Return confirms the merge.
    merge->setDefault(true);
    // Both slots end in done(), which hides the dialog without deleting it, so the checks survive
    // for the next use.
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNMergeImportOptionWindowController::confirmMergeImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNMergeImportOptionWindowController::cancelMergeImport);
    layout->addWidget(buttons);
    // Until the owner makes its offers, all four answers are false.
    setOffers(false, false, false, false);
}

// Changes only the enabled state, never the check. With "Delete lines" checked, canDeleteLines
// false makes shouldDeleteLines() false, and a later true brings the old choice back. Lines come
// before scenes here, unlike on screen; swapped arguments would still compile.
void ZNMergeImportOptionWindowController::setOffers(bool canAddLines, bool canAddScenes, bool canDeleteLines,
                                                    bool canDeleteScenes)
{
    const std::pair<QCheckBox*, bool> offers[] = {{m_addLines, canAddLines},
                                                  {m_addScenes, canAddScenes},
                                                  {m_deleteLines, canDeleteLines},
                                                  {m_deleteScenes, canDeleteScenes}};
    for (auto [check, offered] : offers)
        check->setEnabled(offered);
}

// A choice counts only while it is offered: a deletion left checked from an earlier merge must
// not apply to one that has nothing to delete.
bool ZNMergeImportOptionWindowController::shouldAddLines() const
{
    return m_addLines->isEnabled() && m_addLines->isChecked();
}
bool ZNMergeImportOptionWindowController::shouldAddScenes() const
{
    return m_addScenes->isEnabled() && m_addScenes->isChecked();
}
bool ZNMergeImportOptionWindowController::shouldDeleteLines() const
{
    return m_deleteLines->isEnabled() && m_deleteLines->isChecked();
}
bool ZNMergeImportOptionWindowController::shouldDeleteScenes() const
{
    return m_deleteScenes->isEnabled() && m_deleteScenes->isChecked();
}

} // namespace zn
