/*
 * Lets the user pick one of several tables by slider or number field, with a read-only preview of
 * the choice. Both controls and the preselection go through setIndexOfSelectedTableDataSet, which
 * keeps m_index, slider and field in step and rebuilds the preview. m_index counts from 1, and 0
 * stands for no choice. prepareWithTableDataSets has to supply the tables before a selection can
 * be read.
 */
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zn {

ZNMultipleTableDataSelectWindowController::ZNMultipleTableDataSelectWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNMultipleTableDataSelectWindowController"));
    setWindowTitle(tr("Choose a Table"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The document holds several tables. Choose the one to import:"), this));
    auto* row = new QHBoxLayout;
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("indexSlider"));
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_indexField = new QSpinBox(this);
    m_indexField->setObjectName(QStringLiteral("indexField"));
    m_maxLabel = new QLabel(this);
    m_maxLabel->setObjectName(QStringLiteral("maxValue"));
    row->addWidget(m_slider, 1);
    row->addWidget(m_indexField);
    row->addWidget(m_maxLabel);
    layout->addLayout(row);
    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("previewTable"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_preview, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    auto* ok = buttons->addButton(tr("Continue"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("confirm"));
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNMultipleTableDataSelectWindowController::confirmImport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNMultipleTableDataSelectWindowController::cancelImport);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setIndexOfSelectedTableDataSet(value); });
    connect(m_indexField, &QSpinBox::valueChanged, this, [this](int value) { setIndexOfSelectedTableDataSet(value); });
    resize(760, 480);
}

void ZNMultipleTableDataSelectWindowController::prepareWithTableDataSets(ZNFlatTables tables,
                                                                         bool shouldSelectLastDataSet)
{
    m_shouldSelectLast = shouldSelectLastDataSet;
    m_tables = std::move(tables);
    const int count = int(m_tables.size());
    for (QAbstractSlider* control : {static_cast<QAbstractSlider*>(m_slider)}) {
        // A new range can move the slider's value, and the signal would then run the setter before
        // m_index is reset below.
        const QSignalBlocker blocker(control);
        // With no tables the range is 1 to 1, as 1 to 0 would be no valid range.
        control->setRange(1, std::max(count, 1));
    }
    {
        const QSignalBlocker blocker(m_indexField);
        m_indexField->setRange(1, std::max(count, 1));
    }
    m_slider->setTickInterval(1);
    m_maxLabel->setText(maxValueString());
    m_index = 0; // so that the preselection rebuilds the preview
    // Counting from 1 makes the last index equal to the count: of 3 tables, this picks 3 or 1.
    setIndexOfSelectedTableDataSet(m_shouldSelectLast ? count : 1);
}

QString ZNMultipleTableDataSelectWindowController::maxValueString() const
{
    return QStringLiteral("/%1").arg(m_tables.size());
}

void ZNMultipleTableDataSelectWindowController::setIndexOfSelectedTableDataSet(qsizetype index)
{
    if (index == m_index)
        return;
    m_index = index;
    {
        // Blocked so that setting one control doesn't call back in here. A value outside the range
        // would be clamped by the control and come back as a different choice: 9 of 3 tables would
        // return as 3.
        const QSignalBlocker a(m_slider), b(m_indexField);
        m_slider->setValue(int(index));
        m_indexField->setValue(int(index));
    }
    updateTableColumns();
}

ZNFlatTable ZNMultipleTableDataSelectWindowController::selectedDataSet() const
{
    // Index 1 is element 0 of the vector. Any index outside the tables, 0 included, gives an empty
    // table, so callers have to expect one.
    if (m_index >= 1 && m_index <= qsizetype(m_tables.size()))
        return m_tables[size_t(m_index - 1)];
    return {};
}

std::shared_ptr<const ZNRawDataRefiner> ZNMultipleTableDataSelectWindowController::selectedDataRefiner() const
{
    // Each call makes a new refiner, of the same kind whichever table is selected.
    return std::make_shared<ZNSDIDataRefiner>();
}

void ZNMultipleTableDataSelectWindowController::updateTableColumns()
{
    const ZNFlatTable table = selectedDataSet();
    // The width is asked for at index 0 and used for every row; an empty table isn't asked at all.
    const int columns = table.isEmpty() ? 0 : int(table.columnCount(0));
    // clear() takes away the header texts along with the items, so the titles are set again, once
    // the new column count is in place.
    m_preview->clear();
    m_preview->setColumnCount(columns);
    m_preview->setRowCount(int(table.rowCount()));
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles.append(QStringLiteral("Col %1").arg(c + 1));
    m_preview->setHorizontalHeaderLabels(titles);
    // The preview widget takes ownership of each item, and the next clear() deletes them.
    for (int r = 0; r < int(table.rowCount()); ++r)
        for (int c = 0; c < columns; ++c)
            m_preview->setItem(r, c, new QTableWidgetItem(table.cell(r, c)));
    if (columns > 0) {
        // Columns share the viewport evenly, but none is narrower than 60 pixels: at 720 wide, 8
        // columns get 90 each, while 20 would get 36 and are given 60. The test above keeps an
        // empty table from dividing by zero.
        const int width = std::max(60, m_preview->viewport()->width() / columns);
        for (int c = 0; c < columns; ++c)
            m_preview->setColumnWidth(c, width);
    }
}

} // namespace zn
