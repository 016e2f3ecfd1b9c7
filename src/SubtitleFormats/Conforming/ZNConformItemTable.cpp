/*
 * Presents a vector of conform items as a table and lets the user change a row's action through a
 * combo box. The model works directly on the caller's vector, so an edit changes the items
 * themselves. A choice travels from the delegate's combo box through setModelData to setData,
 * which checks it, updates the item, and announces first the changed row and then the changed
 * action. Just the rows that offer more than one action can be edited, and paint draws the others
 * disabled.
 */
#include "SubtitleFormats/Conforming/ZNConformItemTable.h"

#include "SubtitleFormats/Conforming/ZNConformResultItem.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

namespace zn {

ZNConformItemTableModel::ZNConformItemTableModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void ZNConformItemTableModel::setItems(std::vector<ZNConformResultItem>* items)
{
    // The pointer changes inside the reset so that attached views drop their old indexes and ask
    // for the row count again, even when the same vector is passed after a change.
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ZNConformItemTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a table have no children.
    return parent.isValid() || !m_items ? 0 : int(m_items->size());
}

int ZNConformItemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNConformItemTableModel::data(const QModelIndex& index, int role) const
{
    if (!m_items || !index.isValid() || index.row() >= int(m_items->size()))
        return {};
    ZNConformResultItem& item = (*m_items)[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case CharacterColumn:
            return item.character();
        case TextColumn:
            return item.text();
        case InColumn:
            return item.timecodeInChange();
        case OutColumn:
            return item.timecodeOutChange();
        case ResultColumn:
            // The tooltip prefers the reason an item is invalid and falls back to the result word
            // the cell already shows.
            if (role == Qt::ToolTipRole)
                return item.invalidReason().value_or(item.result());
            return item.result();
        case ActionColumn:
            return ZNConformResultItem::actionNameForAction(item.selectedAction());
        }
    }
    // The edit value is a position in the list given under kActionsRole, so setEditorData can use
    // it directly as the combo box's current index.
    if (role == Qt::EditRole && index.column() == ActionColumn)
        return int(item.indexOfSelectedAction());
    if (role == kActionsRole && index.column() == ActionColumn)
        return item.allPossibleActions();
    if (role == Qt::ForegroundRole) {
        switch (index.column()) {
        case CharacterColumn:
            return item.characterColor();
        case InColumn:
            return item.timecodeInChangeColor();
        case OutColumn:
            return item.timecodeOutChangeColor();
        // Text, result and action share the item's overall colour; the delegate reads it from here
        // for the combo box's label.
        default:
            return item.color();
        }
    }
    return {};
}

QVariant ZNConformItemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case CharacterColumn:
        return tr("Character");
    case TextColumn:
        return tr("Text");
    case InColumn:
        return tr("Timecode In");
    case OutColumn:
        return tr("Timecode Out");
    case ResultColumn:
        return tr("Result");
    case ActionColumn:
        return tr("Action");
    }
    return {};
}

Qt::ItemFlags ZNConformItemTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // With one action or none there is nothing to choose. The same flag decides whether paint
    // shows the combo box enabled.
    if (index.column() == ActionColumn && index.data(kActionsRole).toStringList().size() > 1)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ZNConformItemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // An invalid index needs no test of its own: its column is -1, so the column test refuses it.
    if (role != Qt::EditRole || index.column() != ActionColumn || !m_items || index.row() >= int(m_items->size()))
        return false;
    ZNConformResultItem& item = (*m_items)[std::size_t(index.row())];
    bool ok = false;
    const int chosen = value.toInt(&ok);
    // With three actions, 0 to 2 are accepted. A combo box without a selection reports -1, which
    // is refused here.
    if (!ok || chosen < 0 || chosen >= item.allPossibleActions().size())
        return false;
    // Choosing the current action again succeeds without any signal, so it causes no refresh.
    if (quint32(chosen) != item.indexOfSelectedAction()) {
        item.setIndexOfSelectedAction(quint32(chosen));
        // The new index must be stored before this call, which updates the item for the action now
        // selected. The signals follow last, so that listeners read the finished item; dataChanged
        // spans columns 0 to 5, not just the action.
        item.updateWithSelectedActionChange();
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
        emit selectedActionDidChange(index.row());
    }
    return true;
}

void ZNConformActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // An option without a widget falls back to the application's style.
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    // The cell's panel goes first, as the background, then the combo box, then its label: the
    // complex control draws frame and arrow but not the current text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
    QStyleOptionComboBox combo;
    combo.rect = option.rect.adjusted(2, 1, -2, -1);
    combo.state = option.state | QStyle::State_Enabled;
    combo.palette = option.palette;
    combo.currentText = index.data(Qt::DisplayRole).toString();
    combo.palette.setColor(QPalette::ButtonText, index.data(Qt::ForegroundRole).value<QColor>());
    combo.editable = false;
    combo.frame = true;
    // The state was set to enabled above whatever the view passed in, so it is taken away again
    // for rows without a choice.
    if (!(index.flags() & Qt::ItemIsEditable))
        combo.state &= ~QStyle::State_Enabled;
    style->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, cell.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter, cell.widget);
}

// The popup waits for the next turn of the event loop, because the view places and fills the
// editor only after this method has returned it.
QWidget* ZNConformActionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QComboBox(parent);
    editor->setObjectName(QStringLiteral("actionComboBox"));
    // Chosen is done: the change shows in the row and the preview at once.
    // Opened by a click: the list drops down at once, as a combo box in the row would.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTimer::singleShot(0, editor, &QComboBox::showPopup);
    // This method is const but the delegate's signals are not, hence the cast.
    auto* self = const_cast<ZNConformActionDelegate*>(this);
    // The activated signal comes from a user's choice and not from setCurrentIndex, so filling the
    // editor commits nothing. The value is committed before closing, while the editor still exists
    // to be read.
    connect(editor, &QComboBox::activated, self, [self, editor] {
        emit self->commitData(editor);
        emit self->closeEditor(editor);
    });
    return editor;
}

void ZNConformActionDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The cast relies on createEditor making nothing but combo boxes.
    auto* combo = static_cast<QComboBox*>(editor);
    combo->clear();
    combo->addItems(index.data(ZNConformItemTableModel::kActionsRole).toStringList());
    // The list must be filled first, as an index is valid only among existing entries.
    combo->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

void ZNConformActionDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    model->setData(index, static_cast<QComboBox*>(editor)->currentIndex(), Qt::EditRole);
}

QSize ZNConformActionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Makes room for the combo box around the text: a hint of 60 by 18 becomes 100 by 24.
    size.rwidth() += 40;
    size.setHeight(std::max(size.height(), 24));
    return size;
}

} // namespace zn
