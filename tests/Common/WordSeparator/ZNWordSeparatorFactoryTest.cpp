/*
 * Checks which kind of word separator a factory gives for a language code, according to a JSON
 * table of listed languages. The fixture loads that table from disk and hands the factory a
 * callback that counts its reads, so the tests can tell a cached answer from a fresh walk of the
 * table. A dynamic_cast tells a separator for text without spaces from the default one. Later
 * tests swap the table, feed it broken entries and ask from eight threads at once; the last goes
 * through the shared factory's static duration functions.
 */
#include "Common/WordSeparator/ZNDefaultWordSeparator.h"
#include "Common/WordSeparator/ZNNonWhitespaceWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <atomic>
#include <thread>

using namespace zn;

namespace {

// A file that cannot be opened and one that holds no JSON array both give an empty array, which
// SetUp turns into a failure.
QJsonArray fixtureTable()
{
    QFile file(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Common/ZNLanguageDelimiterInfo.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

class WordSeparatorFactory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_table.isEmpty()) << "fixture missing"; }

    // The callback returns m_table as it is when the factory asks, so a test may replace the table
    // before the first request. It captures this, so a factory must not call it after the fixture
    // is gone.
    ZNWordSeparatorFactory::LanguageDelimiterInfoSource countingSource()
    {
        return [this] {
            ++m_reads;
            return m_table;
        };
    }

    bool splitsWithoutSpaces(const std::shared_ptr<const ZNWordSeparator>& separator)
    {
        return dynamic_cast<const ZNNonWhitespaceWordSeparator*>(separator.get()) != nullptr;
    }

    QJsonArray m_table = fixtureTable();
    // Atomic because the concurrent test may run the callback on several threads at once.
    std::atomic<int> m_reads{0};
};

TEST_F(WordSeparatorFactory, ChoosesBySeparatorTable)
{
    ZNWordSeparatorFactory factory(countingSource());
    struct Case {
        QString code;
        bool listed;
    };
    const Case cases[] = {
        {QStringLiteral("ja"), true},
        {QStringLiteral("JA "), true}, // lower-cased and trimmed before the table is read
        {QStringLiteral("ja_jp"), true}, // listed as ja_JP
        {QStringLiteral("ja-jp"), false}, // regional variants are not folded
        {QStringLiteral("zh_Hant"), true},
        {QStringLiteral("th"), true}, // an entry with a single code string
        {QStringLiteral("ko"), true}, // any listed code, whatever its delimiter flag
        {QStringLiteral("en"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const auto separator = factory.wordSeparatorForLanguageCode(c.code);
        ASSERT_TRUE(separator);
        EXPECT_EQ(splitsWithoutSpaces(separator), c.listed);
        if (!c.listed) {
            // Unlisted codes share one default instance, so the pointers themselves are equal.
            EXPECT_EQ(separator, factory.defaultWordSeparator());
        }
    }
}

TEST_F(WordSeparatorFactory, CachesEachCodeAsGiven)
{
    ZNWordSeparatorFactory factory(countingSource());
    const auto ja = factory.wordSeparatorForLanguageCode(QStringLiteral("ja"));
    EXPECT_EQ(factory.wordSeparatorForLanguageCode(QStringLiteral("ja")), ja);
    EXPECT_EQ(m_reads, 1); // the table is walked once per code
    // Lower-casing serves the table lookup only. The cache key stays "JA", so this request reads
    // the table a second time.
    const auto upper = factory.wordSeparatorForLanguageCode(QStringLiteral("JA"));
    EXPECT_TRUE(splitsWithoutSpaces(upper));
    EXPECT_NE(upper, ja); // its own entry and its own instance
    EXPECT_EQ(m_reads, 2);

    // makeOne never looks at or fills the cache.
    EXPECT_NE(factory.makeOneForLanguageCode(QStringLiteral("ja")), ja);
    EXPECT_EQ(factory.wordSeparatorForLanguageCode(QStringLiteral("ja")), ja);

    // A null code is answered without caching: the table is not read for it.
    const int before = m_reads;
    EXPECT_EQ(factory.wordSeparatorForLanguageCode(QString()), factory.defaultWordSeparator());
    EXPECT_EQ(m_reads, before);
}

TEST_F(WordSeparatorFactory, ANewTableReplacesEarlierDecisions)
{
    ZNWordSeparatorFactory factory; // no table yet: every language is split at spaces
    EXPECT_FALSE(splitsWithoutSpaces(factory.wordSeparatorForLanguageCode(QStringLiteral("ja"))));
    // If the answer given before the table existed were still served for "ja", the next check
    // would fail.
    factory.setLanguageDelimiterInfoSource(countingSource());
    EXPECT_TRUE(splitsWithoutSpaces(factory.wordSeparatorForLanguageCode(QStringLiteral("ja"))));
}

TEST_F(WordSeparatorFactory, IgnoresMalformedEntries)
{
    // A number, a bare string and a numeric code name no language. In the last entry the 7 is
    // skipped and "th" still counts.
    m_table = QJsonDocument::fromJson(R"([1, "ja", {"languageCode": 5}, {"languageCode": [7, "th"]}])").array();
    ZNWordSeparatorFactory factory(countingSource());
    EXPECT_FALSE(splitsWithoutSpaces(factory.wordSeparatorForLanguageCode(QStringLiteral("ja"))));
    EXPECT_TRUE(splitsWithoutSpaces(factory.wordSeparatorForLanguageCode(QStringLiteral("th"))));
}

// The main thread and import tasks ask at the same time; every asker of a code gets the one
// cached separator.
TEST_F(WordSeparatorFactory, ServesConcurrentRequests)
{
    ZNWordSeparatorFactory factory(countingSource());
    const QStringList codes = {QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("th"),
                               QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("JA")};
    constexpr int kThreads = 8;
    // Sized before the threads start, so nothing reallocates; each thread appends to its own
    // element and needs no lock.
    std::vector<std::vector<const ZNWordSeparator*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (const QString& code : codes) {
                    // The suffix runs from 0 to 49, which makes 6 × 50 = 300 distinct codes. Over
                    // 200 rounds each thread asks four times for each, so first requests and
                    // repeated ones overlap.
                    const auto separator = factory.wordSeparatorForLanguageCode(code + QString::number(round % 50));
                    if (round == 0)
                        seen[t].push_back(separator.get());
                    // The result is dropped; the call makes the threads use shared separators at
                    // the same time.
                    separator->wordListWithSentenceString(QStringLiteral("\u65e5\u672c\u8a9e\u3002 ok"));
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
}

TEST(SharedWordSeparatorFactory, AnswersDurationsThroughTheCodesSeparator)
{
    ZNWordSeparatorFactory& shared = ZNWordSeparatorFactory::sharedWordSeparatorFactory();
    EXPECT_EQ(&shared, &ZNWordSeparatorFactory::sharedWordSeparatorFactory());
    EXPECT_DOUBLE_EQ(ZNWordSeparatorFactory::mininumTimeOfString(QString(), QStringLiteral("en")), 0.03);
    // 20 letters at 0.005 s make exactly the 0.1 s floor; the 34 letters below make 0.17 s and
    // rise above it.
    EXPECT_DOUBLE_EQ(
        ZNWordSeparatorFactory::recommendedTimeOfString(QStringLiteral("supercalifragilistic"), QStringLiteral("en")),
        0.1);
    EXPECT_DOUBLE_EQ(ZNWordSeparatorFactory::recommendedTimeOfString(
                         QStringLiteral("supercalifragilisticexpialidocious"), QStringLiteral("en")),
                     0.17);
}

} // namespace
