#pragma once

#include "LanguageServices/AutomaticTranslation/ZNBaseTranslator.h"
#include "Platform/Network/HttpClient.h"

#include <QMap>

#include <functional>
#include <memory>
#include <mutex>

namespace zn {

class UserDefaults;

// XL8's translation service: a batch of up to 1900 characters per request, the key as a bearer
// token read afresh for every request.
class ZNXL8SkrollTranslator final : public ZNBaseTranslator {
public:
    // Source language code to the codes it can be translated into.
    using LanguageTable = QMap<QString, QStringList>;

    ZNXL8SkrollTranslator(UserDefaults& defaults, std::function<QString()> apiKey);

    // The request with the service's authorisation, to a path under the root.
    HttpRequest prepareSessionManager(const QByteArray& method, const QString& path) const;
    void prepareTranslator() override;
    // Asks for both language tables; prepared once both hold an entry.
    void fetchPossibleLangauges();
    // Told, on the main thread, why a table could not be fetched; the log hears it either way.
    void setFetchFailureHandler(std::function<void(const QString& message)> handler)
    {
        m_fetchFailed = std::move(handler);
    }
    // "_" read as "-"; the code itself among the codes, else its part before the first "-".
    static std::optional<QString> closestLanguageCodeOf(const QString& code, const QStringList& among);
    std::optional<QString> closestSourceLanguageCodeOf(const QString& code) override;
    std::optional<QString> closestTargetLanguageCodeOf(const QString& code) override;
    Expected<QString> translationFor(ZNBlockingRequester& requester, const QString& text, const QString& from,
                                     const QString& to) override;
    Expected<QStringList> translationsFor(ZNBlockingRequester& requester, const QStringList& texts, const QString& from,
                                          const QString& to) override;
    bool canTranslateMultipleLines() const override { return true; }
    uint characterLimit() const override { return 1900; }

    bool useRealtimeTranslation() const;
    void setUseRealtimeTranslation(bool on);
    LanguageTable languagesForRealtimeTranslation() const;
    LanguageTable languagesForTranslation() const;
    QString sourceLanguageCode() const;

private:
    void storeTable(bool realtime, const LanguageTable& table);

    UserDefaults& m_defaults;
    std::function<QString()> m_apiKey;
    std::function<void(const QString& message)> m_fetchFailed;
    mutable std::mutex m_mutex; // guards the tables and the codes below: the tables come on the main thread
    bool m_useRealtimeTranslation = false;
    LanguageTable m_languagesForRealtimeTranslation;
    LanguageTable m_languagesForTranslation;
    QString m_sourceLanguageCode;
    // Answers that come after the translator is gone are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zn
