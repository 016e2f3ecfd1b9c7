/*
 * Lists a project's markers in a table sorted by time and keeps table, project and transport in
 * step. Setting the document installs an observer on its object context, and any change that
 * touches a marker runs fetch, which rebuilds the whole list and restores the selection by key. In
 * the other direction, a selection made by click or by the previous and next steps ends in
 * selectionChanged, which seeks the transport. Refreshing blocks the selection signals, so that
 * only a real choice moves the playhead.
 */
#include "TimeLineEditor/MarkerNavigator/ZNTimelineMarkerNavigationWindowController.h"

#include "Document/Document.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

// ---- Model ---------------------------------------------------------------------------------------

void ZNTimelineMarkerListModel::setMarkers(std::vector<ZNTimelineMarker*> markers)
{
    // The reset makes attached views drop their selection and indexes, so a caller that wants the
    // selection kept must restore it, as fetch does.
    beginResetModel();
    m_markers = std::move(markers);
    endResetModel();
}

int ZNTimelineMarkerListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_markers.size());
}

int ZNTimelineMarkerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZNTimelineMarkerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_markers.size()))
        return {};
    const ZNTimelineMarker* marker = m_markers[std::size_t(index.row())];
    // The model holds plain pointers, and a marker may be marked deleted before the next fetch
    // removes its row. Such a row shows blank cells until then.
    if (marker->isDeleted())
        return {};
    switch (index.column()) {
    case ColourColumn:
        return role == Qt::BackgroundRole || role == Qt::DecorationRole ? QVariant(marker->markingColour())
                                                                        : QVariant();
    case TimeColumn:
        return role == Qt::DisplayRole ? QVariant(marker->timecode()) : QVariant();
    case NameColumn:
        return role == Qt::DisplayRole ? QVariant(marker->markingName()) : QVariant();
    default:
        return {};
    }
}

QVariant ZNTimelineMarkerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColourColumn:
        return QString();
    case TimeColumn:
        return tr("Time");
    case NameColumn:
        return tr("Name");
    default:
        return {};
    }
}

// ---- Window --------------------------------------------------------------------------------------

ZNTimelineMarkerNavigationWindowController::ZNTimelineMarkerNavigationWindowController(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ZNTimelineMarkerNavigationWindow"));
    setWindowTitle(tr("Markers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("markerNavigatorTable"));
    // Setting the model gives the table a new selection model and its columns, so the column
    // widths and the selection connection below must come after it.
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(ZNTimelineMarkerListModel::ColourColumn, 16);
    m_table->setColumnWidth(ZNTimelineMarkerListModel::TimeColumn, 110);
    layout->addWidget(m_table);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    resize(300, 320);
}

ZNTimelineMarkerNavigationWindowController::~ZNTimelineMarkerNavigationWindowController() = default;

void ZNTimelineMarkerNavigationWindowController::setZnDocument(Document* document, ZNMainWindowTransport* transport)
{
    m_document = document;
    m_transport = transport;
    // Drops the observer of the former document first. With a null document none replaces it, and
    // the fetch at the end empties the table.
    m_changes = ScopedObserver();
    ObjectContext* context = document ? document->managedObjectContext() : nullptr;
    if (context)
        m_changes = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), context,
            [this](const Notification& notification) {
                // One notification can carry many objects. The first marker found in any of the
                // three lists is enough, because fetch reloads everything, so it runs at most once
                // per notification.
                const ObjectChanges changes = ObjectChanges::from(notification);
                for (const ObjectList* list : {&changes.inserted, &changes.updated, &changes.deleted})
                    for (ManagedObject* object : *list)
                        if (dynamic_cast<ZNTimelineMarker*>(object)) {
                            fetch();
                            return;
                        }
            },
            this));
    fetch();
}

void ZNTimelineMarkerNavigationWindowController::fetch()
{
    // The key is remembered instead of the row, because inserting, deleting or moving a marker in
    // time changes the rows, and the model reset clears the selection.
    const QString selectedKey =
        selectedRow() >= 0 ? m_model.markers()[std::size_t(selectedRow())]->uniqueKey() : QString();
    std::vector<ZNTimelineMarker*> markers;
    if (ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr) {
        markers = context->fetch<ZNTimelineMarker>();
        std::erase_if(markers, [](const ZNTimelineMarker* m) { return m->isDeleted(); });
        // A stable sort keeps markers at the same time in the order in which the context returned
        // them.
        std::stable_sort(markers.begin(), markers.end(), [](const ZNTimelineMarker* a, const ZNTimelineMarker* b) {
            return a->markingTime() < b->markingTime();
        });
    }
    // Without this, reselecting the row below would reach selectionChanged and seek the transport
    // at every change to a marker. The block lasts until the function returns.
    const QSignalBlocker quiet(m_table->selectionModel());
    m_model.setMarkers(std::move(markers));
    if (selectedKey.isEmpty())
        return;
    const auto& shown = m_model.markers();
    const auto it = std::find_if(shown.begin(), shown.end(),
                                 [&](const ZNTimelineMarker* m) { return m->uniqueKey() == selectedKey; });
    // If the selected marker is gone, nothing is selected and the transport stays where it is.
    if (it != shown.end())
        m_table->selectRow(int(it - shown.begin()));
}

int ZNTimelineMarkerNavigationWindowController::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ZNTimelineMarkerNavigationWindowController::selectRow(int row)
{
    // Ignores rows outside the list, which also covers an empty table and stepping past the last
    // marker.
    if (row < 0 || row >= m_model.rowCount())
        return;
    m_table->selectRow(row);
}

void ZNTimelineMarkerNavigationWindowController::selectPreviousMarker()
{
    // With nothing selected this gives max(0, -2) = 0, the first row. On the first row it stays
    // there, and as the selection does not change, no seek follows.
    selectRow(std::max(0, selectedRow() - 1));
}

void ZNTimelineMarkerNavigationWindowController::selectNextMarker()
{
    // With nothing selected, -1 + 1 picks the first row. On the last of five markers, 4 + 1 = 5 is
    // refused by selectRow.
    selectRow(selectedRow() + 1);
}

void ZNTimelineMarkerNavigationWindowController::selectionChanged()
{
    // A cleared selection also arrives here, as row -1, and must not seek. The transport may be
    // null, in which case the selection still changes but nothing moves.
    const int row = selectedRow();
    if (row < 0 || row >= int(m_model.markers().size()) || !m_transport)
        return;
    m_transport->seekToTimeInterval(m_model.markers()[std::size_t(row)]->markingTime(), this);
}

} // namespace zn
