#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace zn {

class ZNCharacter;

struct ZNCharacterSelection {
    ZNCharacter* character = nullptr;
    bool selected = false;
};

// The rows of the character check list: every row in its current order, and explicitly the rows
// left after the search filter ("arranged"), which are the ones the table shows. Ticks of rows
// the filter hides are kept.
class ZNCharacterSelectionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TickColumn, NameColumn, ColumnCount };

    explicit ZNCharacterSelectionTableModel(QObject* parent = nullptr);

    const std::vector<ZNCharacterSelection>& characterSelections() const { return m_rows; }
    void setCharacterSelections(std::vector<ZNCharacterSelection> rows);
    // Positions in characterSelections of the shown rows, in table order.
    const std::vector<std::size_t>& arrangedRows() const { return m_arranged; }
    ZNCharacterSelection& arrangedSelection(int row) { return m_rows[m_arranged[std::size_t(row)]]; }
    const ZNCharacterSelection& arrangedSelection(int row) const { return m_rows[m_arranged[std::size_t(row)]]; }

    const QString& searchString() const { return m_search; }
    void setSearchString(const QString& search);

    // Rows sorted by the column, stable so equal names keep the owner's relative order.
    void sortByColumn(int column);
    // Changes ticks and tells the view; arrangedOnly limits the change to the shown rows.
    void setTicks(const std::function<bool(const ZNCharacterSelection&)>& tick, bool arrangedOnly);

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

    std::vector<ZNCharacterSelection> m_rows;
    std::vector<std::size_t> m_arranged;
    QString m_search;
};

} // namespace zn
