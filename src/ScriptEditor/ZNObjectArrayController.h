#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <functional>
#include <vector>

namespace zn {

class ManagedObject;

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

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ManagedObject*> m_arranged;
    std::function<std::vector<ManagedObject*>()> m_source;
    LessThan m_lessThan;
    Filter m_filter;
    QItemSelectionModel m_selection;
};

// Ascending by a numeric key, absent values first: the "order" sorts of the character lists.
ZNObjectArrayController::LessThan znSortByNumber(const QString& key);

} // namespace zn
