#include "ProjectSettingsWindow/ZNDocumentProjectSettingsTasks.h"

#include "Document/Document.h"
#include "Document/ZNInsertWordDelimiterTask.h"
#include "Document/ZNPullingTask.h"

#include <QCoreApplication>

#include <memory>

namespace zn {

namespace {

ZNTask::Completion passError(ZNProjectSettingsTasks::Completion completion)
{
    return [completion = std::move(completion)](bool success, const ZNError& error) {
        if (completion)
            completion(success ? std::nullopt : std::optional<ZNError>(error));
    };
}

void closedDocument(const ZNProjectSettingsTasks::Completion& completion)
{
    if (completion)
        completion(ZNError(1, QCoreApplication::translate("ZNProjectSettingsTasks", "The project is closed.")));
}

} // namespace

ZNDocumentProjectSettingsTasks::ZNDocumentProjectSettingsTasks(Document* document)
    : m_document(document)
{
}

void ZNDocumentProjectSettingsTasks::startPulling(double ratio, Completion completion)
{
    if (!m_document) {
        closedDocument(completion);
        return;
    }
    auto task = std::make_shared<ZNPullingTask>(m_document.data());
    task->setPullingRatio(ratio);
    task->setCompletionBlock(passError(std::move(completion)));
    task->start();
}

void ZNDocumentProjectSettingsTasks::startInsertWordDelimiter(const QStringList& languageCodes, Completion completion)
{
    if (!m_document) {
        closedDocument(completion);
        return;
    }
    auto task = std::make_shared<ZNInsertWordDelimiterTask>(m_document.data());
    task->setLanguageCodes(languageCodes);
    task->setCompletionBlock(passError(std::move(completion)));
    task->start();
}

} // namespace zn
