#pragma once

#include "Platform/NotificationCenter.h"
#include "Reports/SceneCharacterReport/ZNSceneCharacterMatrix.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zn {

class Document;
class UserDefaults;
class ZNSceneCharacterMatrixCollectTask;

// The scene-by-character chart's sheet: collects the matrix in the background, previews it in
// the chosen data type and orientation, and on Export asks for a CSV file and writes it.
// Main thread.
class ZNSceneCharacterReportWindowController : public QDialog {
    Q_OBJECT
public:
    using Revealer = std::function<void(const QString& path)>;

    explicit ZNSceneCharacterReportWindowController(QWidget* parent = nullptr);
    ~ZNSceneCharacterReportWindowController() override;

    void setZnDocument(Document* document) { m_document = document; }
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    // Shows a written file in the file viewer.
    void setRevealer(Revealer reveal) { m_reveal = std::move(reveal); }

    // Shows the sheet and starts collecting.
    void showSceneCharacterReportSheet();
    void cancelExport();
    void confirmExport();
    bool isCollecting() const { return m_task != nullptr; }

    int indexOfSelectedDataType() const;
    void setIndexOfSelectedDataType(int type);
    // 0: characters in rows (the matrix transposed), 1: scenes in rows.
    int selectedRowData() const;
    void setSelectedRowData(int orientation);
    QString selectedFormatName() const;
    const std::vector<QStringList>& previewData() const { return m_previewData; }
    std::vector<QStringList> rawExportData() const;
    QTableWidget* reportTableView() const { return m_table; }

    void loadLastSelectionFromUserDefaults();
    void saveLastSelectionToUserDefaults();
    // The CSV file of the rows, written whole; on success the file is revealed.
    bool startExportToURL(const QString& path, const std::vector<QStringList>& rows);

private:
    void beginCollecting();
    void endCollecting();
    void reloadPreviewData();
    UserDefaults& defaults() const;

    QPointer<Document> m_document;
    UserDefaults* m_defaults = nullptr;
    Revealer m_reveal;
    std::optional<ZNSceneCharacterMatrix> m_matrix;
    std::shared_ptr<ZNSceneCharacterMatrixCollectTask> m_task;
    std::vector<QStringList> m_previewData;
    int m_indexOfSelectedFormat = 0;
    ScopedObserver m_forceCloseObserver;

    QTableWidget* m_table = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_exportButton = nullptr;
    QComboBox* m_dataType = nullptr;
    QComboBox* m_orientation = nullptr;
    QComboBox* m_format = nullptr;
};

} // namespace zn
