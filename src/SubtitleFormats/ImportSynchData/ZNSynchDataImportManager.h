#pragma once

#include "SubtitleFormats/ImportSynchData/ZNCaptionSyncIssue.h"
#include "SubtitleFormats/ZNSubtitleSession.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QFont;
class QTableWidget;

namespace zn {

class Document;
class ManagedObject;
class OTStringSimilarity;
class UserDefaults;
class ZNPSyncOutFileApplyTask;

inline const QString kZNDebugSaveSyncInfoKey = QStringLiteral("zn_debug_save_sync_info");

// The issues of the last caption-sync import that raised any; a row whose line has gone is
// greyed out, selecting rows selects their lines in the script.
class ZNCaptionSyncIssueNavigationWindowController : public QDialog {
    Q_OBJECT
public:
    using LineSelector = std::function<void(const std::vector<ManagedObject*>& lines)>;
    // Whether the script editor shows a line's whole text over several rows.
    using MultipleLinesQuery = std::function<bool()>;
    ZNCaptionSyncIssueNavigationWindowController(Document& document, QWidget* parent = nullptr);
    ~ZNCaptionSyncIssueNavigationWindowController() override;

    void setIssues(std::vector<ZNCaptionSyncIssue> issues);
    const std::vector<ZNCaptionSyncIssue>& issues() const { return m_issues; }
    void setLineSelector(LineSelector selector) { m_select = std::move(selector); }
    void setMultipleLinesQuery(MultipleLinesQuery query);
    // Marks each issue by whether its line still exists.
    void validateIssues();
    QTableWidget* issueTableView() const { return m_table; }

    // A row as high as the script's rows: one line of text, or, when the script shows whole
    // texts, the taller of the row's text and message wrapped in their columns.
    int heightOfRow(int row) const;
    // The height of the text wrapped at width, at least one row's; the control font when none.
    static int recommendedHeightOf(const QString& text, int width, const QFont* font);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionDidChange();
    void updateRowHeights();
    bool multipleLines() const { return m_multipleLines && m_multipleLines(); }

    QPointer<Document> m_document;
    std::vector<ZNCaptionSyncIssue> m_issues;
    QTableWidget* m_table = nullptr;
    LineSelector m_select;
    MultipleLinesQuery m_multipleLines;
    quint64 m_observer = 0;
};

// A document's caption-sync import: the out file, the question (line or word timings, with the
// debug report switch), the apply task, then its issues. Main thread.
class ZNSynchDataImportManager : public QObject {
    Q_OBJECT
public:
    ZNSynchDataImportManager(Document& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNSynchDataImportManager() override;

    void setSimilarity(std::shared_ptr<const OTStringSimilarity> similarity) { m_similarity = std::move(similarity); }
    void setLineSelector(ZNCaptionSyncIssueNavigationWindowController::LineSelector selector);
    void setMultipleLinesQuery(ZNCaptionSyncIssueNavigationWindowController::MultipleLinesQuery query);

    // The panel, then the question; answer(true) once "Line" or "Word" was chosen. Lines are
    // never made, whichever command: both paths apply timings to the lines there are.
    void startOutFileImportSessionWithLineGeneration(bool generateLines, ZNSheetAnswer answer);
    void importPSyncOutFile(const QString& path, ZNSheetAnswer answer);
    // The apply task of the answered question; its issues are shown before done.
    void startApplyTask(ZNSessionDone done);
    void showIssueNavigationWindowIfRequired(const ZNPSyncOutFileApplyTask& task);

    ZNCaptionSyncIssueNavigationWindowController* issueNavigationWindowController() const { return m_issueWindow; }

private:
    QPointer<Document> m_document;
    UserDefaults& m_defaults;
    std::shared_ptr<const OTStringSimilarity> m_similarity;
    ZNCaptionSyncIssueNavigationWindowController::LineSelector m_select;
    ZNCaptionSyncIssueNavigationWindowController::MultipleLinesQuery m_multipleLines;
    QPointer<ZNCaptionSyncIssueNavigationWindowController> m_issueWindow;
    QString m_path;
    bool m_wordTimings = false;
};

} // namespace zn
