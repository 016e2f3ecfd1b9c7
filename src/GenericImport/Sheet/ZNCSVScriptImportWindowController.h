#pragma once

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"
#include "Platform/NotificationCenter.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHeaderView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace zn {

class Document;
class UndoManager;
class UserDefaults;
class ZNCSVScriptImportTypeSelectPopoverViewController;
class ZNCSVScriptImportWindowController;
class ZNMergeImportOptionWindowController;
class ZNMergeProjectEvaluator;
class ZNNoteStringDetectorConfigViewController;
class ZNProject;
class ZNScriptColumnTypeDetector;
class ZNSingleLanguageSelectionViewController;

// A header that leaves clicks near a section's edges to resizing and hands the others to its
// delegate.
class ZNCSVScriptImportTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // (section or -1, point in the header) → handled
    using Delegate = std::function<bool(int, QPoint)>;
    explicit ZNCSVScriptImportTableHeaderView(QWidget* parent = nullptr);
    Delegate delegate;
    static constexpr int kEdgeMargin = 2;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The rows of the sheet: an include check box, then one column per cell.
class ZNCSVScriptImportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ZNCSVScriptImportTableModel(ZNCSVScriptImportWindowController& sheet);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void reload();

private:
    ZNCSVScriptImportWindowController& m_sheet;
};

// The sheet in which a delimited script table becomes typed rows before the import writes them:
// the file is read and its column types guessed in the background, the user checks rows, types,
// language and options, and the import task runs from here. Window-modal on the document window.
class ZNCSVScriptImportWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNCSVScriptImportWindowController(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNCSVScriptImportWindowController() override;

    QPointer<Document> znDocument;
    // shownPath: the file the user chose when path is a copy read in its place.
    void setUrlToImport(const QString& path, const QString& shownPath = QString());
    QString urlToImport() const { return m_path; }
    QString pathToImport() const; // the shown path, with "~" for the home folder
    QChar delimiter = u',';

    void prepareWindow();
    void startLoadCSVRowFromFile() { startLoadCSVRowFromFileWithColumnTypeDetection(true); }
    void startLoadCSVRowFromFileWithColumnTypeDetection(bool detect);
    void reloadFile() { startLoadCSVRowFromFile(); }
    void setFirstLineAsHeader(bool header); // the check box: reloads
    bool firstLineAsHeader() const { return m_firstLineAsHeader; }
    bool isBusy() const { return m_busy; }

    // The rows of a raw table; the first is the header when asked.
    // titleLines: lines above the header, left out with it.
    static ZNScriptImportDataRows mapRawRows(const std::vector<QStringList>& rows, bool firstLineAsHeader,
                                             QStringList* firstLineRawData, std::uint64_t* numberOfColumns,
                                             qsizetype titleLines = 0);
    // The lines of a title (one cell each) above a line that reads as a header; 0 when there is none.
    static qsizetype titleLinesAboveHeader(const ZNScriptColumnTypeDetector& detector,
                                           const std::vector<QStringList>& rows);

    const ZNScriptImportDataRows& rowData() const { return m_rowData; }
    std::uint64_t numberOfColumns() const { return m_numberOfColumns; }
    ZNScriptImportDataColumns& detectedColumns() { return m_detectedColumns; }
    QString originalString() const { return m_originalString; }
    ZNScriptImportDataRows filteredRowData() const;

    // Table.
    QTableView* tableView() const { return m_table; }
    ZNCSVScriptImportTableHeaderView* headerView() const { return m_header; }
    ZNCSVScriptImportTypeSelectPopoverViewController* typePopover() const { return m_popover; }
    void readjustTableColumns(std::uint64_t count);
    void configureColumns();
    QString titleOfColumn(int column) const;
    bool tableColumnHeaderDidSelect(int index, QPoint location);
    void changeShouldImport(int row, bool on);
    void rowDataDidEndEdit(int row, int column, const QString& text);
    void startRescan();
    std::vector<qsizetype> columnIndexesOfType(ZNImportColumnType type) const;

    // Options.
    const QList<ZNFramesPerSecondOption>& allFps() const { return m_allFps; }
    int selectedFpsIndex() const { return m_selectedFpsIndex; }
    void setSelectedFpsIndex(int index); // runs the frame-rate check
    const std::optional<ZNLanguageTemplate>& selectedLanguageTemplate() const { return m_selectedLanguageTemplate; }
    void setSelectedLanguageTemplate(std::optional<ZNLanguageTemplate> language);
    void changeLanguage();
    void detectDefaultLanguage();
    bool asFeetAndFrames() const { return m_asFeetAndFrames; }
    void setAsFeetAndFrames(bool on);
    bool shouldSplitSentences = false;
    bool extractOnScreenNotes = false;
    int selectedOnScreenNoteEnclosureIndex = 1;
    bool shouldAppendLinesIfNoOtherColumnTypeProvided = false;
    ZNNoteStringDetectorGroup noteExtractorGroup;
    void updateNoteStringDetectorGroup(const ZNNoteStringDetectorGroup& group);
    void openNoteExtractConfigPopover();
    QString collectedScriptDialogueColumnString() const;

    // Validation and start.
    bool canStartImport() const { return m_canStartImport; }
    QString fpsToolTip() const { return m_fpsToolTip; }
    void checkFramerateValidity();
    virtual bool canConfigureAvoidOverlap() const { return true; }
    virtual bool canConfigureEndTimeAdjustment() const { return !hasTimecodeOutColumnType(); }
    bool hasTimecodeOutColumnType() const;
    ZNScriptImportDataRows processedRowData() const;
    ZNScriptImportDataRows combineScriptOnlyLines(const ZNScriptImportDataRows& rows, bool append,
                                                  bool toComment) const;
    QStringList columnValuesOfType(ZNImportColumnType type, const ZNScriptImportDataRows& rows) const;
    bool isMergeEvaluationRequired() const;
    void confirmImport();
    virtual void cancelImport();

    // The frame-rate check's verdict on the highest frame number among rows.
    struct FramerateVerdict {
        bool ok = true;
        QString toolTip;
        // Force import may start it all the same.
        bool forceable = true;
    };
    // The lowest frames field of three digits.
    static constexpr std::uint64_t kFramesNoRateCounts = 100;
    static FramerateVerdict framerateVerdict(const ZNScriptImportDataRows& includedRows, float rate);

signals:
    void busyChanged(bool busy);

protected:
    virtual void doStartImport();
    virtual void enableAfterBackgroundTask();
    void disableBeforeBackgroundTask();
    void importWithMerge();
    std::optional<QString> selectedLanguageCode() const;
    ZNScriptColumnTypeDetector& detector();
    QPushButton* m_reloadButton = nullptr;
    QPushButton* m_rescanButton = nullptr;
    QComboBox* m_fpsPopUp = nullptr;
    QCheckBox* m_feetAndFrames = nullptr;
    UserDefaults& m_defaults;

private:
    struct LoadResult;
    void buildLayout();
    void handBack(LoadResult result);
    // rowsValidated: the included rows were validated at the selected rate with the columns.
    void checkFramerateValidity(bool rowsValidated);
    // The verdict on the rows as last validated.
    void weighFramerate();
    void changeDetectorDefaultLanguage();
    void applyDetection(const LoadResult& result);
    void updateOptionControls();
    void writeOptionDefaults();

    // The project's frame rate, drop frame and feet and frames as an import found them.
    struct MasterTiming {
        float rate = 0.0f;
        bool dropFrames = false;
        bool asFeetAndFrames = false;
        static MasterTiming of(const ZNProject* project);
        // Makes the change from these values to the project's current ones a step of Edit ▸
        // Undo; false when there is nothing to record it on.
        bool recordAsUndoStep(ZNProject* project, UndoManager& undo) const;
    };

    friend class ZNCSVScriptImportTableModel;

    QString m_path;
    QString m_shownPath;
    QString m_originalString;
    ZNScriptImportDataRows m_rowData;
    std::uint64_t m_numberOfColumns = 1;
    bool m_firstLineAsHeader = false;
    qsizetype m_titleLines = 0;
    QStringList m_firstLineRawData;
    bool m_headerTestPending = false;
    std::shared_ptr<ZNScriptColumnTypeDetector> m_detector;
    ZNScriptImportDataColumns m_detectedColumns;
    QList<ZNFramesPerSecondOption> m_allFps;
    int m_selectedFpsIndex = 2;
    std::optional<ZNLanguageTemplate> m_selectedLanguageTemplate;
    bool m_asFeetAndFrames = false;
    bool m_canStartImport = false;
    bool m_canForceImport = true;
    QString m_fpsToolTip;
    bool m_busy = false;
    bool m_mergeImport = false;
    std::unique_ptr<ZNMergeProjectEvaluator> m_evaluator;
    ZNMergeImportOptionWindowController* m_mergeOptions = nullptr;
    ScopedObserver m_forceClose;

    // Widgets.
    QLabel* m_pathLabel = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QTableView* m_table = nullptr;
    ZNCSVScriptImportTableHeaderView* m_header = nullptr;
    ZNCSVScriptImportTableModel* m_model = nullptr;
    ZNCSVScriptImportTypeSelectPopoverViewController* m_popover = nullptr;
    QCheckBox* m_firstLineCheck = nullptr;
    QLabel* m_firstLineLabel = nullptr;
    QPushButton* m_languageButton = nullptr;
    QPushButton* m_detectLanguageButton = nullptr;
    QCheckBox* m_splitSentences = nullptr;
    QCheckBox* m_extractNotes = nullptr;
    QComboBox* m_enclosures = nullptr;
    QPushButton* m_enclosureEditButton = nullptr;
    QLabel* m_noteString = nullptr;
    QCheckBox* m_appendLines = nullptr;
    QCheckBox* m_avoidOverlap = nullptr;
    QSpinBox* m_avoidOverlapMargin = nullptr;
    QCheckBox* m_endTimeAdjust = nullptr;
    QCheckBox* m_endTimePerCharacter = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QProgressBar* m_progress = nullptr;
    ZNSingleLanguageSelectionViewController* m_languagePicker = nullptr;
    ZNNoteStringDetectorConfigViewController* m_noteEditor = nullptr;
};

} // namespace zn
