#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

namespace zn {

class ZNConformResultItem;

// The review's items as table rows: character, text, the in and out changes, the result word
// and the chosen action, each in the item's colours. Setting the action column's edit value (an
// index into the offered actions) changes the item's action.
class ZNConformItemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CharacterColumn, TextColumn, InColumn, OutColumn, ResultColumn, ActionColumn, ColumnCount };
    // The offered action texts of a row, in the action column.
    static constexpr int kActionsRole = Qt::UserRole + 1;

    explicit ZNConformItemTableModel(QObject* parent = nullptr);

    // Not owned; null shows nothing. Call again after the vector changed.
    void setItems(std::vector<ZNConformResultItem>* items);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // A row's action was changed by the user.
    void selectedActionDidChange(int row);

private:
    std::vector<ZNConformResultItem>* m_items = nullptr;
};

// Shows the action column as a combo box in every row and edits it with one.
class ZNConformActionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zn
