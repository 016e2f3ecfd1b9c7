#pragma once

#include "SubtitleFormats/Conforming/ZNConformResultItem.h"
#include "SubtitleFormats/Conforming/ZNConformingPreviewView.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QDialogButtonBox;
class QProgressBar;
class QPushButton;
class QTableView;

namespace zn {

class Document;
class ZNConformDataLoader;
class ZNConformDataValidator;
class ZNConformItemTableModel;

// The review of a change list: its items in a table with an action to choose per row, the
// two-band preview, and the confirmation before conforming. Ends with 1 to conform, 0 to give
// up. Main thread.
class ZNConformingWindowController : public QDialog, public ZNConformingPreviewViewDelegate {
    Q_OBJECT
public:
    explicit ZNConformingWindowController(QWidget* parent = nullptr);
    ~ZNConformingWindowController() override;

    void setDataLoader(std::shared_ptr<ZNConformDataLoader> loader) { m_dataLoader = std::move(loader); }
    void setValidator(std::shared_ptr<ZNConformDataValidator> validator) { m_validator = std::move(validator); }
    // Validates and makes the items on a copy of the document's project; the table fills when
    // they come, and a failed validation asks whether to go on.
    void startLoadingConformingData(Document& document);
    bool isLoading() const { return m_loading; }

    const std::vector<ZNConformResultItem>& lines() const { return m_lines; }
    bool canConform() const { return m_canConform; }

    // The buttons.
    void startConform();
    void cancelConform();
    void askConfirmation();
    void showInvalidAlert(const QString& message);
    void selectedActionDidChange(int row);
    void tableViewSelectionDidChange();
    void conformingPreviewView(ZNConformingPreviewView& view, const QStringList& lineIDs) override;

    QTableView* conformItemTableView() const { return m_conformItemTableView; }
    ZNConformingPreviewView* previewView() const { return m_previewView; }
    ZNConformItemTableModel* conformItemArrayController() const { return m_conformItemArrayController; }

signals:
    // The items are in the table (and the validation's question, if any, is up).
    void loadingDidEnd();

private:
    void setLines(std::vector<ZNConformResultItem> items, bool valid, const QString& message);
    void setCanConform(bool can);

    std::vector<ZNConformResultItem> m_lines;
    bool m_canConform = false;
    bool m_loading = false;
    quint64 m_loadGeneration = 0; // a later load makes an earlier one's result stale
    std::shared_ptr<ZNConformDataLoader> m_dataLoader;
    std::shared_ptr<ZNConformDataValidator> m_validator;
    ZNConformItemTableModel* m_conformItemArrayController = nullptr;
    QTableView* m_conformItemTableView = nullptr;
    ZNConformingPreviewView* m_previewView = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_conformButton = nullptr;
};

} // namespace zn
