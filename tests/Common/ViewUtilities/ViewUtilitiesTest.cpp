/*
 * Checks the view helpers with small synthetic images, widgets and settings, so that each
 * expectation comes down to a pixel, a string or a count. The button tests serve images by name
 * from a map held in a fixture, which installs itself as the image provider before each test and
 * withdraws afterwards. The widget tests send synthetic key and mouse events, or restore a
 * splitter from a settings file in a temporary folder. The restore tests go through one shared
 * helper and must let the event loop turn before its calls arrive.
 */
#include "Common/ViewUtilities/NNImageUtils.h"
#include "Common/ViewUtilities/NNMaxlengthLimitFormatter.h"
#include "Common/ViewUtilities/NNSplitViewPositions.h"
#include "Common/ViewUtilities/NNTrimStringTransformer.h"
#include "Common/ViewUtilities/ZNButtonHelper.h"
#include "Common/ViewUtilities/ZNImageHelper.h"
#include "Common/ViewUtilities/ZNRightClickAwareButton.h"
#include "Common/ViewUtilities/ZNUIStateRestoreHelper.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(ImageNames, HighAndLowResolutionNames)
{
    struct Case {
        const char* name;
        bool hiDPI;
        const char* high;
        const char* low;
    };
    const Case cases[] = {
        {"Play.png", false, "Play@2x.png", "Play.png"},
        {"Play@2X.PNG", true, "Play@2X.PNG", "Play@2X.PNG"}, // any case counts; the low name replaces only "@2x."
        {"Play@2x.png", true, "Play@2x.png", "Play.png"},
        {"my.icon.tiff", false, "my.icon@2x.tiff", "my.icon.tiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isHiDPIImageFilename(c.name), c.hiDPI);
        EXPECT_EQ(getHiDPIImageFilename(c.name), QString::fromLatin1(c.high));
        EXPECT_EQ(getLowDPIImageFilename(c.name), QString::fromLatin1(c.low));
    }
}

// The smaller of the two factors decides: 500 / 2000 is 0.25 and 500 / 1000 is 0.5, so 2000×1000
// becomes 500×250 and both sides fit.
TEST(ImageResize, ScalesDownToFitKeepingTheAspectRatio)
{
    QImage wide(2000, 1000, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    const QImage resized = getResizedImageIfRequired(wide, 500, 500);
    EXPECT_EQ(resized.size(), QSize(500, 250));
    EXPECT_EQ(resized.devicePixelRatio(), 1.0);
    EXPECT_EQ(resized.pixelColor(250, 125), QColor(Qt::red));

    QImage small(400, 300, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    const QImage same = getResizedImageIfRequired(small, 500, 500);
    // Equal cache keys mean shared pixel data, so this also fails for a copy of the same size and
    // content.
    EXPECT_EQ(same.cacheKey(), small.cacheKey()); // the very image

    // The pixel size decides the real dimensions and may be fractional: 200.5 becomes 201 columns
    // instead of being cut to 200.
    const QImage hiDPI = getScaledImageWithPointSizeAndPixelSize(small, 100, 75, 200.5, 150);
    EXPECT_EQ(hiDPI.size(), QSize(201, 150));
    // A null source stays null even though a valid target size is given.
    EXPECT_TRUE(getScaledImageWithPointSizeAndPixelSize(QImage(), 1, 1, 1, 1).isNull());
}

// A 30×30 pattern: red corners of 5, green edges, blue centre.
QImage pattern()
{
    QImage p(30, 30, QImage::Format_ARGB32);
    p.fill(Qt::blue);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // Columns 0 to 4 and 25 to 29 are edge, which leaves 20 in the middle to stretch; rows
            // work the same way.
            const bool edgeX = x < 5 || x >= 25;
            const bool edgeY = y < 5 || y >= 25;
            if (edgeX && edgeY)
                p.setPixelColor(x, y, Qt::red);
            else if (edgeX || edgeY)
                p.setPixelColor(x, y, Qt::green);
        }
    }
    return p;
}

TEST(NinePartImage, KeepsCornersAndStretchesEdgesAndCentre)
{
    // With corners of 5 the middle grows from 20×20 to 90×50, while the corners keep their size.
    const QImage image = ZNImageHelper::imageFromPatternImage(pattern(), QSizeF(100, 60), 5);
    ASSERT_EQ(image.size(), QSize(100, 60));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(97, 57), QColor(Qt::red));
    // Plain scaling by 100 / 30 would widen the red corner to about 16 pixels and make x = 8 red.
    EXPECT_EQ(image.pixelColor(8, 2), QColor(Qt::green)); // the corner did not stretch
    EXPECT_EQ(image.pixelColor(50, 2), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(2, 30), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::blue));
}

TEST(ButtonArtwork, TintOnlyWhereTheImageIsOpaque)
{
    QImage icon(10, 10, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before one pixel can stand for the
    // whole shape.
    icon.fill(Qt::transparent);
    icon.setPixelColor(3, 3, Qt::white);
    // Only the icon's alpha survives the tint: the white pixel turns blue and the empty ones stay
    // empty.
    const QImage tinted = ZNButtonHelper::templateImage(icon, Qt::blue);
    EXPECT_EQ(tinted.pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(tinted.pixelColor(6, 6).alpha(), 0);
}

// Gives each test its own set of named images, so which variants exist is entirely up to the test.
class ButtonImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds a pointer to this fixture, so TearDown must replace it before the
        // fixture is destroyed. For a name not in the map value() returns a null image, which is
        // how a variant is made to be absent.
        NNSetImageProvider([this](const QString& name) { return images.value(name); });
    }
    void TearDown() override { NNSetImageProvider({}); }
    static QImage solid(QSize size, QColor color)
    {
        QImage i(size, QImage::Format_ARGB32);
        i.fill(color);
        return i;
    }
    // Read at each lookup, so a test can add a variant between two calls and see the result
    // change.
    QHash<QString, QImage> images;
};

// Edge 1 puts no word for the edge into the name, and state 4 takes the same "Active" artwork as
// state 1.
TEST_F(ButtonImages, BackgroundNamesFollowEdgeAndState)
{
    EXPECT_EQ(ZNButtonHelper::backgroundImageName(ZNButtonHelper::RightEnd, 0), "ToolbarRightInactive");
    EXPECT_EQ(ZNButtonHelper::backgroundImageName(ZNButtonHelper::LeftEnd, 4), "ToolbarLeftActive");
    EXPECT_EQ(ZNButtonHelper::backgroundImageName(ZNButtonHelper::Single, 1), "ToolbarSingleActive");
    EXPECT_EQ(ZNButtonHelper::backgroundImageName(1, 0), "ToolbarInactive");
}

TEST_F(ButtonImages, AllStateWithoutItsVariantGetsTheBadgeBottomRight)
{
    QImage icon(40, 20, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // The rest of the icon has to be transparent, or it would cover the background pixels that are
    // probed around the badge.
    icon.setPixelColor(20, 2, Qt::white); // one opaque pixel, away from the badge
    images.insert("Loop", icon);
    images.insert("ToolbarActive", solid({30, 30}, Qt::gray));
    images.insert("ToolbarOverlayAll", solid({10, 10}, Qt::white));
    // The icon is as large as the button and the scale is 1, so icon pixel (20, 2) lands on button
    // pixel (20, 2). The overlay is supplied white, so a black badge proves that it was tinted.
    const QImage button = ZNButtonHelper::buttonImageWithIconNamed("Loop", {40, 20}, 1, ZNButtonHelper::ActiveAll);
    ASSERT_EQ(button.size(), QSize(40, 20));
    // 0.8 × 10 = an 8×8 black badge in the corner.
    EXPECT_EQ(button.pixelColor(39, 19), QColor(Qt::black));
    // The badge starts at 40 - 8 = 32 and 20 - 8 = 12, so this is its top left pixel. The next two
    // probes lie one pixel to the left of the badge and one above it, where the grey background
    // must still show.
    EXPECT_EQ(button.pixelColor(32, 12), QColor(Qt::black));
    EXPECT_EQ(button.pixelColor(31, 19), QColor(Qt::gray));
    EXPECT_EQ(button.pixelColor(39, 11), QColor(Qt::gray));
    // No "LoopActive": the plain icon tinted blue.
    const QColor tint = button.pixelColor(20, 2);
    // Loose bounds tell blue from the white source pixel without fixing the exact shade of the
    // tint.
    EXPECT_GT(tint.blue(), 200);
    EXPECT_LT(tint.red(), 30);

    // With its "ActiveAll" variant the variant is used as it is and no badge is drawn.
    images.insert("LoopActiveAll", solid({40, 20}, Qt::yellow));
    const QImage variant = ZNButtonHelper::buttonImageWithIconNamed("Loop", {40, 20}, 1, ZNButtonHelper::ActiveAll);
    EXPECT_EQ(variant.pixelColor(39, 19), QColor(Qt::yellow));
}

// Runs outside the fixture on purpose: with its provider installed, the names would be looked up
// in the map and not among the built-in images.
TEST(ButtonImagesFromResources, ToolbarBackgroundsAreBuiltIn)
{
    for (qint32 edge : {0, 1, 2, 3}) {
        for (qint32 state : {0, 1}) {
            const QString name = ZNButtonHelper::backgroundImageName(edge, state);
            EXPECT_FALSE(NNImageNamed(name).isNull()) << qPrintable(name);
        }
    }
}

TEST(TextControls, MaximumLengthKeepsTheFirstCharacters)
{
    QLineEdit field;
    NNMaxlengthLimitFormatter formatter;
    formatter.setMaximumLength(5);
    field.setValidator(&formatter);
    // The keys arrive one at a time, so "abcde" is accepted first and only the sixth key is turned
    // away.
    QTest::keyClicks(&field, "abcdef");
    EXPECT_EQ(field.text(), "abcde");
    NNMaxlengthLimitFormatter unlimited;
    // Without a call to setMaximumLength there is no limit. validate() takes both arguments by
    // reference and may change them, hence the named variables and the check of the size
    // afterwards.
    QString text(1000, u'x');
    int position = 0;
    EXPECT_EQ(unlimited.validate(text, position), QValidator::Acceptable);
    EXPECT_EQ(text.size(), 1000);
}

// Only the reverse direction trims, at both ends and including the newline. The forward direction
// returns the text unchanged.
TEST(TextControls, TrimmingBindingStoresTheNameAlone)
{
    EXPECT_EQ(NNTrimStringTransformer::reverseTransformedValue("  Anna \n"), "Anna");
    EXPECT_EQ(NNTrimStringTransformer::transformedValue("  Anna \n"), "  Anna \n");
}

TEST(RightClickButton, ReportsAReleaseInsideOnly)
{
    // Declared before the button, so the target outlives the button that is given its address.
    struct Target : ZNRightClickAwareButtonTarget {
        int clicks = 0;
        void rightButtonDidClick(ZNRightClickAwareButton*) override { ++clicks; }
    } target;
    ZNRightClickAwareButton button;
    button.resize(40, 20);
    button.setRightClickTarget(&target);
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button.isDown());
    // (100, 100) is outside the 40×20 button: the press ends and the button comes up, but no click
    // is reported.
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(target.clicks, 0);
    EXPECT_FALSE(button.isDown());
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(12, 12));
    EXPECT_EQ(target.clicks, 1);
}

TEST(SplitViewPositions, RestoresSizesAndHiddenPanes)
{
    QTemporaryDir dir;
    // The settings live in a temporary folder, so the real ones stay untouched. The folder is
    // declared first and is therefore removed last.
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // There are two records for three panes. The fifth field marks a pane as hidden, and a pane
    // without a record must stay visible.
    defaults.setObject(NNSplitViewAutosaveKey("Main"),
                       QStringList{"0.000000, 0.000000, 1250.000000, 300.000000, NO, NO",
                                   "0.000000, 301.000000, 1250.000000, 200.000000, YES, NO"});
    QSplitter splitter(Qt::Vertical);
    splitter.addWidget(new QLabel("top"));
    splitter.addWidget(new QLabel("bottom"));
    splitter.addWidget(new QLabel("third: no record"));
    splitter.resize(1250, 700);
    // The splitter is shown first so that it has a real layout and sizes() has something to
    // report.
    splitter.show();
    NNSplitViewRestoreAutosavedPositions(splitter, "Main", defaults);
    EXPECT_FALSE(splitter.widget(0)->isHidden());
    EXPECT_TRUE(splitter.widget(1)->isHidden());
    EXPECT_FALSE(splitter.widget(2)->isHidden());
    EXPECT_EQ(splitter.sizes().value(1), 0); // hidden
    EXPECT_GT(splitter.sizes().value(0), 0);

    NNSplitViewSaveAutosavedPositions(splitter, "Main", defaults);
    const QStringList saved = defaults.stringListForKey(NNSplitViewAutosaveKey("Main"));
    // Saving writes a record for each pane, so the third one now has its own, and the hidden state
    // survives the round trip.
    ASSERT_EQ(saved.size(), 3);
    EXPECT_TRUE(saved[1].endsWith(", YES, NO"));
}

// Logs each call by name, so one list comparison checks both the order and that nothing ran twice.
// Being a QObject allows its destruction to be noticed.
struct RestoreRecorder : QObject, ZNUIStateRestoreTarget {
    QStringList calls;
    void restoreTimelineScale() override { calls << "timeline"; }
    void restoreScriptExpansionStatus() override { calls << "expansion"; }
    void restoreScriptSelectionStatus() override { calls << "selection"; }
};

TEST(UIStateRestore, RunsOnTheNextTurnInOrderAndNotAfterClose)
{
    ZNUIStateRestoreHelper& helper = ZNUIStateRestoreHelper::sharedHelper();
    RestoreRecorder document;
    helper.scheduleRestoreForDocument(&document);
    // Still empty, because scheduling must not call back into the document before control returns
    // to the event loop.
    EXPECT_TRUE(document.calls.isEmpty());
    ASSERT_TRUE(test::runUntil([&] { return !document.calls.isEmpty(); }));
    EXPECT_EQ(document.calls, (QStringList{"timeline", "expansion", "selection"}));

    RestoreRecorder closed;
    helper.scheduleRestoreForDocument(&closed);
    // The document is still alive here, so only the cancelling can explain why no calls arrive.
    helper.cancelRestoreForDocument(&closed);
    // Turns the event loop several times, to give a callback that was not cancelled the chance to
    // show itself.
    test::drainEvents(5);
    EXPECT_TRUE(closed.calls.isEmpty());

    {
        // Destroyed at the closing brace while it is still the helper's current document, which
        // must then read as null.
        auto gone = std::make_unique<RestoreRecorder>();
        helper.setDocument(gone.get());
    }
    helper.restoreUIState(); // the document went away: nothing to do, nothing to crash
    EXPECT_EQ(helper.document(), nullptr);
}

} // namespace
} // namespace zn
