#pragma once

#include "LanguageServices/AutomaticTranslation/ZNBaseTranslator.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace zn {

class UserDefaults;

inline constexpr char kZNGoogleTranslationDetectLanguageKey[] = "zn_google_translation_detect_language";

// Google Cloud Translation, version 2, with the user's API key read afresh for every request.
class ZNGoogleCloudTranslationTranslator final : public ZNBaseTranslator {
public:
    ZNGoogleCloudTranslationTranslator(UserDefaults& defaults, std::function<QString()> apiKey);

    // The text put between the pieces of one translation.
    static QString delimiterOfLanguageCode(const QString& code);

    void prepareTranslator() override;
    // "zh-…TW…" gives zh-TW; any other code the part before its first "-". None until prepared.
    std::optional<QString> closestLanguageCodeOf(const QString& code) const override;
    Expected<QString> translationFor(ZNBlockingRequester& requester, const QString& text, const QString& from,
                                     const QString& to) override;

    QSet<QString> possibleLanguageCodes() const;
    // The request body of one translation.
    QByteArray requestBody(const QString& text, const QString& from, const QString& to) const;

private:
    QString root() const;

    UserDefaults& m_defaults;
    std::function<QString()> m_apiKey;
    mutable std::mutex m_mutex; // guards the codes: stored on the main thread, read by workers
    QSet<QString> m_possibleLanguageCodes;
    // Answers that come after the translator is gone are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zn
