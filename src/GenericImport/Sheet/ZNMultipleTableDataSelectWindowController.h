#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace zn {

// Lets the user pick one of the tables of an office document, with a preview of it. Ends with
// kContinue to import the chosen table, 0 to cancel.
class ZNMultipleTableDataSelectWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContinue = -1002;

    explicit ZNMultipleTableDataSelectWindowController(QWidget* parent = nullptr);

    void prepareWithTableDataSets(ZNFlatTables tables, bool shouldSelectLastDataSet);
    qsizetype numberOfTableDataSets() const { return qsizetype(m_tables.size()); }
    qsizetype indexOfSelectedTableDataSet() const { return m_index; } // from 1
    void setIndexOfSelectedTableDataSet(qsizetype index);
    QString maxValueString() const;
    ZNFlatTable selectedDataSet() const;
    std::shared_ptr<const ZNRawDataRefiner> selectedDataRefiner() const;
    QTableWidget* previewTable() const { return m_preview; }

    void cancelImport() { done(0); }
    void confirmImport() { done(kContinue); }

private:
    void updateTableColumns();

    ZNFlatTables m_tables;
    qsizetype m_index = 1;
    bool m_shouldSelectLast = false;
    QTableWidget* m_preview = nullptr;
    QSlider* m_slider = nullptr;
    QSpinBox* m_indexField = nullptr;
    QLabel* m_maxLabel = nullptr;
};

} // namespace zn
