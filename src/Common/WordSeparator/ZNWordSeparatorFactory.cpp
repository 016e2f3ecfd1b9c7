/*
 * Turns a language code into a separator through a cache guarded by a mutex. A miss notes the
 * table's generation, chooses with the lock released, then locks again and stores the choice only
 * if the generation is unchanged. The static time functions take the same path through the shared
 * factory.
 */
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"

#include "Common/CommonLog.h"
#include "Common/WordSeparator/ZNDefaultWordSeparator.h"
#include "Common/WordSeparator/ZNNonWhitespaceWordSeparator.h"

#include <QJsonObject>

namespace zn {

namespace {

// The table's codes are lower-cased here, while the argument must already be. A string value
// yields an empty array in toArray, so the inner loop then does nothing.
bool isListed(const QJsonArray& table, const QString& preparedCode)
{
    for (const QJsonValue& entry : table) {
        const QJsonValue codes = entry.toObject().value(QLatin1String("languageCode"));
        if (codes.isString() && codes.toString().toLower() == preparedCode)
            return true;
        for (const QJsonValue& code : codes.toArray()) {
            if (code.isString() && code.toString().toLower() == preparedCode)
                return true;
        }
    }
    return false;
}

} // namespace

ZNWordSeparatorFactory::ZNWordSeparatorFactory(LanguageDelimiterInfoSource source)
    : m_defaultWordSeparator(std::make_shared<ZNDefaultWordSeparator>()), m_source(std::move(source))
{
}

ZNWordSeparatorFactory::~ZNWordSeparatorFactory() = default;

ZNWordSeparatorFactory& ZNWordSeparatorFactory::sharedWordSeparatorFactory()
{
    static ZNWordSeparatorFactory shared;
    return shared;
}

void ZNWordSeparatorFactory::setLanguageDelimiterInfoSource(LanguageDelimiterInfoSource source)
{
    // Source, cache and generation change under one lock, so no lookup can pair an old cached
    // decision with the new generation.
    const std::lock_guard lock(m_mutex);
    m_source = std::move(source);
    m_wordSeparatorCache.clear();
    m_sourceGeneration.fetch_add(1, std::memory_order_release);
}

ZNWordSeparatorFactory::LanguageDelimiterInfoSource ZNWordSeparatorFactory::source() const
{
    // Returns a copy, so the caller can run the function without the lock even while another
    // thread replaces it.
    const std::lock_guard lock(m_mutex);
    return m_source;
}

std::shared_ptr<const ZNWordSeparator> ZNWordSeparatorFactory::wordSeparatorForLanguageCode(const QString& languageCode)
{
    if (languageCode.isNull()) {
        qCWarning(lcCommon, "language code is nil!");
        return m_defaultWordSeparator;
    }
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        const auto hit = m_wordSeparatorCache.constFind(languageCode);
        if (hit != m_wordSeparatorCache.cend())
            return *hit;
        // Read under the same lock as the miss and before the table is fetched. Were it read after
        // the choice, a decision from a replaced table could enter the new cache.
        generation = m_sourceGeneration.load(std::memory_order_relaxed);
    }
    // Chosen outside the lock (the source may read a resource); when two threads miss the same
    // code at once, the first stored decision wins and both get it.
    std::shared_ptr<const ZNWordSeparator> made = makeOneForLanguageCode(languageCode);
    const std::lock_guard lock(m_mutex);
    // If the generation went from 3 to 4 meanwhile, this caller still gets its separator, but the
    // next lookup chooses afresh.
    if (generation != m_sourceGeneration.load(std::memory_order_relaxed))
        return made;
    auto stored = m_wordSeparatorCache.find(languageCode);
    if (stored == m_wordSeparatorCache.end())
        stored = m_wordSeparatorCache.insert(languageCode, std::move(made));
    return *stored;
}

std::shared_ptr<const ZNWordSeparator> ZNWordSeparatorFactory::makeOneForLanguageCode(const QString& languageCode) const
{
    const QString prepared = languageCode.toLower().trimmed();
    // Takes the mutex, which is not recursive, so this method must not be called with it held. The
    // test below is needed because calling an empty std::function throws.
    const LanguageDelimiterInfoSource table = source();
    if (table && isListed(table(), prepared))
        return std::make_shared<ZNNonWhitespaceWordSeparator>();
    return m_defaultWordSeparator;
}

double ZNWordSeparatorFactory::mininumTimeOfString(const QString& text, const QString& languageCode)
{
    return sharedWordSeparatorFactory().wordSeparatorForLanguageCode(languageCode)->minimumDurationOf(text);
}

double ZNWordSeparatorFactory::recommendedTimeOfString(const QString& text, const QString& languageCode)
{
    return sharedWordSeparatorFactory().wordSeparatorForLanguageCode(languageCode)->recommendedDurationOf(text);
}

} // namespace zn
