#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <vector>

class QItemSelectionModel;

namespace zn {

class ManagedObject;

struct ZNCheckListRow {
    ManagedObject* item = nullptr;
    bool selected = false;
};

// The rows of a check list of model objects (characters, languages): every row in its current
// order, and explicitly the rows left after the search filter ("arranged"), which are the ones
// the table shows. Ticks of rows the filter hides are kept.
class ZNCheckListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TickColumn, NameColumn, ColumnCount };
    using Title = std::function<QString(const ManagedObject*)>;

    ZNCheckListModel(Title title, QString nameHeader, QObject* parent = nullptr);

    const std::vector<ZNCheckListRow>& rows() const { return m_rows; }
    void setRows(std::vector<ZNCheckListRow> rows);
    // Positions in rows() of the shown rows, in table order.
    const std::vector<std::size_t>& arrangedRows() const { return m_arranged; }
    const ZNCheckListRow& arrangedRow(int row) const { return m_rows[m_arranged[std::size_t(row)]]; }
    std::vector<ManagedObject*> tickedItems() const;

    const QString& searchString() const { return m_search; }
    void setSearchString(const QString& search);

    // Rows sorted by the column, stable so equal names keep the owner's relative order.
    void sortByColumn(int column);
    using TickRule = std::function<bool(const ZNCheckListRow&)>;
    // Changes ticks and tells the view; arrangedOnly limits the change to the shown rows.
    void setTicks(const TickRule& tick, bool arrangedOnly);
    // The rules of the check lists' menu commands.
    static bool tickAll(const ZNCheckListRow&) { return true; }
    static bool tickNone(const ZNCheckListRow&) { return false; }
    static bool tickReversed(const ZNCheckListRow& row) { return !row.selected; }
    // Ticked rows stay ticked and the items' rows are ticked too; or only the items' rows.
    static TickRule tickAlso(std::vector<ManagedObject*> items);
    static TickRule tickOnly(std::vector<ManagedObject*> items);
    static TickRule untick(std::vector<ManagedObject*> items);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A tick box was clicked.
    void tickChanged();

private:
    void rearrange();

    Title m_title;
    QString m_nameHeader;
    std::vector<ZNCheckListRow> m_rows;
    std::vector<std::size_t> m_arranged;
    QString m_search;
};

// The rows a context-menu command acts on: the right-clicked row alone when it lies outside the
// selection, else the selected rows; rows past the shown ones are ignored.
std::vector<int> highlightedCheckListRows(const QItemSelectionModel* selection, int clickedRow, int rowCount);

} // namespace zn
