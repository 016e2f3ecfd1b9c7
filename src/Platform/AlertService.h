#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zn {

struct AlertRequest {
    enum class Style { Warning, Informational, Critical };
    QString title; // the alert's message text (bold line)
    QString message; // informative text
    QStringList buttons; // first is the default; empty means a single "OK"
    Style style = Style::Warning;
    bool showsSuppressionButton = false;
    bool suppressionInitiallyChecked = false;
    QString suppressionTitle; // empty: "Do not show this message again"
    // Whether a button may be chosen now, looked at again while the alert is up; none: all may.
    std::function<bool(int button)> buttonEnabled;
    // The answer of Escape, or of the alert closed without a button; none: the button titled
    // "Cancel", or else the last. Escape must never choose what loses work.
    std::optional<int> escapeButton;
};

struct AlertResponse {
    int button = 0; // index into the request's buttons
    bool suppressed = false; // the suppression box was ticked
};

// Questions to the user, answered later (sheets on a window, or app-modal when window is null).
class AlertService {
public:
    using Answer = std::function<void(AlertResponse)>;
    virtual ~AlertService() = default;
    virtual void ask(const AlertRequest& request, QWidget* window, Answer answer) = 0;

    static AlertService& instance();
    // Takes ownership; the previous service is destroyed. Tests install a ScriptedAlertService.
    static void setInstance(std::unique_ptr<AlertService> service);
};

// Answers from a queue of scripted responses, on the next run-loop turn, and records every
// request. With the queue empty it answers with the first button.
class ScriptedAlertService final : public AlertService {
public:
    void ask(const AlertRequest& request, QWidget* window, Answer answer) override;
    void enqueue(AlertResponse response) { m_responses.push_back(response); }
    void enqueue(int button) { m_responses.push_back(AlertResponse{button, false}); }
    const std::vector<AlertRequest>& requests() const { return m_requests; }
    void clear()
    {
        m_requests.clear();
        m_responses.clear();
    }

private:
    std::deque<AlertResponse> m_responses;
    std::vector<AlertRequest> m_requests;
};

struct OpenPanelRequest {
    QString title;
    QString directory;
    QStringList nameFilters; // Qt filter strings, e.g. "Zarnel projects (*.znproj *.znprojb)"
    bool allowsMultipleSelection = false;
    bool chooseDirectories = false;
};

struct SavePanelRequest {
    QString title;
    QString directory;
    QString suggestedName;
    QStringList nameFilters;
};

// Open and save panels. An empty answer means the user cancelled.
class FileDialogService {
public:
    using OpenAnswer = std::function<void(QStringList paths)>;
    using SaveAnswer = std::function<void(QString path)>;
    // The chosen path and the index of the chosen name filter (-1: none chosen).
    using SavePanelAnswer = std::function<void(QString path, int filterIndex)>;
    virtual ~FileDialogService() = default;
    virtual void open(const OpenPanelRequest& request, QWidget* window, OpenAnswer answer) = 0;
    // The answer's file name ends with an extension of the chosen type: a name typed without
    // one (or with one of no offered type) gets the type's first extension. A request without a
    // folder starts where the last panel's choice was made, or else in the home folder.
    void save(const SavePanelRequest& request, QWidget* window, SaveAnswer answer);

    static FileDialogService& instance();
    static void setInstance(std::unique_ptr<FileDialogService> service);

protected:
    virtual void runSavePanel(const SavePanelRequest& request, QWidget* window, SavePanelAnswer answer) = 0;
    // Where a panel asked to start in `requested` starts: there, else where the last panel's
    // choice was made, else home; never the process's working folder, which means nothing to users.
    QString startFolder(const QString& requested) const;
    // What remembers where a panel's choice was made (a chosen folder: the folder itself); it
    // outlives the service, as a panel's answer may.
    std::function<void(const QString& chosen, bool isFolder)> choiceRecorder() const;

private:
    // Shared with panel answers, which may come after the service was replaced.
    std::shared_ptr<QString> m_lastFolder = std::make_shared<QString>();
};

// The folder of a file, for a panel to start in: empty for no file.
QString panelFolderOf(const QString& filePath);

// The extensions a name filter offers ("Projects (*.znproj *.znprojb)" → znproj, znprojb);
// none for a filter that takes any name.
QStringList extensionsOfNameFilter(const QString& filter);
// path with the extension of the chosen filter (the first filter when none was chosen), unless
// its name already ends with an extension one of the filters offers.
QString pathWithExtensionOfChosenType(const QString& path, const QStringList& nameFilters, int chosenFilter);

// Answers panels from scripted paths (an empty entry cancels) on the next turn; records requests.
// A save answer may name the type chosen in the panel (an index into its name filters).
class ScriptedFileDialogService final : public FileDialogService {
public:
    void open(const OpenPanelRequest& request, QWidget* window, OpenAnswer answer) override;
    void enqueueOpen(QStringList paths) { m_openAnswers.push_back(std::move(paths)); }
    void enqueueSave(QString path, int filterIndex = -1) { m_saveAnswers.push_back({std::move(path), filterIndex}); }
    const std::vector<OpenPanelRequest>& openRequests() const { return m_openRequests; }
    const std::vector<SavePanelRequest>& saveRequests() const { return m_saveRequests; }

protected:
    void runSavePanel(const SavePanelRequest& request, QWidget* window, SavePanelAnswer answer) override;

private:
    std::deque<QStringList> m_openAnswers;
    std::deque<std::pair<QString, int>> m_saveAnswers;
    std::vector<OpenPanelRequest> m_openRequests;
    std::vector<SavePanelRequest> m_saveRequests;
};

} // namespace zn
