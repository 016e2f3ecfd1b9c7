#pragma once

#include "BackgroundTask/ZNTask.h"
#include "Reports/BackgroundTask/ZNBaseLoopCountReportGenerateTask.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QWidget;

namespace zn {

class ZNBaseLoopCountReportGenerateTask;
class ZNLoopGenerator;
class ZNTaskDocument;

inline constexpr const char* kZNInvalidFormatErrorDomain = "com.oltodigital.Zarnel2";
inline constexpr int kZNInvalidFormatErrorCode = 20000;

// Turns the loop count report sheet's choices into one counter per export and one writer task
// per format; the formats of one export share the counter, so the count runs once. Main thread.
class ZNLoopCountReportExporter : public ZNLoopCountReportOptions {
public:
    explicit ZNLoopCountReportExporter(ZNTaskDocument* document = nullptr) : m_document(document) { }

    // A new counter for this export, with the options as they are now.
    void prepareReportGeneration();
    // format: "txt", "csv" or "html" in any letter case; another answers at once with
    // "Invalid format". The completion runs on the main queue when the task ends.
    void startExportTo(const QString& path, const QString& format, ZNTask::Completion completion);
    void exportAsTXT(const QString& path, ZNTask::Completion completion);
    void exportAsCSV(const QString& path, ZNTask::Completion completion);
    void exportAsHTML(const QString& path, ZNTask::Completion completion);

    std::shared_ptr<ZNLoopGenerator> generator() const { return m_generator; }
    ZNTaskDocument* znDocument() const { return m_document; }
    void setZnDocument(ZNTaskDocument* document) { m_document = document; }
    QWidget* windowForSheet() const { return m_windowForSheet; }
    void setWindowForSheet(QWidget* window) { m_windowForSheet = window; }

    QString languageCode;
    QStringList sceneUUIDs;
    QStringList characterNames;
    bool useReel = false;
    bool includeLine = false;
    bool includeHeader = false;
    bool skipGaps = false; // adaptive windows

private:
    void startTask(const std::shared_ptr<ZNBaseLoopCountReportGenerateTask>& task, const QString& path,
                   ZNTask::Completion completion);

    QPointer<ZNTaskDocument> m_document;
    QPointer<QWidget> m_windowForSheet;
    std::shared_ptr<ZNLoopGenerator> m_generator;
};

} // namespace zn
