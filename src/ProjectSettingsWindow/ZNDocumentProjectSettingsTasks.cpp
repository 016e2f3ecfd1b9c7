/*
 * Runs the two maintenance tasks of the project settings on a document. Both starters go through
 * one template, which makes the task, lets the caller set its parameters, translates its result
 * for the completion and starts it. The document is held weakly, so one destroyed beforehand gives
 * the completion an error instead of a task.
 */
#include "ProjectSettingsWindow/ZNDocumentProjectSettingsTasks.h"

#include "Document/Document.h"
#include "Document/ZNInsertWordDelimiterTask.h"
#include "Document/ZNPullingTask.h"

#include <QCoreApplication>

#include <memory>

namespace zn {

namespace {

// Starts a task made on the document, or tells the completion that the project is gone.
template <typename Task, typename Configure>
void startOn(Document* document, ZNProjectSettingsTasks::Completion completion, Configure configure)
{
    // The completion is called before the start method returns in this case, and an empty
    // completion is allowed.
    if (!document) {
        if (completion)
            completion(ZNError(1, QCoreApplication::translate("ZNProjectSettingsTasks", "The project is closed.")));
        return;
    }
    auto task = std::make_shared<Task>(document);
    // The parameters are set before start(), and the callable is not kept afterwards.
    configure(*task);
    task->setCompletionBlock([completion = std::move(completion)](bool success, const ZNError& error) {
        if (completion)
            completion(success ? std::nullopt : std::optional<ZNError>(error));
    });
    task->start();
}

} // namespace

ZNDocumentProjectSettingsTasks::ZNDocumentProjectSettingsTasks(Document* document) : m_document(document)
{
}

void ZNDocumentProjectSettingsTasks::startPulling(double ratio, Completion completion)
{
    startOn<ZNPullingTask>(m_document.data(), std::move(completion),
                           [ratio](ZNPullingTask& task) { task.setPullingRatio(ratio); });
}

void ZNDocumentProjectSettingsTasks::startInsertWordDelimiter(const QStringList& languageCodes, Completion completion)
{
    // The list can be captured by reference because startOn() calls the lambda before it returns.
    startOn<ZNInsertWordDelimiterTask>(
        m_document.data(), std::move(completion),
        [&languageCodes](ZNInsertWordDelimiterTask& task) { task.setLanguageCodes(languageCodes); });
}

} // namespace zn
