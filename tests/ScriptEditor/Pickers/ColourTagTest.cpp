/*
 * Covers a row of colour circles that sits inside a menu: the default tags, the circles' geometry,
 * hit testing, hover marks and the final click. The fixture's tests send mouse moves to a view
 * that is not on screen and render it into an image whose pixels they read. The last test pops up
 * a real menu and checks that releasing over a circle triggers the action with the right index.
 */
#include "ScriptEditor/Pickers/OTColourTagMenuItemView.h"

#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(ColourTags, DefaultsInOrderWithTheRemovalTagLast)
{
    const std::vector<OTColourTag>& tags = OTColourTag::defaultColourTags();
    const char* fills[] = {"#f85f5e", "#f3a747", "#f0d04b", "#73ce52", "#64b6f2", "#cf83e0"};
    const char* borders[] = {"#f64140", "#f09526", "#ecc72b", "#59c432", "#47a7ef", "#c56bda", "#808080"};
    // The loop indexes the arrays above by the tag count, so a longer list must stop the test here
    // before it reads past their ends.
    ASSERT_EQ(tags.size(), 7u);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(i);
        // There are six fills but seven borders. The guard keeps index 6 out of the fills; the
        // last tag has a transparent fill, checked by its alpha below.
        if (i < 6) {
            EXPECT_EQ(tags[i].colour().name(), QLatin1String(fills[i]));
            EXPECT_EQ(tags[i].colour().alpha(), 255);
        }
        EXPECT_EQ(tags[i].borderColour().name(), QLatin1String(borders[i]));
    }
    EXPECT_EQ(tags[6].name(), QStringLiteral("Remove"));
    EXPECT_EQ(tags[6].colour().alpha(), 0);
}

class ColourTagRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The points and pixels in the tests below follow from this size; another one would move
        // the circles away from them.
        view.resize(200, 30);
        view.setColourTags(OTColourTag::defaultColourTags());
    }
    QImage rendered()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // DrawChildren without the window background flag keeps the white fill wherever the view
        // paints nothing, so an unmarked pixel can be compared with pure white.
        view.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
    // The view is never shown, so the pointer is moved by sending the event.
    void movePointer(QPointF to)
    {
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }

    // Declared before the view, so the action is destroyed after the view that was given its
    // address.
    QAction item{nullptr};
    OTColourTagMenuItemView view{&item};
};

TEST_F(ColourTagRow, CirclesFollowTheHeightWithFixedMarginsAndGaps)
{
    // d = min((200 - 48) / 7, 30 - 16) = 14, centred: y = 8; 24-point margin, 12 between.
    ASSERT_TRUE(view.colourTagBounds());
    const std::vector<QRectF>& bounds = *view.colourTagBounds();
    ASSERT_EQ(bounds.size(), 7u);
    // The step is 26, the 14 wide circle plus the gap of 12. The height sets the size here, as the
    // width alone would allow about 21.7.
    const qreal xs[] = {24, 50, 76, 102, 128, 154, 180};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(bounds[i], QRectF(xs[i], 8, 14, 14)) << i;

    // The hit area is the bounding square, so its corner counts although it lies outside the round
    // shape. The right edge does not count: 24 + 14 = 38 already belongs to the gap.
    EXPECT_EQ(view.indexOfTagAtPoint({24, 8}), 0);
    EXPECT_EQ(view.indexOfTagAtPoint({37.9, 21.9}), 0);
    EXPECT_EQ(view.indexOfTagAtPoint({38, 15}), OTColourTagMenuItemView::kNotFound); // between circles
    EXPECT_EQ(view.indexOfTagAtPoint({190, 15}), 6);
    EXPECT_EQ(view.indexOfTagAtPoint({190, 5}), OTColourTagMenuItemView::kNotFound);

    view.setColourTags({});
    // An empty tag list yields no bounds at all, not an empty vector.
    EXPECT_FALSE(view.colourTagBounds());
}

TEST_F(ColourTagRow, PointerMarksARingOrTheRemovalCross)
{
    const QRgb white = qRgb(255, 255, 255);
    // (31, 15) is the centre of circle 0: 24 + 7 and 8 + 7.
    movePointer(QPoint(31, 15));
    EXPECT_EQ(view.indexOfSelectedColourTag(), 0);
    QImage image = rendered();
    // The ring 4 points outside circle 0, left of it: grey there; the cross spot of the last
    // circle's corner stays white.
    EXPECT_NE(image.pixel(20, 15), white);
    EXPECT_EQ(image.pixel(181, 9), white);

    movePointer(QPoint(187, 15));
    EXPECT_EQ(view.indexOfSelectedColourTag(), 6);
    image = rendered();
    EXPECT_EQ(image.pixel(20, 15), white);
    // (181, 9) is one point in from the corner of the last square and outside its circle, so a
    // fill of the circle would not reach it.
    EXPECT_NE(image.pixel(181, 9), white);

    // 44 lies in the gap from 38 to 50, so leaving a circle clears the earlier choice.
    movePointer(QPoint(44, 15));
    EXPECT_EQ(view.indexOfSelectedColourTag(), OTColourTagMenuItemView::kNotFound);
}

TEST_F(ColourTagRow, ADisabledItemDrawsFaintWithoutMark)
{
    // The pointer goes onto circle 0 first, so that disabling the item has a mark to take away; no
    // further move is sent.
    movePointer(QPoint(31, 15));
    const QRgb enabled = rendered().pixel(31, 15);
    item.setEnabled(false);
    const QImage image = rendered();
    EXPECT_EQ(view.indexOfSelectedColourTag(), OTColourTagMenuItemView::kNotFound);
    // The first fill has green 95. At a quarter opacity over white that gives 95 / 4 + 255 * 3 / 4
    // = 215, which is 120 more and clears the margin of 100.
    EXPECT_GT(qGreen(image.pixel(31, 15)), qGreen(enabled) + 100); // a quarter opacity over white
    EXPECT_EQ(image.pixel(20, 15), qRgb(255, 255, 255));
}

TEST(ColourTagMenu, ReleasingOverACircleClosesTheMenuAndTriggersOnce)
{
    QMenu menu;
    auto* action = new OTColourTagMenuAction(&menu);
    menu.addAction(action);
    QSignalSpy triggered(action, &QAction::triggered);
    qint64 chosen = -1;
    // The index is read inside the handler, so the choice must already be in place when the signal
    // is emitted.
    QObject::connect(action, &QAction::triggered, [&] { chosen = action->indexOfSelectedColourTag(); });
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(runUntil([&] { return menu.isVisible(); }));
    auto* row = qobject_cast<OTColourTagMenuItemView*>(menu.findChild<OTColourTagMenuItemView*>());
    ASSERT_NE(row, nullptr);
    // Pending events are handled first, so that the bounds read next belong to the row as it
    // stands in the open menu.
    drainEvents();
    ASSERT_TRUE(row->colourTagBounds());
    const QPoint onBlue = (*row->colourTagBounds())[4].center().toPoint();
    QTest::mouseMove(row, onBlue);
    QTest::mouseRelease(row, Qt::LeftButton, {}, onBlue);
    // One release must give one signal, although both the row and the menu take part in closing.
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(chosen, 4);
    EXPECT_FALSE(menu.isVisible());
}

} // namespace
} // namespace zn::test
