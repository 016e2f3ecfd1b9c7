/*
 * Fallback behaviour for speech services: a request fails at once through its completion, before
 * the call returns, and the two report helpers pass values on to the reporter that is set, or drop
 * them when there is none.
 */
#include "LanguageServices/TextToSpeech/ZNBaseTTSService.h"

#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Platform/MainQueue.h"

#include <QObject>

namespace zn {

void ZNBaseTTSService::requestTextToSpeech(const std::vector<ZNSpokenLine*>&, Completion completion)
{
    completion(false, ZNError(QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode,
                              QObject::tr("No translation service implemented.")));
}

void ZNBaseTTSService::reportProgress(double fraction) const
{
    if (m_progressReporter)
        m_progressReporter->updateProgress(fraction);
}

void ZNBaseTTSService::reportMessage(const QString& message) const
{
    if (m_progressReporter)
        m_progressReporter->updateProgressMessage(message);
}

} // namespace zn
