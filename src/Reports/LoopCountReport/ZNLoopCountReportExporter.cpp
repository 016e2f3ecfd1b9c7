/*
 * Sets up loop count exports in two steps: a counter is built from the current options, then a
 * writer task is started for the requested format. prepareReportGeneration has to come before the
 * first startExportTo of an export, because startTask hands the task whatever m_generator holds.
 * The scene, language, reel and gap choices are fixed in the counter at that point, while the
 * header and line options are read when a task is started. The result comes back through the
 * completion.
 */
#include "Reports/LoopCountReport/ZNLoopCountReportExporter.h"

#include "BackgroundTask/ZNTaskDocument.h"
#include "Reports/BackgroundTask/ZNHTMLLoopCountReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNTextLoopCountReportGenerateTask.h"

#include <QSet>
#include <QWidget>

namespace zn {

void ZNLoopCountReportExporter::prepareReportGeneration()
{
    m_generator = std::make_shared<ZNLoopGenerator>();
    m_generator->setUseReel(useReel);
    // Strict is the inverse of skipGaps, so the default of false gives a strict counter.
    m_generator->setStrict(!skipGaps);
    // The tasks count in their own copy of the project; this names the project for the record.
    m_generator->setManagedObjectContext(m_document ? m_document->managedObjectContext() : nullptr);
    m_generator->setLanguageCode(languageCode);
    m_generator->setSceneUUIDs(sceneUUIDs);
    // The counter gets the names as a set, without order or duplicates; startTask passes the list
    // itself.
    m_generator->setCharacterNames(QSet<QString>(characterNames.begin(), characterNames.end()));
}

void ZNLoopCountReportExporter::startExportTo(const QString& path, const QString& format, ZNTask::Completion completion)
{
    const QString key = format.toLower();
    if (key == u"txt")
        exportAsTXT(path, std::move(completion));
    else if (key == u"csv")
        exportAsCSV(path, std::move(completion));
    else if (key == u"html")
        exportAsHTML(path, std::move(completion));
    else if (completion)
        completion(false, ZNError(QString::fromLatin1(kZNInvalidFormatErrorDomain), kZNInvalidFormatErrorCode,
                                  QStringLiteral("Invalid format")));
}

void ZNLoopCountReportExporter::exportAsTXT(const QString& path, ZNTask::Completion completion)
{
    auto task = std::make_shared<ZNTextLoopCountReportGenerateTask>(m_document.data());
    task->delimiter = QStringLiteral("\t");
    task->encloseQuotation = false;
    task->includeHeader = includeHeader;
    startTask(task, path, std::move(completion));
}

void ZNLoopCountReportExporter::exportAsCSV(const QString& path, ZNTask::Completion completion)
{
    auto task = std::make_shared<ZNTextLoopCountReportGenerateTask>(m_document.data());
    task->delimiter = QStringLiteral(",");
    task->encloseQuotation = true;
    task->includeHeader = includeHeader;
    startTask(task, path, std::move(completion));
}

void ZNLoopCountReportExporter::exportAsHTML(const QString& path, ZNTask::Completion completion)
{
    startTask(std::make_shared<ZNHTMLLoopCountReportGenerateTask>(m_document.data()), path, std::move(completion));
}

void ZNLoopCountReportExporter::startTask(const std::shared_ptr<ZNBaseLoopCountReportGenerateTask>& task,
                                          const QString& path, ZNTask::Completion completion)
{
    task->setZnDocument(m_document.data());
    task->setWindowForSheet(m_windowForSheet.data());
    // Tasks started after one prepareReportGeneration share this counter; preparing again replaces
    // the pointer here but not in tasks already started.
    task->setGenerator(m_generator);
    task->setCharacterNames(characterNames);
    task->setFileURL(path);
    task->setCompletionBlock(std::move(completion));
    task->includeLines = includeLine;
    // Assigning through the base reference copies just the ZNLoopCountReportOptions part of the
    // exporter into the task.
    static_cast<ZNLoopCountReportOptions&>(*task) = *this;
    task->start();
}

} // namespace zn
