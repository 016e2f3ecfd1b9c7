/*
 * Checks how text is measured, packed into bins and drawn, from the single tree node up to the
 * resident atlas. NNBinNode and NNTextItemForBin are tested directly, then NNTextBinManager, which
 * places items in bins and draws them, and last NNResidentTextAtlas, whose uploads are recorded in
 * a list. Most expected sizes are written as relations to measured bounds rather than fixed
 * numbers, so they follow the font's metrics. Pixels are read from the bins' images, and no test
 * here sets up an OpenGL context.
 */
#include "VideoWindow/OpenGL/NNBinNode.h"
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include "Support/LogCapture.h"

#include <QDir>

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

// Two calls with the same arguments build separate but equal strings. The tests that look an item
// up again by its text depend on that.
ZNStyledText dejaVu(const QString& text, double size = 40.0, QColor colour = Qt::white)
{
    ZNTextAttributes a;
    a.font = ZNTextFont{QStringLiteral("DejaVu Sans"), size, false, false};
    a.foregroundColour = colour;
    return ZNStyledText(text, a);
}

TEST(NNBinNode, SplitsTheFirstPlacementAsTheWorkedExampleDoes)
{
    NNBinNode root(QRectF(0, 0, 4096, 4096));
    // The order counter is static and other trees advance it too, so the numbers are checked
    // relative to its value before the insertion.
    const std::uint64_t before = NNBinNode::lastOrder();
    NNBinNode* first = root.insert(QSizeF(102, 42));
    ASSERT_EQ(first, &root);
    EXPECT_EQ(root.packedRect(), QRectF(0, 0, 102, 42));
    ASSERT_NE(root.leftChild(), nullptr);
    // Room below (4054) exceeds room beside (3994): the strip beside, as high as the item, first.
    EXPECT_EQ(root.leftChild()->packedRect(), QRectF(102, 0, 3994, 42));
    EXPECT_EQ(root.rightChild()->packedRect(), QRectF(0, 42, 4096, 4054));
    // Children are numbered as they are created, the left one before the right one.
    EXPECT_EQ(root.leftChild()->order(), before + 1);
    EXPECT_EQ(root.rightChild()->order(), before + 2);

    // The item goes into the left strip, 3994 by 42, and fills its height. Nothing is left below
    // and 3942 beside, so the split runs the other way: first the strip below, as wide as the item
    // and 0 high, then the strip beside, starting at 102 + 52 = 154.
    NNBinNode* second = root.insert(QSizeF(52, 42));
    ASSERT_EQ(second, root.leftChild());
    EXPECT_EQ(second->packedRect(), QRectF(102, 0, 52, 42));
    EXPECT_EQ(second->leftChild()->packedRect(), QRectF(102, 42, 52, 0)); // zero-height children are kept
    EXPECT_EQ(second->rightChild()->packedRect(), QRectF(154, 0, 3942, 42));
    EXPECT_GT(second->leftChild()->order(), root.rightChild()->order());

    // Post-order: left subtree before right subtree before the node.
    const auto order = root.traversedArray();
    // The root, its two children and the two children of the left one make five. The first in
    // post-order is the leftmost leaf, here the node of zero height.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.back(), &root);
    EXPECT_EQ(order[0], second->leftChild());
}

// Each row starts from a fresh leaf and gives the state after one insertion. A refused size must
// leave the leaf's rectangle, its rotation flag and its lack of children untouched.
TEST(NNBinNode, PlacesExactFitsTiesAndTurnedSizes)
{
    struct Case {
        const char* what;
        QRectF leaf;
        QSizeF size;
        bool rotation;
        bool placed;
        bool rotated;
        QRectF packed;
        QRectF left, right; // null: no children
    };
    // The turned case in numbers: 80 by 20 becomes 20 by 80, which leaves 10 beside and 20 below
    // in the 30 by 100 leaf. Below is larger, so the strip beside is only as high as the item (80)
    // and the strip below spans the full width (30). In the tie case 10 is left both ways, and the
    // strip beside gets the full height instead.
    const Case cases[] = {
        {"exact fit takes the leaf whole", {0, 0, 50, 30}, {50, 30}, true, true, false, {0, 0, 50, 30}, {}, {}},
        {"tie: strip below as wide as the item, then the full-height strip beside",
         {0, 0, 30, 30},
         {20, 20},
         true,
         true,
         false,
         {0, 0, 20, 20},
         {0, 20, 20, 10},
         {20, 0, 10, 30}},
        {"fits only turned",
         {0, 0, 30, 100},
         {80, 20},
         true,
         true,
         true,
         {0, 0, 20, 80},
         {20, 0, 10, 80},
         {0, 80, 30, 20}},
        {"turning not allowed", {0, 0, 30, 100}, {80, 20}, false, false, false, {0, 0, 30, 100}, {}, {}},
        {"upright preferred although turned fits too",
         {0, 0, 100, 100},
         {60, 20},
         true,
         true,
         false,
         {0, 0, 60, 20},
         {60, 0, 40, 20},
         {0, 20, 100, 80}},
        {"too big either way", {0, 0, 10, 10}, {11, 5}, true, false, false, {0, 0, 10, 10}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NNBinNode leaf(c.leaf);
        NNBinNode* node = c.rotation ? leaf.insert(c.size) : leaf.insertWithoutRotation(c.size);
        EXPECT_EQ(node != nullptr, c.placed);
        EXPECT_EQ(leaf.isRotated(), c.rotated);
        EXPECT_EQ(leaf.packedRect(), c.packed);
        // QRectF::isNull needs both width and height to be zero, so a strip with just one zero
        // side would still count as an expected child.
        if (c.left.isNull()) {
            EXPECT_TRUE(leaf.isLeaf());
        } else {
            // An assertion rather than an expectation, because the next lines dereference the
            // children.
            ASSERT_FALSE(leaf.isLeaf());
            EXPECT_EQ(leaf.leftChild()->packedRect(), c.left);
            EXPECT_EQ(leaf.rightChild()->packedRect(), c.right);
        }
    }
}

TEST(NNBinNode, UsedLeavesRefuseAndNoNodeTurnsWithoutRotation)
{
    NNBinNode root(QRectF(0, 0, 100, 100));
    ASSERT_TRUE(root.insert(QSizeF(100, 100)));
    // An exact fit creates no children, so the root still looks like a leaf. The refusal has to
    // come from its being used, not from a lack of room in its children.
    EXPECT_EQ(root.insert(QSizeF(1, 1)), nullptr);

    NNBinNode tall(QRectF(0, 0, 40, 200));
    // Turned, 60 by 10 would fit into the 40 by 200 bin, so a null result shows that turning was
    // not tried. Twenty refusals must also leave the bin able to take the 30 by 30 item that
    // follows.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(tall.insertWithoutRotation(QSizeF(60, 10)), nullptr) << "placed a size wider than the bin";
    ASSERT_TRUE(tall.insertWithoutRotation(QSizeF(30, 30)));
    for (const NNBinNode* n : tall.traversedArray())
        EXPECT_FALSE(n->isRotated());
}

TEST(NNTextItemForBin, RoundsBoundsOutwardOnSinglePrecision)
{
    // The origin is rounded down and the size rounded up, each by itself: 0.5 becomes 0, 10.2
    // becomes 11, and the height 3.0 stays 3 although the rectangle starts at 0.4.
    EXPECT_EQ(NNTextItemForBin::roundedBounds(QRectF(0.5, 0.4, 10.2, 3.0)), QRectF(0, 0, 11, 3));
    EXPECT_EQ(NNTextItemForBin::roundedBounds(QRectF(-0.5, 2.0, 3.0000001, 1.0)), QRectF(-1, 2, 3, 1))
        << "3.0000001 is 3 in single precision";
}

TEST(NNTextItemForBin, MeasuresTextAsRelationsOfItsMetrics)
{
    NNTextItemForBin item(dejaVu(QStringLiteral("Hello")), QSizeF(2048, 2048));
    const QRectF b = item.bounds();
    const QRectF t = item.typographicBounds();
    const QRectF g = item.imageBounds();
    ASSERT_FALSE(b.isEmpty());
    // toAlignedRect grows a rectangle to whole pixels, so it changes nothing only when all edges
    // are whole already.
    EXPECT_EQ(b, b.toAlignedRect().toRectF()) << "rounded bounds are whole pixels";
    EXPECT_TRUE(b.contains(t));
    EXPECT_TRUE(b.contains(g));
    EXPECT_GT(g.top(), t.top()) << "the glyphs start below the ascent line";
    EXPECT_LE(g.bottom(), t.bottom() + 1);
    EXPECT_NEAR(t.height(), 40 * 1.164, 4.0) << "DejaVu's ascent plus descent at 40 pixels";

    NNTextItemForBin wider(dejaVu(QStringLiteral("Hello, world")), QSizeF(2048, 2048));
    EXPECT_GT(wider.bounds().width(), b.width());
    NNTextItemForBin bigger(dejaVu(QStringLiteral("Hello"), 80), QSizeF(2048, 2048));
    EXPECT_NEAR(bigger.typographicBounds().width(), 2 * t.width(), 3.0);

    // An outline widens the glyph rectangle by the stroke on every side.
    ZNStyledText outlined = dejaVu(QStringLiteral("Hello"));
    // The range covers all five letters, so the whole glyph rectangle is affected.
    outlined.changeAttributes(0, 5, [](ZNTextAttributes& a) {
        a.strokeWidth = -10; // 10 % of 40 = 4 pixels
        a.strokeColour = Qt::black;
    });
    NNTextItemForBin stroked(outlined, QSizeF(2048, 2048));
    // The width grows by 4 in total, half the stroke on the left and half on the right. The
    // reported outline width keeps the negative sign of the attribute.
    EXPECT_NEAR(stroked.imageBounds().width(), g.width() + 4, 0.01);
    EXPECT_DOUBLE_EQ(stroked.outlineWidthOfAttributedString(), -4.0);
}

// A frame side of zero or below counts as empty just like a text without characters. Such an item
// has a null rectangle and a null raster, so code that draws or uploads must be ready for an image
// without pixels.
TEST(NNTextItemForBin, EmptyTextOrFrameMeasuresZeroAndDrawsNothing)
{
    const NNTextItemForBin cases[] = {
        NNTextItemForBin(ZNStyledText(), QSizeF(2048, 2048)),
        NNTextItemForBin(dejaVu(QStringLiteral("a")), QSizeF(0, 2048)),
        NNTextItemForBin(dejaVu(QStringLiteral("a")), QSizeF(2048, -1)),
    };
    for (const auto& item : cases) {
        EXPECT_TRUE(item.bounds().isNull());
        EXPECT_EQ(item.area(), 0.0);
        EXPECT_TRUE(item.raster().isNull());
    }
}

TEST(NNTextItemForBin, IdentityIsStringAndExactFrameSize)
{
    const NNTextItemForBin a(dejaVu(QStringLiteral("take")), QSizeF(2048, 2048));
    const NNTextItemForBin b(dejaVu(QStringLiteral("take")), QSizeF(2048, 2048));
    // In single precision 2048.0000001 is 2048, so this item differs from the first only if frame
    // sizes are compared in double precision, unlike the rounding of bounds.
    const NNTextItemForBin c(dejaVu(QStringLiteral("take")), QSizeF(2048, 2048.0000001));
    const NNTextItemForBin d(dejaVu(QStringLiteral("take"), 41), QSizeF(2048, 2048));
    EXPECT_TRUE(a.isEqual(b));
    // Equal items must have equal hashes. The hashes of the unequal ones are not compared, as
    // different items may share one.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_FALSE(a.isEqual(d));
}

TEST(NNTextItemForBin, TypographicFrameFollowsFrameAndTurn)
{
    NNTextItemForBin item(dejaVu(QStringLiteral("Turn")), QSizeF(2048, 2048));
    const QRectF b = item.bounds(), t = item.typographicBounds();
    item.setFrame(QRectF(10, 20, b.width(), b.height()));
    // The frame's corner stands for the corner of the rounded bounds. The typographic rectangle
    // keeps its offset from that corner, so it moves along with the frame.
    EXPECT_EQ(item.typographicFrame(), QRectF(QPointF(10, 20) + (t.topLeft() - b.topLeft()), t.size()));
    item.setRotated(true);
    EXPECT_EQ(item.typographicFrame().size(), t.size().transposed());
}

class NNTextBinManagerTest : public ::testing::Test {
protected:
    NNTextBinManager manager;
    // Items are requested from the manager, not built here, and each carries the same 2048 by 2048
    // layout frame. That frame size is part of an item's identity, so a later lookup has to use it
    // as well.
    std::vector<NNTextBinManager::ItemPtr> items(const QStringList& words, double size = 40)
    {
        std::vector<NNTextBinManager::ItemPtr> out;
        for (const QString& w : words)
            out.push_back(manager.textItemWithAttributedString(dejaVu(w, size), QSizeF(2048, 2048)));
        return out;
    }
};

TEST_F(NNTextBinManagerTest, PlacesTheFirstItemInsideItsMargin)
{
    manager.setMaxBinSize(QSizeF(4096, 4096));
    manager.setTextItem(items({QStringLiteral("Hello")}));
    const auto& bins = manager.bins();
    ASSERT_EQ(bins.size(), 1u);
    // Asking again with an equal string and frame size returns the item the manager has already
    // placed, which is how a caller learns its frame and bin.
    const auto placed = manager.textItemWithAttributedString(dejaVu(QStringLiteral("Hello")), QSizeF(2048, 2048));
    const QRectF b = placed->bounds();
    // The node is the item plus a margin of one pixel on each side. It starts at the bin's origin,
    // so the frame starts at (1, 1) and the node is 2 larger in both directions.
    EXPECT_EQ(placed->frame(), QRectF(1, 1, b.width(), b.height()));
    EXPECT_EQ(bins[0]->rootBinItemNode().packedRect(), QRectF(0, 0, b.width() + 2, b.height() + 2));
    EXPECT_EQ(placed->bin(), bins[0]);
    EXPECT_EQ(manager.binContainingTextItem(placed.get()), bins[0]);
}

TEST_F(NNTextBinManagerTest, OffersLargestFirstAndNeverOverlaps)
{
    manager.setMaxBinSize(QSizeF(512, 512));
    QStringList words;
    // Gives words of varied length that are all distinct: i = 0 yields "wx0", and i = 13 yields
    // "wxxxxxxx13" with 13 % 7 + 1 = 7 letters x.
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("w%1").arg(QString(i % 7 + 1, QLatin1Char('x')) + QString::number(i));
    manager.setTextItem(items(words));
    manager.pack();
    for (const auto& bin : manager.bins()) {
        std::vector<QRectF> padded; // the nodes: frames grown by the margin never overlap
        for (const auto& item : bin->textItem()) {
            const QRectF node = item->frame().adjusted(-1, -1, 1, 1);
            EXPECT_TRUE(QRectF(0, 0, 512, 512).contains(node));
            // QRectF::intersects is false for rectangles that merely share an edge, so nodes
            // packed tightly side by side pass.
            for (const QRectF& other : padded)
                EXPECT_FALSE(node.intersects(other)) << "bin " << bin->binIndex();
            padded.push_back(node);
        }
    }
    EXPECT_GE(manager.bins().size(), 1u);
    // The biggest item comes first: at the first bin's origin.
    double largest = 0;
    // The largest area is taken over all items the manager holds, not just those of the first bin.
    // Only areas are compared, so any of several equally large items may take the origin.
    for (const auto& item : manager.textItem())
        largest = std::max(largest, item->area());
    for (const auto& item : manager.bins().at(0)->textItem()) {
        if (item->frame().topLeft() == QPointF(1, 1)) {
            EXPECT_EQ(item->area(), largest);
        }
    }
}

// With a longest edge of 1024, an item 1025 wide is refused outright: it is logged and no bin is
// made. One 1023 wide passes that test, but its node needs 1023 + 2 = 1025 and fits nowhere, so
// the bin made for it stays empty.
TEST_F(NNTextBinManagerTest, RefusesTooBigItemsAndKeepsAnEmptyBinForNearMisses)
{
    manager.setMaxBinSize(QSizeF(1024, 1024));
    // Widen the text until its rounded width is 1023 and 1025: bounds are measured, so we search,
    // halving the sizes (in steps of a quarter point) in which the narrowest that reaches it lies.
    auto itemOfWidth = [&](double target) {
        const auto itemOf = [](int n, int quarters) {
            return std::make_shared<NNTextItemForBin>(dejaVu(QString(n, QLatin1Char('M')), quarters / 4.0),
                                                      QSizeF(4096, 4096));
        };
        for (int n = 1; n < 200; ++n) {
            int low = 40, high = 800; // 10 to 200 points
            // If n letters do not reach the target even at the largest size, 799 quarters, no
            // smaller size will. Passing this test guarantees that the search below ends on a size
            // that does reach it.
            if (itemOf(n, high - 1)->bounds().width() < target)
                continue;
            // Here `high` is a size known to reach the target, or the end of the range, and
            // everything below `low` is too narrow. The search relies on the width not shrinking
            // as the size grows, and it needs about ten measurements for the 760 sizes.
            while (low < high) {
                const int middle = (low + high) / 2;
                if (itemOf(n, middle)->bounds().width() < target)
                    low = middle + 1;
                else
                    high = middle;
            }
            // The rounded width can jump over the target, say from 1022 to 1024. Then this letter
            // count has no exact match and the next one is tried.
            if (auto item = itemOf(n, low); item->bounds().width() == target)
                return item;
        }
        // Null when no combination matches exactly. The caller asserts on it before using the
        // items.
        return std::shared_ptr<NNTextItemForBin>();
    };
    auto w1023 = itemOfWidth(1023);
    auto w1025 = itemOfWidth(1025);
    ASSERT_TRUE(w1023 && w1025);

    test::LogCapture log;
    manager.setTextItem({w1025});
    EXPECT_TRUE(manager.bins().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Too big to fit with longest edge = 1025")));

    manager.setTextItem({w1023});
    ASSERT_EQ(manager.bins().size(), 1u);
    EXPECT_TRUE(manager.bins()[0]->textItem().empty());
}

TEST_F(NNTextBinManagerTest, RepacksOnlyWhenTheSetChanges)
{
    manager.setTextItem(items({QStringLiteral("one"), QStringLiteral("two")}));
    // A copy of the list, so it can be compared with later results. The comparison is by pointer:
    // the very same bins must remain, not merely bins with equal content.
    const auto first = manager.bins();
    // The same two texts in another order are the same set, so false is returned and nothing is
    // packed again.
    EXPECT_FALSE(manager.setTextItem(items({QStringLiteral("two"), QStringLiteral("one")})));
    EXPECT_EQ(manager.bins(), first);

    // Removing an item the manager does not hold must not mark the bins as out of date.
    manager.removeTextItemObject(
        std::make_shared<NNTextItemForBin>(dejaVu(QStringLiteral("absent")), QSizeF(2048, 2048)));
    EXPECT_FALSE(manager.shouldUpdateBins());
    EXPECT_EQ(manager.bins(), first);

    // Same string, other frame size: another item.
    auto other = manager.textItemWithAttributedString(dejaVu(QStringLiteral("one")), QSizeF(1024, 1024));
    // Looking up an unknown item creates it but does not place it, so it has no bin yet. Only
    // adding it changes the set, to "one", "two" and the second "one" with its smaller frame.
    EXPECT_FALSE(other->bin());
    manager.addTextItemObject(other);
    EXPECT_TRUE(manager.shouldUpdateBins());
    EXPECT_EQ(manager.textItemCount(), 3u);
}

// Someone may still be drawing from an earlier packing. Its items and bins must go on agreeing
// with one another in frame, bin and pixels, so a repack has to work on new objects and not move
// the old ones.
TEST_F(NNTextBinManagerTest, ARepackLeavesHandedOutItemsAndBinsAsTheyWere)
{
    manager.setTextItem(items({QStringLiteral("stay")}));
    manager.drawAllBins();
    const auto oldBin = manager.bins().at(0);
    const auto oldItem = manager.textItemWithAttributedString(dejaVu(QStringLiteral("stay")), QSizeF(2048, 2048));
    const QRectF oldFrame = oldItem->frame();
    // A deep copy, so that later drawing into the bin's own image could not change the reference
    // along with it.
    const QImage oldPixels = oldBin->image().copy();

    // A much bigger word now takes the origin.
    manager.setTextItem(items({QStringLiteral("stay"), QStringLiteral("A much longer phrase")}));
    manager.drawAllBins();
    const auto newItem = manager.textItemWithAttributedString(dejaVu(QStringLiteral("stay")), QSizeF(2048, 2048));
    EXPECT_NE(newItem, oldItem);
    EXPECT_NE(newItem->frame(), oldFrame);
    EXPECT_EQ(oldItem->frame(), oldFrame);
    EXPECT_EQ(oldItem->bin(), oldBin);
    EXPECT_EQ(oldBin->image(), oldPixels);
}

TEST_F(NNTextBinManagerTest, NoRotationWhenNotAllowed)
{
    manager.setMaxBinSize(QSizeF(300, 300));
    // Set before the items are handed over, so the first packing already obeys it.
    manager.setAllowRotation(false);
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << QStringLiteral("word%1").arg(i);
    manager.setTextItem(items(words, 30));
    for (const auto& bin : manager.bins())
        for (const auto& item : bin->textItem())
            EXPECT_FALSE(item->isRotated());
}

TEST_F(NNTextBinManagerTest, DrawsEveryItemWhereItsFrameSaysAndWritesTheBins)
{
    manager.setMaxBinSize(QSizeF(256, 256));
    // The maker is called with the bin's size and two further values, which are passed through
    // unchanged. The manager then fills texture bins, and their pixels are still readable through
    // image().
    manager.setTextBinMaker(
        [](QSizeF s, double f, std::uint64_t b) { return std::make_shared<NNGLTextTextureBin>(s, f, b); });
    QStringList words;
    for (int i = 0; i < 30; ++i)
        words << QStringLiteral("band%1").arg(i);
    manager.setTextItem(items(words, 24));
    manager.drawAllBins();
    ASSERT_FALSE(manager.bins().empty());
    const QString out =
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("atlas"));
    // QImage::save does not create missing folders.
    QDir().mkpath(out);
    for (const auto& bin : manager.bins()) {
        const QImage image = bin->image();
        ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(image.size(), QSize(256, 256));
        image.save(QDir(out).filePath(QStringLiteral("bin%1.png").arg(bin->binIndex())));
        for (const auto& item : bin->textItem()) {
            // A turned item's frame already has its sides swapped, so the raster is turned by 90
            // degrees, clockwise with y pointing down, to match the area cut out of the bin.
            const QImage expected =
                item->isRotated() ? item->raster().transformed(QTransform().rotate(90)) : item->raster();
            // QImage compares equal only when the formats agree too, hence the conversion.
            EXPECT_EQ(image.copy(item->frame().toRect()), expected.convertToFormat(image.format()))
                << item->attributedString().string().toStdString();
            // The margin stays clear.
            const QRect ring = item->frame().toRect().adjusted(-1, -1, 1, 1);
            if (ring.top() >= 0) {
                // Walks the pixel row just above the frame, corners included: a frame at (1, 1)
                // that is 50 wide gives row 0, columns 0 to 51. The columns are clamped to the
                // 256-pixel image, since QImage::pixel is undefined outside it.
                for (int x = std::max(0, ring.left()); x <= std::min(255, ring.right()); ++x)
                    EXPECT_EQ(qAlpha(image.pixel(x, ring.top())), 0);
            }
        }
    }
}

TEST(NNTextBin, DrawsTurnedItemsAQuarterTurnClockwise)
{
    // No manager takes part here, so the test does the placing itself. Frame and rotation flag
    // have to agree: the frame of a turned item carries the transposed size.
    auto bin = std::make_shared<NNTextBin>(QSizeF(256, 256), 1.0, 4);
    auto upright = std::make_shared<NNTextItemForBin>(dejaVu(QStringLiteral("Up")), QSizeF(2048, 2048));
    auto turned = std::make_shared<NNTextItemForBin>(dejaVu(QStringLiteral("Turn")), QSizeF(2048, 2048));
    bin->addTextItemObject(upright);
    bin->addTextItemObject(turned);
    upright->setFrame(QRectF(QPointF(1, 1), upright->bounds().size()));
    turned->setFrame(QRectF(QPointF(150, 1), turned->bounds().size().transposed()));
    turned->setRotated(true);
    bin->draw();
    const QImage image = bin->image();
    EXPECT_EQ(image.copy(upright->frame().toRect()), upright->raster());
    const QImage t = turned->raster();
    const QImage inBin = image.copy(turned->frame().toRect());
    ASSERT_EQ(inBin.size(), t.size().transposed());
    // Clockwise: the text's top-left pixel lands at the frame's top-right, its bottom-left at
    // the frame's top-left.
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            ASSERT_EQ(inBin.pixel(t.height() - 1 - y, x), t.pixel(x, y)) << x << "," << y;
}

} // namespace
// A renderer's resident atlas, with the uploads recorded instead of sent to a texture.
class NNResidentTextAtlasTest : public ::testing::Test {
protected:
    // The bin pointer serves only to tell bins apart and does not keep the bin alive. The image is
    // held by value and so outlasts the call that delivered it.
    struct Upload {
        NNTextBin* bin;
        QPoint at;
        QImage image;
    };
    // The callback captures `this` and writes to `uploads`. It is installed in the constructor
    // body, after both members have been built.
    NNResidentTextAtlasTest()
    {
        atlas.setUploader([this](NNTextBin& bin, QPoint at, const QImage& image) {
            uploads.push_back({&bin, at, image});
        });
    }
    // Builds a new item on each call, so whatever the atlas shares between two of them it must
    // find by content.
    static std::shared_ptr<const NNTextItemForBin> word(const QString& text, double size = 160.0)
    {
        return std::make_shared<NNTextItemForBin>(dejaVu(text, size), QSizeF(2048, 2048));
    }
    // Two bins of 1024 by 256 are the budget that the tests below measure against.
    NNResidentTextAtlas atlas{QSize(1024, 256), 2};
    std::vector<Upload> uploads;
};

TEST_F(NNResidentTextAtlasTest, DrawsEachTextOnceNearTheSizeShownAndSharesIt)
{
    const auto hello = word(QStringLiteral("hello"));
    const double measured = hello->bounds().height();
    // The text must be measured well above the 73 pixels shown, or no scaling would take place.
    // With a height of 186, say, the ratio is 0.39, the next step up is 2^-1.25 = 0.42, and the
    // text is drawn about 78 high.
    ASSERT_GT(measured, 150.0);
    atlas.beginFrame();
    const auto first = atlas.residentItem(hello, 73.0);
    ASSERT_TRUE(first);
    // Copies of one measured item (as the band's snapshots hand out) are the same text.
    const auto copy = std::make_shared<const NNTextItemForBin>(*hello);
    EXPECT_EQ(atlas.residentItem(copy, 73.0), first);
    atlas.beginFrame();
    EXPECT_EQ(atlas.residentItem(hello, 73.0), first);
    ASSERT_EQ(uploads.size(), 1u);

    // Never fewer pixels than shown, at most a quarter octave more, and the frame points at
    // the uploaded image inside its transparent ring.
    const QRectF frame = first->frame();
    EXPECT_GE(frame.height(), 73.0);
    // One step is a factor of 2^0.25, about 1.19. The rounding up and the extra pixel allow for
    // bounds that are widened to whole pixels.
    EXPECT_LE(frame.height(), std::ceil(73.0 * 1.19) + 1);
    EXPECT_EQ(first->bin().get(), uploads[0].bin);
    // The upload includes the ring of one pixel on each side, so it is 2 larger than the frame and
    // starts one pixel up and to the left of it.
    EXPECT_EQ(uploads[0].image.size(), frame.size().toSize() + QSize(2, 2));
    EXPECT_EQ(frame.topLeft(), QPointF(uploads[0].at) + QPointF(1, 1));
    for (int x = 0; x < uploads[0].image.width(); ++x)
        ASSERT_EQ(qAlpha(uploads[0].image.pixel(x, 0)), 0);
    const auto& st = first->texCoordRect();
    // Texture coordinates are fractions of the bin's size: a right edge at 256 in a bin 1024 wide
    // gives 0.25. Entry 1 is the right edge and entry 3 the bottom edge.
    EXPECT_FLOAT_EQ(st[1], float(frame.right() / 1024.0));
    EXPECT_FLOAT_EQ(st[3], float(frame.bottom() / 256.0));

    // Shown bigger than measured: drawn at the measured size, not enlarged.
    EXPECT_EQ(atlas.residentItem(hello, 400.0)->frame().height(), measured);
    // An empty text has nothing to show.
    EXPECT_FALSE(atlas.residentItem(word(QString()), 73.0));
}

TEST_F(NNResidentTextAtlasTest, MemoryStaysWithinItsBinsWhateverTheVocabulary)
{
    // Frame by frame, a few new words each: the vocabulary grows far past what two bins hold.
    std::vector<std::shared_ptr<const NNTextItemForBin>> vocabulary;
    for (int i = 0; i < 400; ++i)
        vocabulary.push_back(word(QStringLiteral("word%1").arg(i), 60.0));
    // Frame f shows words 2f to 2f + 3, so neighbouring frames share two words. The last frame,
    // 199, wraps round to 398, 399, 0 and 1, which brings words 0 and 1 back after 198 frames
    // without them.
    for (int frame = 0; frame < 200; ++frame) {
        atlas.beginFrame();
        std::vector<std::shared_ptr<const NNTextItemForBin>> shown;
        for (int k = 0; k < 4; ++k) {
            const auto& item = vocabulary[std::size_t((frame * 2 + k) % 400)];
            shown.push_back(atlas.residentItem(item, 40.0));
            ASSERT_TRUE(shown.back());
        }
        // The budget, plus one bin while a frame shows words from every budgeted bin.
        EXPECT_LE(atlas.bins().size(), 3u);
        // What this frame shows is still where it was put: nothing drawn this frame was evicted.
        for (const auto& item : shown) {
            EXPECT_TRUE(item->bin());
            EXPECT_TRUE(item->bin()->containsTextItem(item.get()));
        }
    }
    // Three bins at four bytes a pixel, 3145728 bytes in all, however many words have passed
    // through.
    EXPECT_LE(atlas.byteSize(), 3u * 1024u * 256u * 4u);
    EXPECT_GT(atlas.rasterisedCount(), 400u); // words came back after their bin was emptied
}

TEST_F(NNResidentTextAtlasTest, AFrameThatNeedsMoreThanTheBudgetGetsABinThatGoesAfterwards)
{
    std::vector<std::shared_ptr<const NNTextItemForBin>> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(word(QStringLiteral("crowded%1").arg(i), 60.0));
    atlas.beginFrame();
    for (const auto& item : many)
        ASSERT_TRUE(atlas.residentItem(item, 60.0));
    EXPECT_GT(atlas.bins().size(), 2u);
    // A whole frame showing a single word goes by first, so the other bins are no longer needed.
    // By the start of the frame after it, the atlas must be back within its budget.
    atlas.beginFrame();
    atlas.residentItem(many.front(), 60.0);
    atlas.beginFrame();
    EXPECT_LE(atlas.bins().size(), 2u);
}

TEST_F(NNResidentTextAtlasTest, ATextWiderThanABinIsDrawnSmallerToFit)
{
    const auto wide = word(QStringLiteral("unbelievablyfar"));
    ASSERT_GT(wide->bounds().width(), 1024.0);
    atlas.beginFrame();
    // The height of 1000 asked for is far above the measured one, so only the bin's width limits
    // the scale. The right edge stops at 1023 because the last column belongs to the margin.
    const auto placed = atlas.residentItem(wide, 1000.0);
    ASSERT_TRUE(placed);
    EXPECT_LE(placed->frame().right(), 1023.0);
}

TEST(NNResidentTextAtlasScale, StepsAreQuarterOctavesUpToOne)
{
    // The ratio is rounded up to the next power of 2^0.25, so a text never gets fewer pixels than
    // it needs: 0.8 is 2^-0.32 and goes to 2^-0.25 = 0.84, and 0.45 is 2^-1.15 and goes to 2^-1 =
    // 0.5. Ratios above one stop at 1, zero stops at 1/64 instead of vanishing, and NaN counts as
    // 1.
    const struct {
        double ratio;
        double step;
    } cases[] = {
        {2.0, 1.0},        {1.0, 1.0},         {0.9, 1.0}, {0.8, std::exp2(-0.25)}, {0.5, 0.5}, {0.45, std::exp2(-1.0)},
        {0.0, 1.0 / 64.0}, {std::nan(""), 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NNResidentTextAtlas::scaleStep(c.ratio), c.step) << c.ratio;
}

} // namespace zn
