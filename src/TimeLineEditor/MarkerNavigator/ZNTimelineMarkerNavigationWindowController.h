#pragma once

#include "Platform/NotificationCenter.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <vector>

class QTableView;

namespace zn {

class Document;
class ZNMainWindowTransport;
class ZNTimelineMarker;

// The markers of a project by time: colour, timecode and name.
class ZNTimelineMarkerListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColourColumn, TimeColumn, NameColumn, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    void setMarkers(std::vector<ZNTimelineMarker*> markers);
    const std::vector<ZNTimelineMarker*>& markers() const { return m_markers; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ZNTimelineMarker*> m_markers;
};

// A small window on top of the document window listing every marker of the project by time;
// choosing one moves the transport there. It follows the project while open: added, removed and
// recoloured markers show at once. One per document, kept until the document closes.
class ZNTimelineMarkerNavigationWindowController final : public QWidget {
    Q_OBJECT
public:
    explicit ZNTimelineMarkerNavigationWindowController(QWidget* parent = nullptr);
    ~ZNTimelineMarkerNavigationWindowController() override;

    // Null document: the navigator lets go of the project (the document is closing).
    void setZnDocument(Document* document, ZNMainWindowTransport* transport);
    Document* znDocument() const { return m_document; }
    void fetch();
    void selectPreviousMarker();
    void selectNextMarker();
    QTableView* tableView() const { return m_table; }
    ZNTimelineMarkerListModel& model() { return m_model; }
    // The row of the selected marker, or -1.
    int selectedRow() const;

private:
    void selectRow(int row);
    void selectionChanged();
    Document* m_document = nullptr;
    ZNMainWindowTransport* m_transport = nullptr;
    ZNTimelineMarkerListModel m_model;
    QTableView* m_table = nullptr;
    ScopedObserver m_changes;
};

} // namespace zn
