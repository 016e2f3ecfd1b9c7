/*
 * Checks how overlay settings turn into ready-to-draw values. Values stored in a project's setting
 * and in user defaults go in, an appearance object is built from both, and its fields, font
 * attributes and rectangles are compared with worked numbers. Most tests change the setting and
 * build again, since a fresh object takes in the new values. The last test keeps one object alive
 * instead and changes the defaults beneath it, letting events run before it looks.
 */
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn {
namespace {

class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before any appearance is built, because the constructor is handed these
        // defaults. The watermark text here is the one the last test expects to survive a change
        // made while locked.
        defaults.registerDefaults({{QStringLiteral("zn_wm_size"), 0.1},
                                   {QStringLiteral("zn_wm_alt"), 0.5},
                                   {QStringLiteral("zn_wm_lati"), 0.5},
                                   {QStringLiteral("zn_wm_trans"), 0.25},
                                   {QStringLiteral("zn_wm_color"), QStringLiteral("#ffffff")},
                                   {QStringLiteral("zn_wm_lasttext"), QStringLiteral("Watermark Example")},
                                   {QStringLiteral("zn_video_size_mult"), 1.0}});
        test::buildFixtureProject(context);
        setting = context.fetch<ZNProject>().front()->setting();
    }
    // Each call makes a new appearance from the setting as it stands, so a test must call its
    // setters first and build again after every change.
    std::unique_ptr<ZNVideoOverlayAppearance> build()
    {
        auto a = std::make_unique<ZNVideoOverlayAppearance>(defaults);
        a->updateWithProjectSetting(*setting, nullptr);
        return a;
    }
    // Must stay declared before the defaults, whose initializer asks it for a file path. Members
    // are destroyed in reverse order, so the folder also outlives the defaults.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProjectSetting* setting = nullptr;
};

TEST_F(AppearanceTest, ScrollSpeedZeroOrMissingGivesTwoHundred)
{
    // Only zero and a missing value fall back to 200. The -30 case keeps its sign, so the fallback
    // can't be widened to everything below or equal to zero.
    const std::pair<std::optional<double>, double> cases[] = {
        {0.0, 200}, {std::nullopt, 200}, {-30.0, -30}, {150.0, 150}};
    for (const auto& [stored, expected] : cases) {
        setting->setVideoScrollTextSpeed(stored);
        EXPECT_EQ(build()->textScrollingSpeedInPointsPerSecond, expected);
    }
}

TEST_F(AppearanceTest, HiddenElementsLeaveTheirFieldsEmpty)
{
    setting->setVideoShowScrollLines(false);
    setting->setVideoShowTimeCode(false);
    setting->setVideoLinePreviewMode(0);
    setting->setVideoStreamerLineMode(0);
    setting->setVideoCountdownMode(0);
    setting->setVideoShowWaveForm(false);
    setting->setVideoShowRuler(false);
    const auto a = build();
    EXPECT_EQ(a->rythmobandHeight, 0.0);
    EXPECT_EQ(a->rythmobandAlpha, 0.0);
    EXPECT_FALSE(a->rythmobandBaseTextColor.isValid());
    EXPECT_FALSE(a->rythmobandCurrentTextColor.isValid());
    EXPECT_FALSE(a->rythmobandAltitudeAutoAdjustmentEnabled);
    EXPECT_TRUE(a->timecodeFontName.isEmpty());
    EXPECT_EQ(a->linePreviewPrerollTime, 0.0);
    EXPECT_EQ(a->streamerWidth, 0.0);
    EXPECT_EQ(a->countdownPreroll, 0.0);
    EXPECT_FALSE(a->dynamicComponenetsShown);
    EXPECT_TRUE(a->triggerColor.isValid()) << "trigger fields do not depend on the band";

    setting->setVideoShowScrollLines(true);
    // Stored as transparency but read back as alpha: 1 - 0.25 = 0.75.
    setting->setVideoScrollTextBarTransparency(0.25);
    const auto shown = build();
    EXPECT_EQ(shown->rythmobandAlpha, 0.75);
    // The comparison is exact, so the expected height is a float widened to double; a plain 0.15
    // is a different double and would fail.
    EXPECT_EQ(shown->rythmobandHeight, double(0.15f));
}

TEST_F(AppearanceTest, LinePreviewAltitudeIsNegatedAndContentModesSplit)
{
    setting->setVideoLinePreviewMode(1);
    setting->setVideoLinePreviewAltitude(0.25);
    struct Case {
        qint64 mode;
        bool script, note;
    };
    for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
        setting->setVideoLinePreviewContentMode(c.mode);
        const auto a = build();
        EXPECT_EQ(a->linePreviewAltitude, -0.25);
        EXPECT_EQ(a->linePreviewIncludingScriptText, c.script) << c.mode;
        EXPECT_EQ(a->linePreviewIncludingOnScreenNote, c.note) << c.mode;
    }
}

TEST_F(AppearanceTest, TimecodeFontSizeIsClampedAndCachedPerViewport)
{
    // The size is a tenth of the viewport height times the setting, kept within bounds: 1.0 at
    // 1080 gives 108, 3.0 would give 324 and is cut to 200, 0.5 at 100 would give 5 and is raised
    // to 10.
    EXPECT_EQ(ZNVideoOverlayAppearance::timecodeFontSize(1.0, 1080), 108.0);
    EXPECT_EQ(ZNVideoOverlayAppearance::timecodeFontSize(3.0, 1080), 200.0);
    EXPECT_EQ(ZNVideoOverlayAppearance::timecodeFontSize(0.5, 100), 10.0);

    setting->setVideoShowTimeCode(true);
    setting->setVideoTimeCodeFont(QStringLiteral("DejaVu Sans Mono"));
    setting->setVideoTimeCodeSize(1.0);
    auto a = build();
    const ZNTextAttributes first = a->timecodeStringAttributesWithViewportSize(QSizeF(1920, 1080));
    ASSERT_TRUE(first.font);
    EXPECT_EQ(first.font->pointSize, 108.0);
    EXPECT_EQ(first.strokeWidth, -3.0);
    // The same object is asked again at another height; an answer reused from the first viewport
    // would still say 108.
    EXPECT_EQ(a->timecodeStringAttributesWithViewportSize(QSizeF(1280, 720)).font->pointSize, 72.0);

    setting->setVideoTimeCodeFont(QStringLiteral("No Such Face"));
    EXPECT_FALSE(build()->timecodeStringAttributesWithViewportSize(QSizeF(100, 100)).font)
        << "an unknown face gives no font";
}

TEST_F(AppearanceTest, TimecodeCornersMeasureFromTheirSides)
{
    setting->setVideoShowTimeCode(true);
    setting->setVideoTimeCodeHorizontal(0.25);
    setting->setVideoTimeCodeAltitude(0.5);
    // The free space is 500 - 100 = 400 across and 250 - 50 = 200 down. A horizontal value of 0.25
    // puts x at 100 from the left or 400 - 100 = 300 from the right. Position 7 matches no corner
    // and leaves the origin at zero, with the text size kept.
    const QSizeF text(100, 50), viewport(500, 250); // dw 400, dh 200
    const std::pair<qint64, QPointF> cases[] = {
        {0, {300, 100}}, {1, {100, 100}}, {2, {300, 100}}, {3, {100, 100}}, {7, {0, 0}}};
    for (const auto& [position, origin] : cases) {
        setting->setVideoTimeCodePosition(position);
        EXPECT_EQ(build()->timecodeStringRectWithSize(text, viewport), QRectF(origin, text)) << position;
    }
    // At 0.5 both vertical sides give 100, so the cases above can't tell them apart. At 0.1 the
    // offset is 20, and position 2 gives 200 - 20 = 180.
    setting->setVideoTimeCodeAltitude(0.1);
    setting->setVideoTimeCodePosition(2);
    EXPECT_NEAR(build()->timecodeStringRectWithSize(text, viewport).y(), 180.0, 1e-4) << "from the far side";
}

TEST_F(AppearanceTest, FollowsUserDefaultsUnlessLocked)
{
    auto a = build();
    int posted = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNProjectScrollingTextSettingDidChangeNotification"), nullptr,
        [&](const Notification&) { ++posted; }));

    defaults.setDouble(QStringLiteral("video_brightness"), 0.5);
    test::drainEvents();
    EXPECT_EQ(a->videoBrightness, 0.5f);
    EXPECT_EQ(posted, 1);

    // Opacity alone recolours and drops the attribute cache, but asks no new watermark text.
    a->watermarkAttributesWithSize(20, 1);
    // Cleared by hand, so that finding it set later could only come from the opacity change.
    a->shouldUpdateWatermark = false;
    defaults.setDouble(QStringLiteral("zn_wm_trans"), 0.5);
    test::drainEvents();
    EXPECT_EQ(a->watermarkAlpha, 0.5);
    EXPECT_FALSE(a->hasCachedWatermarkAttributes());
    EXPECT_FALSE(a->shouldUpdateWatermark);

    a->setLocked(true);
    defaults.setDouble(QStringLiteral("video_brightness"), 0.9);
    defaults.setString(QStringLiteral("zn_wm_lasttext"), QStringLiteral("CONFIDENTIAL"));
    test::drainEvents();
    EXPECT_EQ(a->videoBrightness, 0.5f);
    EXPECT_EQ(a->watermarkText, QStringLiteral("Watermark Example"));

    const int before = posted;
    a->setLocked(false);
    // Takes in the two changes held back by the lock. Left pending, they could be picked up with
    // the unrelated key below and post a notification of their own.
    a->userDefaultsDidChange();
    // Discards whatever the catch-up posted, so the count covers the unrelated key alone.
    posted = before;
    defaults.setString(QStringLiteral("some_other_key"), QStringLiteral("x"));
    test::drainEvents();
    EXPECT_EQ(posted, before) << "an unrelated key posts nothing";
}

} // namespace
} // namespace zn
