#pragma once

#include <QDialog>

class QCheckBox;

namespace zn {

// Asks which changes a merge import applies. Window-modal on the import sheet; ends with 1 to go
// on, 0 to cancel. The owner keeps one and reuses it, so a second merge starts from the choices
// of the first.
class ZNMergeImportOptionWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNMergeImportOptionWindowController(QWidget* sheetOwner = nullptr);

    // What is offered; a choice not offered stays off and cannot be changed.
    void setOffers(bool canAddLines, bool canAddScenes, bool canDeleteLines, bool canDeleteScenes);

    bool shouldAddLines() const;
    bool shouldAddScenes() const;
    bool shouldDeleteLines() const;
    bool shouldDeleteScenes() const;

    void confirmMergeImport() { done(1); }
    void cancelMergeImport() { done(0); }

private:
    QCheckBox* m_addLines = nullptr;
    QCheckBox* m_addScenes = nullptr;
    QCheckBox* m_deleteLines = nullptr;
    QCheckBox* m_deleteScenes = nullptr;
};

} // namespace zn
