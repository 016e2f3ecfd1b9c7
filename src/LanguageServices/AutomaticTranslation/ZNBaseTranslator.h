#pragma once

#include "Platform/Expected.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace zn {

class ZNBlockingRequester;

inline constexpr int kZNTranslationErrorCode = 10001;
inline constexpr int kZNTranslationNotImplementedErrorCode = 10005;

// A machine-translation provider. Preparation (learning which languages it translates) runs in
// the background and may be asked for from any thread; the translations block their worker
// thread until the answer has come, through the requester the worker owns.
class ZNBaseTranslator {
public:
    virtual ~ZNBaseTranslator() = default;

    // Makes the provider unprepared at once; it becomes prepared when its languages have come.
    virtual void prepareTranslator();
    // Project language codes to the provider's own; none for a language it does not translate.
    // The source is always asked before the target.
    virtual std::optional<QString> closestLanguageCodeOf(const QString& code) const;
    virtual std::optional<QString> closestSourceLanguageCodeOf(const QString& code);
    virtual std::optional<QString> closestTargetLanguageCodeOf(const QString& code);
    // Worker thread only.
    virtual Expected<QString> translationFor(ZNBlockingRequester& requester, const QString& text, const QString& from,
                                             const QString& to);
    // The translations in the order of the texts; worker thread only.
    virtual Expected<QStringList> translationsFor(ZNBlockingRequester& requester, const QStringList& texts,
                                                  const QString& from, const QString& to);
    virtual bool canTranslateMultipleLines() const { return false; }
    // The most characters one batch should carry.
    virtual uint characterLimit() const { return 0; }

    bool isPrepared() const { return m_prepared; }
    // Seconds; after every numberOfRequestsForLongPauses() requests the long one.
    double shortPauseBetweenRequests() const { return m_shortPause; }
    double longPauseBetweenRequests() const { return m_longPause; }
    uint numberOfRequestsForLongPauses() const { return m_requestsForLongPause; }

protected:
    void setPrepared(bool prepared) { m_prepared = prepared; }
    void setPauses(double shortPause, double longPause, uint everyRequests);
    static ZNError notImplemented();

private:
    std::atomic_bool m_prepared{false};
    std::atomic<double> m_shortPause{0.0};
    std::atomic<double> m_longPause{0.0};
    std::atomic<uint> m_requestsForLongPause{0};
};

} // namespace zn
