/*
 * Edits the list of enclosure pairs in a table and shows in a preview which parts of a sample text
 * they match. The model holds the items; the popup turns them into a group for matching, for the
 * preview and for the owner's target. Cell edits reach the popup through itemsEdited, while a
 * change of the list as a whole resets the model, which makes the popup build its remove buttons
 * anew. Preview updates are delayed by half a second. Closing by button or by a click outside
 * takes the same path: save the list, then hand the group to the target.
 */
#include "GenericImport/UI/ZNNoteStringDetectorConfigViewController.h"

#include "GenericImport/Detector/GenericImportLog.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zn {

namespace L = ZNNoteStringDetectorItemList;

// Takes items in any order and sorts them. It does not emit itemsEdited, so callers that want a
// new preview must ask for it themselves.
void ZNNoteStringDetectorItemModel::setItems(ZNNoteStringDetectorItems items)
{
    beginResetModel();
    m_items = L::sortedByOrder(std::move(items));
    endResetModel();
}

// A flat table: a valid parent is a cell, and cells have no children.
int ZNNoteStringDetectorItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int ZNNoteStringDetectorItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Each column answers only its own roles: text for the pairs, a check state for Use. The remove
// column falls to the default, as its cells hold a button widget.
QVariant ZNNoteStringDetectorItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const auto& item = m_items[size_t(index.row())];
    switch (index.column()) {
    case OpenColumn:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(item.open) : QVariant();
    case CloseColumn:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(item.close) : QVariant();
    case UseColumn:
        return role == Qt::CheckStateRole ? QVariant(item.use ? Qt::Checked : Qt::Unchecked) : QVariant();
    default:
        return {};
    }
}

// Edits the item where it stands, without sorting or a reset, so the remove buttons stay. A column
// and role that do not belong together return false and signal nothing.
bool ZNNoteStringDetectorItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return false;
    auto& item = m_items[size_t(index.row())];
    if (index.column() == OpenColumn && role == Qt::EditRole)
        item.open = value.toString();
    else if (index.column() == CloseColumn && role == Qt::EditRole)
        item.close = value.toString();
    else if (index.column() == UseColumn && role == Qt::CheckStateRole)
        item.use = value.toInt() == Qt::Checked;
    else
        return false;
    emit dataChanged(index, index);
    emit itemsEdited();
    return true;
}

QVariant ZNNoteStringDetectorItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case OpenColumn:
        return tr("Open");
    case CloseColumn:
        return tr("Close");
    case UseColumn:
        return tr("Use");
    default:
        return QString();
    }
}

Qt::ItemFlags ZNNoteStringDetectorItemModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the table itself, which takes drops between its rows. Cells do
    // not get the drop flag, so a row cannot be dropped onto another.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == OpenColumn || index.column() == CloseColumn)
        flags |= Qt::ItemIsEditable;
    if (index.column() == UseColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QStringList ZNNoteStringDetectorItemModel::mimeTypes() const
{
    return {QString::fromLatin1(kDragType)};
}

QMimeData* ZNNoteStringDetectorItemModel::mimeData(const QModelIndexList& indexes) const
{
    // The view passes one index per selected cell, so a row turns up once for each of its columns.
    // Rows 2 and 0 selected over four columns give eight indexes and end as 0, 2: each row once,
    // in list order.
    std::vector<int> rows;
    for (const auto& index : indexes) {
        if (index.isValid() && std::find(rows.begin(), rows.end(), index.row()) == rows.end())
            rows.push_back(index.row());
    }
    // A null result tells the view there is nothing to drag.
    if (rows.empty())
        return nullptr;
    std::sort(rows.begin(), rows.end());
    ZNNoteStringDetectorItems dragged;
    for (int row : rows)
        dragged.push_back(m_items[size_t(row)]);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragType), L::jsonDataFromItems(dragged));
    return mime;
}

bool ZNNoteStringDetectorItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                                    const QModelIndex& parent) const
{
    // Between rows only, never onto one.
    return data && action == Qt::MoveAction && !parent.isValid() && row >= 0 &&
           data->hasFormat(QString::fromLatin1(kDragType));
}

// Reorders the list itself instead of inserting copies. The drag data carries items and not row
// numbers, so each is found again in the current list by equality.
bool ZNNoteStringDetectorItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                                 const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Data that does not parse becomes an empty list, which ends below as a drop that changes
    // nothing.
    const auto dragged =
        L::itemsFromJSONData(data->data(QString::fromLatin1(kDragType))).value_or(ZNNoteStringDetectorItems{});
    std::vector<int> rows;
    for (const auto& item : dragged) {
        const auto it = std::find(m_items.begin(), m_items.end(), item);
        if (it != m_items.end())
            rows.push_back(int(it - m_items.begin()));
    }
    if (rows.empty())
        return false;
    // The reset drops the view's cell widgets, and the modelReset handler then puts remove buttons
    // on the rows in their new order.
    beginResetModel();
    m_items = L::movedItems(m_items, rows, row);
    endResetModel();
    // The rows are in place already: the view must not remove the dragged ones afterwards.
    return false;
}

ZNNoteStringDetectorConfigViewController::ZNNoteStringDetectorConfigViewController(UserDefaults& defaults,
                                                                                   QWidget* parent)
    : QWidget(parent, Qt::Popup), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNNoteStringDetectorConfigViewController"));
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("noteStringDetectorTableView"));
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    // Makes the view show drops as insertions between rows instead of overwriting cells.
    m_table->setDragDropOverwriteMode(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& title, const char* name, auto slot) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(tr("Add"), "add", &ZNNoteStringDetectorConfigViewController::addDetectorItem);
    button(tr("Reset"), "reset", &ZNNoteStringDetectorConfigViewController::resetItemListToDefault);
    buttons->addStretch();
    // This is the class's own close, which hides the non-virtual QWidget::close. A close made
    // through a QWidget pointer skips it, and hideEvent then does its work.
    button(tr("Close"), "close", &ZNNoteStringDetectorConfigViewController::close);
    layout->addLayout(buttons);

    m_preview = new QTextEdit(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setReadOnly(true);
    layout->addWidget(m_preview);

    connect(&m_model, &ZNNoteStringDetectorItemModel::itemsEdited, this, [this] { refreshIfChanged(); });
    // Must be connected before the setItems call below, whose reset installs the first remove
    // buttons.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { installRemoveButtons(); });
    m_model.setItems(L::lastUsedItems(m_defaults));
    resize(420, 360);
}

ZNNoteStringDetectorConfigViewController::~ZNNoteStringDetectorConfigViewController() = default;

QTextDocument* ZNNoteStringDetectorConfigViewController::previewDocument() const
{
    return m_preview->document();
}

// Built anew from the model on each call, so it includes edits that are not yet saved or
// previewed.
ZNNoteStringDetectorGroup ZNNoteStringDetectorConfigViewController::selectedNoteStringDetectorGroup() const
{
    return L::groupFromItems(m_model.items());
}

void ZNNoteStringDetectorConfigViewController::installRemoveButtons()
{
    for (int row = 0; row < m_model.rowCount(); ++row) {
        auto* remove = new QToolButton(m_table);
        remove->setText(QStringLiteral("−"));
        remove->setToolTip(tr("Remove"));
        remove->setEnabled(m_model.items()[size_t(row)].canRemove);
        // The button remembers the item and not its row, since a row number goes stale when the
        // list changes. The click looks up where the item is now, and does nothing if it has gone.
        const QString uuid = m_model.items()[size_t(row)].uuid;
        connect(remove, &QToolButton::clicked, this, [this, uuid] {
            const auto& items = m_model.items();
            const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.uuid == uuid; });
            if (it != items.end())
                removeDetectorItem(int(it - items.begin()));
        });
        m_table->setIndexWidget(m_model.index(row, ZNNoteStringDetectorItemModel::RemoveColumn), remove);
    }
}

// The text shows unmarked at once and the marks follow with the delayed refresh. Forgetting the
// previous group keeps refreshIfChanged from taking the marks as up to date for the new text.
void ZNNoteStringDetectorConfigViewController::setPreviewString(const QString& text)
{
    m_previewString = text;
    m_preview->setPlainText(text);
    m_previousGroup.reset();
    requestRefresh();
}

// Places the popup just below the button. With the button at x 500 and 30 wide and a popup 420
// wide, 500 - 420 is not negative, so x becomes 110 and both right edges meet at 530. With the
// button at x 300 there is no room, and the left edges are aligned. Without a button it opens at
// the screen origin.
void ZNNoteStringDetectorConfigViewController::showAt(QWidget* button)
{
    adjustSize();
    QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QPoint();
    if (button && at.x() - width() >= 0)
        at.setX(at.x() - width() + button->width());
    move(at);
    show();
    raise();
}

void ZNNoteStringDetectorConfigViewController::addDetectorItem()
{
    auto items = m_model.items();
    items.push_back(L::newItemAfter(items));
    m_model.setItems(std::move(items));
    refreshIfChanged();
}

void ZNNoteStringDetectorConfigViewController::removeDetectorItem(int row)
{
    auto items = m_model.items();
    // Checked here as well as on the button, because the method is public and can be called with
    // any row.
    if (row < 0 || row >= int(items.size()) || !items[size_t(row)].canRemove)
        return;
    items.erase(items.begin() + row);
    m_model.setItems(std::move(items));
    refreshIfChanged();
}

// Replaces the edited list by the defaults; nothing is stored until the editor closes.
void ZNNoteStringDetectorConfigViewController::resetItemListToDefault()
{
    m_model.setItems(L::defaultItems());
    requestRefresh();
}

void ZNNoteStringDetectorConfigViewController::close()
{
    // QWidget::close() below hides the popup, and hideEvent would call back into this method. The
    // flag stops that, so one closing saves and reports once.
    if (m_closing)
        return;
    m_closing = true;
    // A refresh still waiting would only redraw a preview that is going away.
    m_refresh.cancel();
    if (!L::saveItems(m_model.items(), m_defaults))
        qCWarning(lcGenericImport, "Failed to save current config");
    // The target gets the edited group even when saving failed.
    if (m_target)
        m_target(selectedNoteStringDetectorGroup());
    QWidget::close();
    m_closing = false;
}

void ZNNoteStringDetectorConfigViewController::hideEvent(QHideEvent* event)
{
    // A popup also hides on a click outside it: that ends the editing as the close button does.
    QWidget::hideEvent(event);
    if (!m_closing)
        close();
}

void ZNNoteStringDetectorConfigViewController::refreshIfChanged()
{
    // Compares with the group last drawn, so an edit that leaves the group equal costs no redraw.
    // With no group drawn yet, it refreshes in any case.
    if (!m_previousGroup || !(selectedNoteStringDetectorGroup() == *m_previousGroup))
        requestRefresh();
}

void ZNNoteStringDetectorConfigViewController::requestRefresh()
{
    m_refresh.schedule(0.5, [this] { refreshPreview(); });
}

void ZNNoteStringDetectorConfigViewController::refreshPreview()
{
    const auto group = selectedNoteStringDetectorGroup();
    // Recorded even when there is no text to draw, so later edits have a group to compare with.
    m_previousGroup = group;
    if (m_previewString.isEmpty())
        return;
    QTextDocument* document = m_preview->document();
    document->clear();
    QTextCursor cursor(document);
    QTextCharFormat plain;
    plain.setForeground(QColor(Qt::lightGray));
    QTextCharFormat note;
    note.setForeground(QColor(Qt::white));
    note.setBackground(QColor(Qt::blue));
    // \R takes a carriage return with its line feed as one break. Matching then runs line by line,
    // so a note cannot reach across a break.
    const QStringList lines = m_previewString.split(QRegularExpression(QStringLiteral("\\R")));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines[l];
        qsizetype at = 0;
        // Needs matches in ascending order without overlap, as at marks the end of what is already
        // written. In a line of 12 characters, a match from 3 to 8 gives mid(0, 3) plain, the
        // match in note colours, and mid(8) for the last 4 characters plain.
        for (const auto& match : group.matchesFromString(line)) {
            cursor.insertText(line.mid(at, match.location - at), plain);
            cursor.insertText(match.matchingString, note);
            at = match.end();
        }
        cursor.insertText(line.mid(at), plain);
        // Breaks go between lines only, so the preview does not gain an empty line at its end.
        if (l + 1 < lines.size())
            cursor.insertText(QStringLiteral("\n"), plain);
    }
}

} // namespace zn
