/*
 * Checks which lines and markers the data controller holds for a time window, and when it fetches
 * them again. The tests add lines to a small project, call reload() or fetchData(start, end,
 * current), and look at the held lines and at a delegate that counts the notices. The fetched
 * range is wider than the window asked for, and its reach backwards depends on the previous fetch,
 * so the order of the fetches matters. Notices arrive within the call that causes them, so nothing
 * has to be drained here.
 */
#include "OverlayTestSupport.h"

#include "VideoOverlays/ZNVideoOverlayDataController.h"

namespace zn::test {
namespace {

// Counts the notices before and after an update separately, so that a test can see one fetch give
// one of each, and keeps the changed scenes in order of arrival.
struct CountingDelegate : ZNVideoOverlayDataControllerDelegate {
    void overlayDataControllerWillUpdateData() override { ++will; }
    void overlayDataControllerDidUpdateData() override { ++did; }
    void overlayDataControllerSceneDidChange(ZNScene* scene) override { changedScenes.push_back(scene); }
    int will = 0;
    int did = 0;
    std::vector<ZNScene*> changedScenes;
};

class OverlayDataWindow : public ::testing::Test {
protected:
    OverlayDataWindow()
    {
        data.setDocument(&p.document);
        data.setDelegate(&delegate);
    }
    // Compares addresses, so it asks for this very line and not for one with equal times.
    bool holds(ZNFilmedLine* line) const
    {
        const auto& lines = data.filmedLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TestDefaults d;
    ProjectDocument p{d.defaults};
    ZNScene* scene = p.scene(0);
    ZNVideoOverlayDataController data{&d.defaults};
    CountingDelegate delegate;
};

TEST_F(OverlayDataWindow, FirstReloadHoldsTheLinesAroundZeroWithBothBoundsIncluded)
{
    // Before any fetch the window is the single instant 0, and 5 s of buffer on each side make it
    // -5 to 5. Two lines touch these bounds exactly and two miss them by 0.01 s.
    ZNFilmedLine* endsAtLowerBound = p.line(scene, -7, 2); // ends at -5
    ZNFilmedLine* startsAtUpperBound = p.line(scene, 5, 1); // starts at 5
    ZNFilmedLine* justAfter = p.line(scene, 5.01, 1);
    ZNFilmedLine* justBefore = p.line(scene, -8, 2.99);
    data.reload();
    EXPECT_EQ(delegate.will, 1);
    EXPECT_EQ(delegate.did, 1);
    EXPECT_DOUBLE_EQ(data.endTimeWithBuffer(), 5.0);
    EXPECT_TRUE(holds(endsAtLowerBound));
    EXPECT_TRUE(holds(startsAtUpperBound));
    EXPECT_FALSE(holds(justAfter));
    EXPECT_FALSE(holds(justBefore));
    // Both lists run in parallel: the spoken line at an index belongs to the filmed line at the
    // same index.
    ASSERT_EQ(data.spokenLines().size(), data.filmedLines().size());
    for (std::size_t i = 0; i < data.filmedLines().size(); ++i)
        EXPECT_EQ(data.spokenLines()[i], data.filmedLines()[i]->currentlyDefaultSpokenLine());
}

TEST_F(OverlayDataWindow, RefetchesOnlyWhenTheWindowMovedMoreThanHalfASecond)
{
    data.fetchData(10, 16, 11);
    ASSERT_EQ(delegate.did, 1);
    // A move of exactly 0.5 s is still covered by the last fetch, forwards as well as backwards.
    EXPECT_FALSE(data.shouldFetchData(10.5, 16.5, 11.5)); // exactly the interval
    EXPECT_FALSE(data.shouldFetchData(9.5, 15.5, 10.5));
    // Here only the start has moved too far, by 0.5001 s; in the next check it is only the current
    // time, from 11 to 10.4999. Either is enough.
    EXPECT_TRUE(data.shouldFetchData(10.5001, 16, 11));
    EXPECT_TRUE(data.shouldFetchData(10, 16, 10.4999));
    // Fetching within the interval is skipped without a notice, and the last argument forces it
    // for the same times.
    data.fetchData(10.5, 16.5, 11.5);
    EXPECT_EQ(delegate.did, 1);
    data.fetchData(10.5, 16.5, 11.5, true);
    EXPECT_EQ(delegate.did, 2);
}

// The countdown's pre-roll may be longer than the buffer (the settings allow 10 s): a line whose
// first beep is due before the next fetch is held, or the count-in loses its first beeps.
TEST_F(OverlayDataWindow, ALineIsHeldFromWhereItsCountdownBegins)
{
    p.setting->setVideoCountdownTime(10.0f);
    ZNFilmedLine* counted = p.line(scene, 20.4, 1); // its pre-roll begins at 10.4
    // The window's end plus the 5 s buffer reaches only 15.5, short of the line at 20.4. At 10.4,
    // when the pre-roll begins, the window has moved just 0.4 s and no fetch is due, so this fetch
    // has to bring the line in already.
    data.fetchData(9, 10.5, 10);
    EXPECT_FALSE(data.shouldFetchData(9.4, 10.9, 10.4)) << "its first beep is due before the next fetch";
    EXPECT_TRUE(holds(counted));
}

TEST_F(OverlayDataWindow, ALongFirstLineWidensTheNextWindowBackwards)
{
    ZNFilmedLine* first = p.line(scene, 4, 4); // 4 s long, first in the window around 10 s
    p.line(scene, 12, 1);
    // The plain buffer starts at 5, and the line ending at 8 is held. Its length of 4 s is then
    // added to the reach backwards: 10 - 5 - 4 = 1.
    data.fetchData(10, 16, 11);
    ASSERT_FALSE(data.filmedLines().empty());
    EXPECT_EQ(data.filmedLines().front(), first);
    EXPECT_DOUBLE_EQ(data.startTimeWithBuffer(), 10 - 5 - 4.0);
    // The next window reaches back 5 + 4 s from its start.
    ZNFilmedLine* early = p.line(scene, 0, 2.5); // ends at 2.5: after 11 - 9, before 11 - 5
    // The range now starts at 11 - 9 = 2, so the line ending at 2.5 is held; with the buffer alone
    // it would start at 6. The fetch is forced so that it also picks up the line just added.
    data.fetchData(11, 17, 12, true);
    EXPECT_TRUE(holds(early));
}

TEST_F(OverlayDataWindow, HiddenDoneLinesAreLeftOutButNeverSetOnesStay)
{
    ZNFilmedLine* done = p.line(scene, 1, 1);
    done->setIsDone(true);
    // This line's done flag is never touched, and an unset flag counts as not done.
    ZNFilmedLine* open = p.line(scene, 2, 1);
    d.defaults.setBool(kZNHideDoneLinesKey, true);
    data.reload();
    EXPECT_FALSE(holds(done));
    EXPECT_TRUE(holds(open));
    d.defaults.setBool(kZNHideDoneLinesKey, false);
    data.reload();
    EXPECT_TRUE(holds(done));
}

TEST_F(OverlayDataWindow, ScrollDirectionFollowsTheSettingAndTheLanguage)
{
    struct Case {
        const char* code;
        qint64 setting;
        int before;
        int expected;
    };
    // Setting 0 follows the language: "ar" gives 1, "en" and an empty code give 0. Setting 1
    // forces 0 and setting 2 forces 1, whatever the language. An unknown setting such as 7 keeps
    // the direction there was before.
    const Case cases[] = {
        {"ar", 0, 0, 1}, {"en", 0, 1, 0}, {"", 0, 1, 0},   {"ar", 1, 1, 0},
        {"en", 2, 0, 1}, {"ar", 7, 0, 0}, {"en", 7, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.code)).arg(c.setting).toStdString());
        // Start from the given direction.
        p.setting->setVideoScrollTextDirection(c.before == 1 ? 2 : 1);
        // The language left over from the previous case does no harm here, as settings 1 and 2
        // override it.
        data.reloadScrollDirection();
        ASSERT_EQ(data.scrollDirection(), c.before);
        p.language->setCode(QString::fromLatin1(c.code));
        p.setting->setVideoScrollTextDirection(c.setting);
        // Reloading the language also works out the direction again, so no separate call is
        // needed.
        data.reloadLanguage();
        EXPECT_EQ(data.scrollDirection(), c.expected);
    }
}

TEST_F(OverlayDataWindow, MarkerChangesAndOwnSettingsRefetchButOtherSendersDoNot)
{
    data.fetchData(0, 6, 1);
    const int before = delegate.did;
    ZNDetectionSymbol* marker = p.symbol(2, 0.5);
    // This notice carries no sender and still causes a fetch, unlike the streamer notice below,
    // which has to come from the project's own settings.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDetectionSymbolDidChangeNotification));
    EXPECT_EQ(delegate.did, before + 1);
    ASSERT_EQ(data.detectionSymbols().size(), 1u);
    EXPECT_EQ(data.detectionSymbols().front(), marker);

    // A streamer setting of this project reloads; the same notification from elsewhere does not.
    p.setting->setVideoStreamerDuration(2.0);
    EXPECT_EQ(delegate.did, before + 2);
    // The variable serves only as a foreign sender address; the project's document is refused as a
    // sender just the same.
    int somewhereElse = 0;
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNProjectStreamerSettingDidChangeNotification"),
                                             &somewhereElse);
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNProjectStreamerSettingDidChangeNotification"),
                                             &p.document);
    EXPECT_EQ(delegate.did, before + 2);
}

TEST_F(OverlayDataWindow, AddingALineToAWatchedSceneTellsTheDelegate)
{
    // The reload comes before the line is added, so the notice has to come from the addition
    // itself. The last entry is checked rather than the count, since one addition may report more
    // than once.
    data.reload();
    p.line(scene, 3, 1);
    ASSERT_FALSE(delegate.changedScenes.empty());
    EXPECT_EQ(delegate.changedScenes.back(), scene);
}

} // namespace
} // namespace zn::test
