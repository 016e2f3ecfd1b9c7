#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zn {

class ZNWordSeparator;

// Hands out the word separator for a language code: the languages listed in the language
// delimiter table are cut by the linguistic word enumeration, every other language at white
// space. Decisions are cached per code exactly as given ("ja" and "JA" are separate entries).
// Safe to use from the main thread and from background tasks at once.
class ZNWordSeparatorFactory {
public:
    // Answers the language delimiter table: an array of objects whose "languageCode" is a list
    // of codes (a single code string is taken too). Called on a cache miss, on the calling thread.
    using LanguageDelimiterInfoSource = std::function<QJsonArray()>;

    // Without a source no language is listed.
    explicit ZNWordSeparatorFactory(LanguageDelimiterInfoSource source = {});
    ~ZNWordSeparatorFactory();
    ZNWordSeparatorFactory(const ZNWordSeparatorFactory&) = delete;
    ZNWordSeparatorFactory& operator=(const ZNWordSeparatorFactory&) = delete;

    // Made on first use; lives until the process ends. Starts without a table until the project
    // model installs its own.
    static ZNWordSeparatorFactory& sharedWordSeparatorFactory();

    // Replaces the table and forgets the decisions made with the old one. Separators handed out
    // before stay valid.
    void setLanguageDelimiterInfoSource(LanguageDelimiterInfoSource source);

    // Changes whenever the table is replaced: what was worked out with an older one is stale.
    quint64 sourceGeneration() const { return m_sourceGeneration.load(std::memory_order_acquire); }

    std::shared_ptr<const ZNWordSeparator> defaultWordSeparator() const { return m_defaultWordSeparator; }
    // A null code logs and gives the default separator without caching anything.
    std::shared_ptr<const ZNWordSeparator> wordSeparatorForLanguageCode(const QString& languageCode);
    // Chooses afresh, without the cache: the code is lower-cased and trimmed and must equal a
    // listed code exactly ("ja-jp" is listed only if the table says so).
    std::shared_ptr<const ZNWordSeparator> makeOneForLanguageCode(const QString& languageCode) const;

    // Through the shared factory.
    static double mininumTimeOfString(const QString& text, const QString& languageCode);
    static double recommendedTimeOfString(const QString& text, const QString& languageCode);

private:
    LanguageDelimiterInfoSource source() const;

    const std::shared_ptr<const ZNWordSeparator> m_defaultWordSeparator;
    mutable std::mutex m_mutex; // guards the members below (the generation is written under it)
    LanguageDelimiterInfoSource m_source;
    QHash<QString, std::shared_ptr<const ZNWordSeparator>> m_wordSeparatorCache;
    std::atomic<quint64> m_sourceGeneration{0}; // a decision made with a replaced table is not cached
};

} // namespace zn
