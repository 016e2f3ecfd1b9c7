#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QWidget;

namespace zn {

class Document;
class ZNProjectMergeDiffEvaluationTask;

// The merge's options, asked when the file adds lines or lacks some of the project's: whether to
// add the new ones and whether to delete the missing ones. A choice is offered only when it
// means something; both keep the user's last setting while the controller lives.
class ZNProjectMergeOptionWindowController : public QObject {
public:
    explicit ZNProjectMergeOptionWindowController(QObject* parent = nullptr);
    ~ZNProjectMergeOptionWindowController() override;

    bool canAddLines() const { return m_canAddLines; }
    void setCanAddLines(bool on) { m_canAddLines = on; }
    bool canDeleteLines() const { return m_canDeleteLines; }
    void setCanDeleteLines(bool on) { m_canDeleteLines = on; }
    bool shouldAddLines() const { return m_shouldAddLines; }
    void setShouldAddLines(bool on);
    bool shouldDeleteLines() const { return m_shouldDeleteLines; }
    void setShouldDeleteLines(bool on);

    // Shows the sheet on the owner (window-modal); onEnd runs once with 1 (merge) or 0 (cancel).
    void beginSheet(QWidget* sheetOwner, std::function<void(int)> onEnd);
    void confirmMerge();
    void cancelMerge();
    QDialog* window() const { return m_window; }

private:
    void end(int returnCode);

    QPointer<QDialog> m_window;
    QCheckBox* m_addBox = nullptr;
    QCheckBox* m_deleteBox = nullptr;
    std::function<void(int)> m_onEnd;
    bool m_canAddLines = false;
    bool m_canDeleteLines = false;
    bool m_shouldAddLines = false;
    bool m_shouldDeleteLines = false;
};

// Brings another copy of the open project, saved as project-data JSON, into it: a
// "Before_Merge" snapshot, the comparison, the user's say when the file shares no line with the
// project or adds or lacks lines, the merge, and the interface told to refresh. One per
// document; one merge at a time. Main thread.
class ZNProjectMergeManager {
public:
    explicit ZNProjectMergeManager(Document* document);
    ~ZNProjectMergeManager();

    bool shouldAutoGenerateMissingCharacters() const { return m_autoGenerateMissingCharacters; }
    void setShouldAutoGenerateMissingCharacters(bool on) { m_autoGenerateMissingCharacters = on; }
    bool shouldAutoRemoveUnusedCharacters() const { return m_autoRemoveUnusedCharacters; }
    void setShouldAutoRemoveUnusedCharacters(bool on) { m_autoRemoveUnusedCharacters = on; }

    // The document's commands: pause, ask for a JSON file, merge it. A copy of the project
    // never makes or removes characters on its own account; a file back from the subtitling
    // tool does both.
    void mergeSubProject();
    void mergeOoonaProject();
    void startMergeProjectFrom(const QString& path);
    void startMergeOoonaProject(const QString& path);

    void startMergeProjectWith(const QString& path);
    ZNProjectMergeOptionWindowController* mergeOptionWindowController() const { return m_options.get(); }
    // After each merge that ended (finished, failed or cancelled): whether it changed the project.
    void setEndHandler(std::function<void(bool merged)> handler) { m_endHandler = std::move(handler); }

private:
    void chooseFileAndMerge(bool ooona);
    void diffEvaluationDidFinish();
    void showMergeOptions();
    void doStartMergeProject();
    void postNotificationsToUpdateUI();
    void ended(bool merged);

    QPointer<Document> m_document;
    bool m_autoGenerateMissingCharacters = false;
    bool m_autoRemoveUnusedCharacters = false;
    std::shared_ptr<ZNProjectMergeDiffEvaluationTask> m_diffEvalTask;
    std::unique_ptr<ZNProjectMergeOptionWindowController> m_options;
    std::function<void(bool)> m_endHandler;
    // Completions and queued turns that outlive the manager find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zn
