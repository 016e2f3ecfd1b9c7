/*
 * Checks how the choice of a word timing updater is stored in the user defaults and turned into an
 * updater, and how a changed word reports its validity, weight and description. The factory works
 * on defaults kept in a temporary directory. Tests set the choice through the factory by index or
 * write the string straight into the defaults, then compare the addresses of the updaters that
 * come back. Unusable values fall back to content-aware timing at index 0.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/WordSeparator/ZNSeparatedWord.h"
#include "Common/WordTimingUpdateLogic/ZNChangedWord.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterUsingNumberOfWords.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterWithContentAware.h"
#include "Platform/UserDefaults.h"

#include "Support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Each test gets its own defaults file, so no stored choice leaks into the next. Members are
// destroyed in reverse order: the factory goes before the defaults it was built on, and the
// directory goes last.
class WordTimingFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.conf")));
        m_factory = std::make_unique<ZNWordTimingUpdaterFactory>(*m_defaults);
    }
    QString stored() const { return m_defaults->stringForKey(kZNWordTimingUpdateLogicKey); }
    // Comparing addresses works because the factory hands out the same updater object on repeated
    // calls.
    bool currentIsContentAware() const { return &m_factory->currentUpdater() == &m_factory->updaterWithContentAware(); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ZNWordTimingUpdaterFactory> m_factory;
};

TEST_F(WordTimingFactory, WithoutAnyValueTheIndexIsContentAwareAndLogged)
{
    // The capture must exist before the call whose message it is to catch.
    LogCapture log;
    EXPECT_EQ(m_factory->indexOfCurrentlySelectedWordTimingUpdater(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("No pref")));
    EXPECT_TRUE(currentIsContentAware());
}

TEST_F(WordTimingFactory, FactoryDefaultsChooseTimingByNumberOfWords)
{
    // Registered defaults answer where nothing has been stored, so this path gives index 1 while a
    // store without any value gives 0.
    m_defaults->registerDefaults(ZNPreferenceExportManager::userDefaultsKeyAndFactoryDefaultValuesDictionary());
    EXPECT_EQ(m_factory->indexOfCurrentlySelectedWordTimingUpdater(), 1);
    EXPECT_EQ(&m_factory->currentUpdater(), &m_factory->updaterUsingNumberOfWords());
}

TEST_F(WordTimingFactory, UnknownStoredValueFallsBackToIndexZero)
{
    m_defaults->setString(kZNWordTimingUpdateLogicKey, QStringLiteral("wt_logic_magic"));
    LogCapture log;
    EXPECT_EQ(m_factory->indexOfCurrentlySelectedWordTimingUpdater(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Index not found! wt_logic_magic")));
    EXPECT_TRUE(currentIsContentAware());
}

TEST_F(WordTimingFactory, SettingAnIndexStoresItsValueAndOutOfRangeStoresContentAware)
{
    // An index of 1 comes before the 0, the 7 and the -1, so in those cases the stored value must
    // really change to the expected one.
    const struct {
        qint64 index;
        const char* value;
    } cases[] = {
        {1, "wt_logic_number_of_words"}, {0, "wt_logic_content_aware"},
        {1, "wt_logic_number_of_words"}, {7, "wt_logic_content_aware"}, // past the list
        {1, "wt_logic_number_of_words"}, {-1, "wt_logic_content_aware"}, // negative reads as a huge unsigned index
        {2, "wt_logic_content_aware"}, // one past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        m_factory->setIndexOfCurrentlySelectedWordTimingUpdater(c.index);
        EXPECT_EQ(stored(), QString::fromLatin1(c.value));
    }
}

TEST_F(WordTimingFactory, ChoiceTakesEffectOnTheNextCall)
{
    m_factory->setIndexOfCurrentlySelectedWordTimingUpdater(1);
    EXPECT_FALSE(currentIsContentAware());
    // Written past the factory, straight into the defaults: currentUpdater has to look the value
    // up again on the call and not keep an earlier answer.
    m_defaults->setString(kZNWordTimingUpdateLogicKey, QStringLiteral("wt_logic_content_aware"));
    EXPECT_TRUE(currentIsContentAware());
    // The default updater ignores the choice.
    EXPECT_EQ(&m_factory->defaultUpdater(), &m_factory->updaterUsingNumberOfWords());
}

TEST_F(WordTimingFactory, DisplayNamesFollowTheIndexOrder)
{
    EXPECT_EQ(m_factory->possibleWordTimingUpdaterNames(),
              (QStringList{QStringLiteral("Minimal timing changes (Default)"),
                           QStringLiteral("Timing changes based on text entry")}));
    // A name that is not known gives the first display name instead of an empty one.
    EXPECT_EQ(ZNWordTimingUpdaterFactory::nameOfPossibleWordTimingPrefName(QStringLiteral("anything")),
              QStringLiteral("Minimal timing changes (Default)"));
    EXPECT_FALSE(ZNWordTimingUpdaterWithContentAware(m_factory->defaultUpdater()).canChangeStartTime());
}

TEST(ZNChangedWord, ValidityNeedsTheShortestWordAndWeightIsAtLeastOne)
{
    ZNChangedWord untimed;
    // One character weighs 1, and so does the empty word below, so a weight can serve as a divisor
    // or a share without being zero. "three" weighs its five characters.
    untimed.word = QStringLiteral("a");
    EXPECT_FALSE(untimed.hasValidDuration());
    EXPECT_EQ(untimed.weight(), 1);
    ZNChangedWord blank;
    EXPECT_EQ(blank.weight(), 1);
    ZNChangedWord timed;
    timed.word = QStringLiteral("three");
    timed.startTime = 10.0;
    // A span of 0.0016 s counts as valid, while 0.0015 s does not.
    timed.endTime = 10.0016;
    EXPECT_TRUE(timed.hasValidDuration());
    EXPECT_EQ(timed.weight(), 5);
    timed.endTime = 10.0015;
    EXPECT_FALSE(timed.hasValidDuration());
}

TEST(ZNChangedWord, DescribesNewAndSurvivingWords)
{
    ZNSeparatedWord added(QStringLiteral("four"), QStringLiteral("one four"));
    ZNChangedWord r;
    r.word = QStringLiteral("four");
    // A plain pointer: the separated word must outlive its use here. When set, it marks the word
    // as new, which the description shows with a plus sign.
    r.addedWord = &added;
    EXPECT_EQ(r.description(), QStringLiteral("+ 'four' (Invalid duration)"));
    r.startTime = 10.5;
    r.endTime = 11.0;
    r.normalisedStart = 0.25;
    // The second percentage is the end and not the duration: 0.25 + 0.25 gives 50%.
    r.normalisedDuration = 0.25;
    EXPECT_EQ(r.description(), QStringLiteral("+ 'four' (10.500000~11.000000) (25.000000%~50.000000%)"));
    // Without the pointer the word counts as one that survived: the plus sign goes, and the blank
    // after it stays.
    r.addedWord = nullptr;
    EXPECT_EQ(r.description(), QStringLiteral(" 'four' (10.500000~11.000000) (25.000000%~50.000000%)"));
}

} // namespace
} // namespace zn::test
