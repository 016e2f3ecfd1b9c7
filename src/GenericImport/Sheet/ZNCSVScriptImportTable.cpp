/*
 * Shows the import sheet's rows in a table view, with a tick box in column 0 and the file's cells
 * after it. The model keeps no data: counts, titles and cells are read from the sheet when the
 * view asks, and edits go back to the sheet. The header passes presses on a section to its
 * delegate, which can open something there instead of the usual header handling.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"

#include <QMouseEvent>

namespace zn {

// --- header

ZNCSVScriptImportTableHeaderView::ZNCSVScriptImportTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

void ZNCSVScriptImportTableHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int section = logicalIndexAt(point);
    if (section >= 0) {
        const int left = sectionViewportPosition(section);
        const int right = left + sectionSize(section);
        // Presses near either edge stay with QHeaderView, which starts a column resize there; the
        // delegate would otherwise swallow them.
        if (point.x() - left <= kEdgeMargin || right - point.x() <= kEdgeMargin) {
            QHeaderView::mousePressEvent(event);
            return;
        }
    }
    if (delegate && delegate(section, point)) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// --- table model

ZNCSVScriptImportTableModel::ZNCSVScriptImportTableModel(ZNCSVScriptImportWindowController& sheet)
    : QAbstractTableModel(&sheet), m_sheet(sheet)
{
}

int ZNCSVScriptImportTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0, as QAbstractItemModel expects of flat
    // models.
    return parent.isValid() ? 0 : int(m_sheet.m_rowData.size());
}

int ZNCSVScriptImportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sheet.m_numberOfColumns);
}

QVariant ZNCSVScriptImportTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_sheet.m_rowData.size())
        return {};
    const ZNScriptImportDataRow& row = *m_sheet.m_rowData[size_t(index.row())];
    const int column = index.column();
    if (column == 0)
        return role == Qt::CheckStateRole ? QVariant(row.shouldImport ? Qt::Checked : Qt::Unchecked) : QVariant();
    // Column 0 is the tick box, so table column 3 shows value 2 of the row.
    const qsizetype cell = column - 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Rows may be shorter than the widest one; their lacking cells read as empty text.
        return cell < row.rowDataValues.size() ? row.rowDataValues[cell] : QString();
    case Qt::ForegroundRole:
        return row.colourOfDataAtIndex(cell) == ZNCellColour::Red ? QVariant(QColor(Qt::red)) : QVariant();
    case Qt::ToolTipRole: {
        const std::optional<QString> tip = row.toolTipOfDataAtIndex(cell);
        return tip ? QVariant(*tip) : QVariant();
    }
    default:
        return {};
    }
}

bool ZNCSVScriptImportTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    if (index.column() == 0 && role == Qt::CheckStateRole) {
        m_sheet.changeShouldImport(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (index.column() > 0 && role == Qt::EditRole) {
        m_sheet.rowDataDidEndEdit(index.row(), index.column(), value.toString());
        return true;
    }
    return false;
}

QVariant ZNCSVScriptImportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Counts the rows shown, from 1, so title and header lines left out of the rows are not
    // counted.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_sheet.titleOfColumn(section);
}

Qt::ItemFlags ZNCSVScriptImportTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void ZNCSVScriptImportTableModel::reload()
{
    // Nothing stands between the two calls because the rows and the column count live in the
    // sheet; the reset makes the view ask for counts, titles and cells anew.
    beginResetModel();
    endResetModel();
}

} // namespace zn
