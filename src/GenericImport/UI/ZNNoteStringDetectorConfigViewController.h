#pragma once

#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"
#include "Platform/MainQueue.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>

class QTableView;
class QTextEdit;
class QTextDocument;

namespace zn {

class UserDefaults;

// The list of enclosure pairs being edited, sorted by order; rows are reordered by dragging.
class ZNNoteStringDetectorItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { OpenColumn, CloseColumn, UseColumn, RemoveColumn, ColumnCount };
    static constexpr const char* kDragType = "application/x-zn-note-detector-dnd";

    explicit ZNNoteStringDetectorItemModel(QObject* parent = nullptr) : QAbstractTableModel(parent) { }

    const ZNNoteStringDetectorItems& items() const { return m_items; }
    void setItems(ZNNoteStringDetectorItems items);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void itemsEdited();

private:
    ZNNoteStringDetectorItems m_items;
};

// The editor of the enclosure list, shown as a popup at its owner's button, with a preview of
// what the list takes out of the owner's sample text. Main thread only.
class ZNNoteStringDetectorConfigViewController : public QWidget {
    Q_OBJECT
public:
    using Target = std::function<void(const ZNNoteStringDetectorGroup&)>;

    explicit ZNNoteStringDetectorConfigViewController(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNNoteStringDetectorConfigViewController() override;

    // Called when the editor closes, with the group of the edited list.
    void setTarget(Target target) { m_target = std::move(target); }
    void setPreviewString(const QString& text);
    // Opens at the button, on its left side when there is room.
    void showAt(QWidget* button);

    ZNNoteStringDetectorItemModel& model() { return m_model; }
    QTextDocument* previewDocument() const;
    ZNNoteStringDetectorGroup selectedNoteStringDetectorGroup() const;

    void addDetectorItem();
    void removeDetectorItem(int row);
    void resetItemListToDefault();
    void close();
    bool refreshIsPending() const { return m_refresh.isPending(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refreshIfChanged();
    void requestRefresh();
    void refreshPreview();
    void installRemoveButtons();

    UserDefaults& m_defaults;
    ZNNoteStringDetectorItemModel m_model;
    QTableView* m_table = nullptr;
    QTextEdit* m_preview = nullptr;
    QString m_previewString;
    std::optional<ZNNoteStringDetectorGroup> m_previousGroup;
    DelayedCall m_refresh;
    Target m_target;
    bool m_closing = false;
};

} // namespace zn
