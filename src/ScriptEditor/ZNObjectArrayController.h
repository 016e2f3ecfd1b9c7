#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <functional>
#include <vector>

namespace zn {

class ManagedObject;
class ZNItemColumns;

// A flat list of model objects arranged by a sort and a filter, with its selection: what the
// character tables and the language lists show. rearrangeObjects() re-applies both in one
// layout change; the selection stays on the same objects. Rows answer ZNRepresentedObjectRole
// with their ManagedObject*, and DisplayRole with the object's "name".
class ZNObjectArrayController : public QAbstractListModel {
    Q_OBJECT
public:
    using LessThan = std::function<bool(const ManagedObject*, const ManagedObject*)>;
    using Filter = std::function<bool(const ManagedObject*)>;

    explicit ZNObjectArrayController(QObject* parent = nullptr);

    void setSort(LessThan lessThan) { m_lessThan = std::move(lessThan); }
    void setFilter(Filter filter) { m_filter = std::move(filter); }
    // The content is read again from the source on every rearrangement.
    void setContentSource(std::function<std::vector<ManagedObject*>()> source);
    void rearrangeObjects();

    const std::vector<ManagedObject*>& arrangedObjects() const { return m_arranged; }
    QItemSelectionModel& selection() { return m_selection; }
    // The lowest selected row, or -1.
    int selectionIndex() const;
    void setSelectionIndex(int row);
    ManagedObject* selectedObject() const;
    void selectRowContainingObject(const ManagedObject* object);

    // The table's columns (not owned; none: one column of names).
    void setColumns(ZNItemColumns* columns);
    ZNItemColumns* columns() const { return m_columns; }
    // Every cell of the object's row changed; every row when none is given.
    void objectDidChange(const ManagedObject* object = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<ManagedObject*> m_arranged;
    std::function<std::vector<ManagedObject*>()> m_source;
    LessThan m_lessThan;
    Filter m_filter;
    ZNItemColumns* m_columns = nullptr;
    QItemSelectionModel m_selection;
};

// Ascending by a numeric key, absent values first: the "order" sorts of the character lists.
ZNObjectArrayController::LessThan znSortByNumber(const QString& key);

} // namespace zn
