/*
 * Turns a format name into a report-writing task, hands that task the exporter's current state and
 * starts it. startExportTo makes the data miner on first use and picks the task, then prepareTask
 * passes on the path, document, window, settings and miner before start is called. The miner
 * outlives a single export, so its columns and sort keys are set again for each one.
 */
#include "Reports/AdvancedReport/ZNAdvancedReportExporter.h"

#include "Reports/AdvancedReport/ZNScriptDataMiner.h"

#include "BackgroundTask/ZNTaskDocument.h"
#include "Reports/BackgroundTask/ZNCSVAdvancedReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLAdvancedReportGenerateTask.h"
#include "Reports/LoopCountReport/ZNLoopCountReportExporter.h"

#include <QWidget>

namespace zn {

ZNAdvancedReportExporter::ZNAdvancedReportExporter() : m_makeMiner([] { return std::make_shared<ZNScriptDataMiner>(); })
{
}

void ZNAdvancedReportExporter::startExportTo(const QString& path, const QString& format, ZNTask::Completion completion)
{
    // Runs before the format is checked, so an unknown format still creates the miner. With an
    // empty maker the pointer stays null, and prepareTask then skips the column setup.
    if (!m_dataExtractor && m_makeMiner)
        m_dataExtractor = m_makeMiner();
    const QString key = format.toLower();
    std::shared_ptr<ZNBaseAdvancedReportGenerateTask> task;
    if (key == u"txt")
        task = std::make_shared<ZNTextAdvancedReportGenerateTask>();
    else if (key == u"csv")
        task = std::make_shared<ZNCSVAdvancedReportGenerateTask>();
    else if (key == u"html")
        task = std::make_shared<ZNHTMLAdvancedReportGenerateTask>();
    // The completion has not been moved yet, so it can still be called here, before this method
    // returns.
    if (!task) {
        if (completion)
            completion(false, ZNError(QString::fromLatin1(kZNInvalidFormatErrorDomain), kZNInvalidFormatErrorCode,
                                      QStringLiteral("Invalid format")));
        return;
    }
    prepareTask(*task, path, std::move(completion));
    task->start();
}

void ZNAdvancedReportExporter::prepareTask(ZNBaseAdvancedReportGenerateTask& task, const QString& path,
                                           ZNTask::Completion completion)
{
    task.setFileURL(path);
    task.setZnDocument(m_document.data());
    task.setCompletionBlock(std::move(completion));
    task.setWindowForSheet(m_windowForSheet.data());
    task.setSettings(settings);
    if (m_dataExtractor) {
        m_dataExtractor->setColumns(exportDataColumns);
        m_dataExtractor->setSortDescriptors(settings.sortDescriptors());
    }
    task.setDataExtractor(m_dataExtractor);
}

} // namespace zn
