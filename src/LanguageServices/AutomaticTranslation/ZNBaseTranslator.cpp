/*
 * Holds the defaults that a provider inherits. It counts as unprepared, language codes pass
 * through unchanged, and both kinds of translation answer with the not-implemented error. The
 * source and target lookups both end in closestLanguageCodeOf, so a provider with one mapping for
 * both directions overrides just that one.
 */
#include "LanguageServices/AutomaticTranslation/ZNBaseTranslator.h"

#include "LanguageServices/ZNServiceConnection.h"

#include <QObject>

namespace zn {

void ZNBaseTranslator::prepareTranslator()
{
    // Nothing in this class sets the flag again: an override has to call setPrepared(true) once
    // its languages are known.
    m_prepared = false;
}

std::optional<QString> ZNBaseTranslator::closestLanguageCodeOf(const QString& code) const
{
    return code;
}

std::optional<QString> ZNBaseTranslator::closestSourceLanguageCodeOf(const QString& code)
{
    return closestLanguageCodeOf(code);
}

std::optional<QString> ZNBaseTranslator::closestTargetLanguageCodeOf(const QString& code)
{
    return closestLanguageCodeOf(code);
}

Expected<QString> ZNBaseTranslator::translationFor(ZNBlockingRequester&, const QString&, const QString&, const QString&)
{
    return unexpected(notImplemented());
}

Expected<QStringList> ZNBaseTranslator::translationsFor(ZNBlockingRequester&, const QStringList&, const QString&,
                                                        const QString&)
{
    return unexpected(notImplemented());
}

void ZNBaseTranslator::setPauses(double shortPause, double longPause, uint everyRequests)
{
    m_shortPause = shortPause;
    m_longPause = longPause;
    m_requestsForLongPause = everyRequests;
}

ZNError ZNBaseTranslator::notImplemented()
{
    return ZNError(QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationNotImplementedErrorCode,
                   QObject::tr("No translation service implemented."));
}

} // namespace zn
