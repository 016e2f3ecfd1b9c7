/*
 * Checks what can be observed of layers: whether a property change jumps or glides, how points map
 * between layers, who keeps a layer alive, and when layout and drawing run. The animation tests
 * share a fixture whose clock stands still until a test moves it, so a value halfway through a
 * glide can be compared with an exact number. Transactions act by scope: changes made while one is
 * alive follow it, and its end restores what held before. Layout and drawing follow a
 * mark-then-run order, in which setters or explicit calls mark a layer and a later call does the
 * work once and clears the mark. Counters in handlers and drawing overrides show how often that
 * work ran.
 */
#include "Platform/Layers/Layer.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/Layers/TextLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace zn {
namespace {

// Transactions read this clock, so glides can be checked at chosen times.
class LayerTransactionClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures the fixture and reads now at each call, so a test moves time by
        // assigning to the member and need not install the source again.
        LayerTransaction::setTimeSource([this] { return now; });
    }
    // The installed lambda points at this fixture, which is destroyed after each test. Replacing
    // it with an empty function keeps later tests from calling into a dead object.
    void TearDown() override { LayerTransaction::setTimeSource({}); }
    // Counted in the same unit as transaction durations: adding 0.5 goes halfway through
    // linear(1.0).
    double now = 100.0;
};

using LayerAnimationTest = LayerTransactionClock;

TEST_F(LayerAnimationTest, ChangesJumpOutsideAnAnimatedTransaction)
{
    auto layer = Layer::create();
    layer->setPosition({10, 10});
    EXPECT_EQ(layer->lastChange(LayerKey::Position), LayerChange::Jump);
    {
        // The transaction must be a named variable. An unnamed temporary would be destroyed at the
        // end of this statement, before the setter below runs.
        auto tx = LayerTransaction::disabled();
        layer->setPosition({20, 20});
    }
    EXPECT_EQ(layer->lastChange(LayerKey::Position), LayerChange::Jump);
    EXPECT_FALSE(layer->hasAnimations());
    // An animated transaction of no length animates nothing either.
    {
        auto tx = LayerTransaction::linear(0);
        layer->setPosition({30, 30});
    }
    EXPECT_EQ(layer->lastChange(LayerKey::Position), LayerChange::Jump);
}

TEST_F(LayerAnimationTest, AnimatedTransactionGlidesKeysThatAreNotSwitchedOff)
{
    auto layer = Layer::create();
    // Keys listed here jump even inside an animated transaction, which is why the bounds and
    // colour set below behave unlike the position and opacity.
    layer->setNullActions({LayerKey::Bounds, LayerKey::BackgroundColor});
    // Set outside a transaction, these values take effect at once and become the starting points
    // of the glides below.
    layer->setPosition({0, 0});
    layer->setOpacity(1);
    {
        auto tx = LayerTransaction::linear(1.0 / 60);
        layer->setPosition({60, 0});
        layer->setOpacity(0);
        layer->setBounds({0, 0, 50, 50});
        layer->setBackgroundColor(Qt::red);
    }
    EXPECT_EQ(layer->lastChange(LayerKey::Position), LayerChange::Animate);
    EXPECT_EQ(layer->lastChange(LayerKey::Opacity), LayerChange::Animate);
    EXPECT_EQ(layer->lastChange(LayerKey::Bounds), LayerChange::Jump);
    EXPECT_EQ(layer->lastChange(LayerKey::BackgroundColor), LayerChange::Jump);

    // The model holds the target at once; the screen gets there over the tick.
    EXPECT_EQ(layer->position(), QPointF(60, 0));
    EXPECT_EQ(std::get<QPointF>(layer->presentationValue(LayerKey::Position, now)), QPointF(0, 0));
    // Half of the 1/60 duration has passed, so x is 0 + 60 * 0.5 = 30. For opacity, a quarter of
    // the way from 1 to 0 gives 0.75. Both are compared with a tolerance because the times are not
    // exact in binary.
    EXPECT_NEAR(std::get<QPointF>(layer->presentationValue(LayerKey::Position, now + 0.5 / 60)).x(), 30.0, 1e-6);
    EXPECT_NEAR(std::get<double>(layer->presentationValue(LayerKey::Opacity, now + 0.25 / 60)), 0.75, 1e-6);
    // Twice the duration has passed, and the value rests at the target instead of running on to
    // 120.
    EXPECT_EQ(std::get<QPointF>(layer->presentationValue(LayerKey::Position, now + 2.0 / 60)), QPointF(60, 0));
    // Bounds jumped and have no glide, so the presentation value equals the model value from the
    // first moment.
    EXPECT_EQ(std::get<QRectF>(layer->presentationValue(LayerKey::Bounds, now)), QRectF(0, 0, 50, 50));
}

TEST_F(LayerAnimationTest, InnermostTransactionDecidesAndANewGlideStartsFromTheScreen)
{
    auto layer = Layer::create();
    {
        auto outer = LayerTransaction::linear(1.0);
        layer->setPosition({100, 0});
        {
            // The inner scope overrules the outer one only while it lives. The position set before
            // it keeps its glide, and the opacity set within it jumps.
            auto inner = LayerTransaction::disabled();
            layer->setOpacity(0.5);
        }
        EXPECT_EQ(layer->lastChange(LayerKey::Opacity), LayerChange::Jump);
    }
    EXPECT_FALSE(LayerTransaction::animationsEnabled());
    now += 0.5; // halfway: on screen at x = 50
    {
        auto tx = LayerTransaction::linear(1.0);
        layer->setPosition({0, 0});
    }
    // The glide is read before removeAllAnimations below, which takes it off the layer.
    const LayerAnimation* a = layer->animation(LayerKey::Position);
    ASSERT_NE(a, nullptr);
    // The model already held x = 100 when the second change came. Starting from the screen value
    // of 50 instead avoids a visible leap.
    EXPECT_EQ(std::get<QPointF>(a->from), QPointF(50, 0));
    layer->removeAllAnimations();
    // With the glide gone, the presentation value falls back to the model, which has held the new
    // target since it was set.
    EXPECT_EQ(std::get<QPointF>(layer->presentationValue(LayerKey::Position, now)), QPointF(0, 0));
}

TEST(LayerGeometry, FrameFollowsAnchorAndPosition)
{
    auto layer = Layer::create();
    layer->setFrame({10, 20, 100, 50});
    // The anchor starts at the middle of the bounds, so position is the frame's centre: 10 + 100 /
    // 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(layer->position(), QPointF(60, 45));
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 100, 50));
    layer->setAnchorPoint({0, 0});
    // Changing the anchor leaves position alone and moves the frame instead: the top left corner
    // now sits at (60, 45).
    EXPECT_EQ(layer->frame(), QRectF(60, 45, 100, 50));
    layer->setAnchorPoint({0.5, 0.5});
    layer->setBounds({0, 0, 40, 40});
    // Resizing also keeps position fixed, so the frame shrinks about the anchor: 60 - 20 = 40 and
    // 45 - 20 = 25.
    EXPECT_EQ(layer->frame(), QRectF(40, 25, 40, 40));
}

TEST(LayerGeometry, ConvertsBetweenLayersOfOneTree)
{
    auto root = Layer::create();
    root->setFrame({0, 0, 1000, 800});
    auto a = Layer::create();
    a->setFrame({100, 100, 200, 200});
    auto b = Layer::create();
    b->setFrame({10, 20, 50, 50});
    auto c = Layer::create();
    c->setFrame({500, 400, 100, 100});
    // The transform acts about the anchor, which lies at x = 550 in the root, so x in the layer
    // maps to 600 - x in the root: 0 gives 600 and 10 gives 590.
    c->setTransform(QTransform().scale(-1, 1)); // mirrored about its centre
    root->addSublayer(a);
    a->addSublayer(b);
    root->addSublayer(c);

    // Each frame is given in its superlayer's coordinates, so the offsets add up on the way to the
    // root: 10 + 100 and 20 + 100.
    EXPECT_EQ(b->convertPoint({0, 0}, root.get()), QPointF(110, 120));
    EXPECT_EQ(root->convertPoint({110, 120}, b.get()), QPointF(0, 0));
    EXPECT_EQ(b->convertRect({0, 0, 50, 50}, root.get()), QRectF(110, 120, 50, 50));
    EXPECT_EQ(c->convertPoint({0, 0}, root.get()), QPointF(600, 400));
    EXPECT_EQ(c->convertPoint({10, 50}, root.get()), QPointF(590, 450)); // left in c is right on screen
    // Neither layer contains the other, so the point goes through their common root: x = 600 - 110
    // = 490 and y = 120 - 400 = -280.
    EXPECT_EQ(b->convertPoint({0, 0}, c.get()), QPointF(490, -280)); // (110, 120) of the root, seen from c
    EXPECT_EQ(c->convertPointFrom({600, 400}, root.get()), QPointF(0, 0));
}

TEST(LayerTree, MovingALayerTakesItFromItsOldSuperlayerAndWeakWatchersSeeItGo)
{
    auto a = Layer::create();
    auto b = Layer::create();
    std::weak_ptr<Layer> watched;
    {
        // The local pointer ends with this block. After that, only the tree keeps the child alive,
        // which lets the weak pointer show when the tree lets go.
        auto child = Layer::create();
        watched = child;
        a->addSublayer(child);
        b->addSublayer(child);
    }
    EXPECT_TRUE(a->sublayers().empty());
    ASSERT_EQ(b->sublayers().size(), 1u);
    EXPECT_EQ(b->sublayers()[0]->superlayer(), b.get());
    EXPECT_FALSE(watched.expired());
    b->sublayers()[0]->removeFromSuperlayer();
    EXPECT_TRUE(watched.expired());
}

TEST(LayerTree, HitTestFindsTheTopmostVisibleLayer)
{
    auto root = Layer::create();
    root->setFrame({0, 0, 100, 100});
    auto low = Layer::create();
    low->setFrame({0, 0, 60, 60});
    auto high = Layer::create();
    high->setFrame({40, 40, 60, 60});
    root->addSublayer(low);
    root->addSublayer(high);
    // The two frames overlap from 40 to 60 on both axes. The sublayer added later lies on top and
    // wins there.
    EXPECT_EQ(root->hitTest({50, 50}), high.get());
    EXPECT_EQ(root->hitTest({10, 10}), low.get());
    high->setHidden(true);
    EXPECT_EQ(root->hitTest({50, 50}), low.get());
    // Low ends at 60 and high is hidden, so no sublayer takes the point and the root answers for
    // itself. A point outside the root's own frame gives null.
    EXPECT_EQ(root->hitTest({90, 90}), root.get());
    EXPECT_EQ(root->hitTest({150, 50}), nullptr);
}

TEST(LayerDisplay, TextLayerRedrawsOnlyWhenItsTextLookOrSizeChanges)
{
    auto layer = TextLayer::create();
    layer->setBounds({0, 0, 200, 50});
    layer->setText(QStringLiteral("Take 1"));
    layer->displayIfNeeded();
    EXPECT_EQ(layer->displayCount(), 1);
    EXPECT_FALSE(layer->contents().isNull());

    // None of these four calls changes the look: the text and colour are equal to the old ones,
    // and position and bounds origin don't affect the picture.
    layer->setText(QStringLiteral("Take 1"));
    layer->setForegroundColor(layer->foregroundColor());
    layer->setPosition({5, 5});
    layer->setBounds({10, 10, 200, 50}); // moved, same size
    layer->displayIfNeeded();
    EXPECT_EQ(layer->displayCount(), 1);

    layer->setBounds({0, 0, 300, 50});
    layer->displayIfNeeded();
    EXPECT_EQ(layer->displayCount(), 2);
    // The picture has the size of the bounds, so a new size needs a new drawing.
    EXPECT_EQ(layer->contents().size(), QSize(300, 50));

    layer->setFontSize(20);
    layer->displayIfNeeded();
    EXPECT_EQ(layer->displayCount(), 3);
}

// Text that goes back to the look it had just before (a countdown's number in a loop) takes
// its picture back instead of being drawn again; any other look is drawn, and what shows is
// always what a layer that never changed draws for it.
TEST(LayerDisplay, TextGoingBackToItsLookBeforeTakesItsPictureBack)
{
    struct Step {
        const char* text;
        double size;
        double width;
        // Whether this step must draw, given the steps before it. The steps run on one layer, so
        // their order matters.
        bool drawn;
    };
    // One earlier look is remembered. Going 3, 2, 3 takes the first picture back, but after 2, 1
    // the remembered look is 2, so the next 3 is drawn again. Size and width count as part of the
    // look, just as the text does.
    const Step steps[] = {
        {"3", 40, 200, true},  {"2", 40, 200, true}, {"3", 40, 200, false}, {"2", 40, 200, false},
        {"1", 40, 200, true},  {"3", 40, 200, true}, {"1", 40, 200, false}, {"1", 30, 200, true},
        {"3", 30, 200, true},  {"3", 40, 200, true}, {"3", 30, 200, false}, {"3", 30, 300, true},
        {"3", 30, 200, false},
    };
    auto layer = TextLayer::create();
    int drawings = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.text) + " " + std::to_string(step.size) + " " + std::to_string(step.width));
        layer->setBounds({0, 0, step.width, 50});
        layer->setText(QString::fromLatin1(step.text));
        layer->setFontSize(step.size);
        // Display runs after all three setters, so only the finished combination counts as a look.
        layer->displayIfNeeded();
        // The flag adds 1 or 0, so a picture taken back must leave displayCount as it was.
        drawings += step.drawn;
        EXPECT_EQ(layer->displayCount(), drawings);

        // A new layer has no earlier picture to take back. Comparing with it catches a reused
        // picture that belongs to another look.
        auto fresh = TextLayer::create();
        fresh->setBounds(layer->bounds());
        fresh->setText(layer->string().text);
        fresh->setFontSize(step.size);
        fresh->displayIfNeeded();
        EXPECT_EQ(layer->contents(), fresh->contents());
    }
}

TEST(LayerDisplay, LayoutRunsOncePerSizeChange)
{
    int layouts = 0;
    auto layer = Layer::create();
    layer->setLayoutHandler([&](Layer&) { ++layouts; });
    // The change of size marks the layer, the first layoutIfNeeded clears the mark, and the second
    // finds nothing to do. Moving the layer sets no mark.
    layer->setBounds({0, 0, 10, 10});
    layer->layoutIfNeeded();
    layer->layoutIfNeeded();
    layer->setPosition({3, 3});
    layer->layoutIfNeeded();
    EXPECT_EQ(layouts, 1);
    layer->setNeedsLayout();
    layer->layoutIfNeeded();
    EXPECT_EQ(layouts, 2);
}

// A layer that counts its drawings, and may do something more as it draws.
class DrawingLayer : public Layer {
public:
    int draws = 0;
    // Empty unless a test sets it. It runs in the middle of a display pass, so it can change the
    // tree while the pass walks it.
    std::function<void(Layer&)> onDraw;

protected:
    bool drawsContent() const override { return true; }
    void drawInContext(QPainter&) override
    {
        ++draws;
        if (onDraw)
            onDraw(*this);
    }
};

// A pass over the tree from its root reaches every layer marked anywhere below it (however it
// came there, whenever it was marked) and lays out or draws nothing else.
TEST(LayerDisplay, APassFromTheRootReachesEveryMarkedLayerAndNoOther)
{
    auto root = Layer::create();
    auto a = Layer::create(), a1 = Layer::create(), b = Layer::create();
    std::map<const Layer*, int> layouts;
    for (Layer* l : {root.get(), a.get(), a1.get(), b.get()})
        l->setLayoutHandler([&](Layer& self) { ++layouts[&self]; });
    root->addSublayer(a);
    a->addSublayer(a1);
    root->addSublayer(b);
    root->layoutIfNeeded();
    // Joining a tree does not by itself mark a layer for layout.
    EXPECT_TRUE(layouts.empty());

    a1->setNeedsLayout();
    root->layoutIfNeeded();
    // Comparing the whole map also proves that no other layer was laid out, since each one with a
    // handler would add its own entry.
    EXPECT_EQ(layouts, (std::map<const Layer*, int>{{a1.get(), 1}}));

    // Marked before it joins the tree.
    layouts.clear();
    auto late = Layer::create();
    late->setLayoutHandler([&](Layer& self) { ++layouts[&self]; });
    late->setNeedsLayout();
    a1->addSublayer(late);
    root->layoutIfNeeded();
    EXPECT_EQ(layouts, (std::map<const Layer*, int>{{late.get(), 1}}));

    // Marked during a pass: a later sibling in the same pass, an earlier one in the next.
    layouts.clear();
    b->setLayoutHandler([&](Layer& self) {
        ++layouts[&self];
        // Marks a1 on the first run only, so a further layout of b would not ask for another one
        // of a1.
        if (layouts[&self] == 1)
            a1->setNeedsLayout();
    });
    a->setLayoutHandler([&](Layer& self) {
        ++layouts[&self];
        b->setNeedsLayout();
    });
    a->setNeedsLayout();
    // The pass visits a, then a1, then b. The mark that a sets on b lies ahead and is met now; the
    // mark that b sets on a1 lies behind and waits for the next pass.
    root->layoutIfNeeded();
    EXPECT_EQ(layouts, (std::map<const Layer*, int>{{a.get(), 1}, {b.get(), 1}}));
    root->layoutIfNeeded();
    EXPECT_EQ(layouts, (std::map<const Layer*, int>{{a.get(), 1}, {a1.get(), 1}, {b.get(), 1}}));
    root->layoutIfNeeded();
    EXPECT_EQ(layouts.size(), 3u);

    // A handler that takes its own layer out moves the next sibling into its place, where the
    // pass steps over it: the next pass lays it out.
    auto parent = Layer::create(), leaving = Layer::create(), next = Layer::create();
    root->addSublayer(parent);
    parent->addSublayer(leaving);
    parent->addSublayer(next);
    layouts.clear();
    leaving->setLayoutHandler([&](Layer& self) {
        ++layouts[&self];
        // The test's own pointer keeps the layer alive while its handler runs, although the tree
        // has let go of it. The next layer slides from index 0 to... index 0's place, while the
        // pass goes on to index 1.
        self.removeFromSuperlayer();
    });
    next->setLayoutHandler([&](Layer& self) { ++layouts[&self]; });
    leaving->setNeedsLayout();
    next->setNeedsLayout();
    root->layoutIfNeeded();
    root->layoutIfNeeded();
    EXPECT_EQ(layouts, (std::map<const Layer*, int>{{leaving.get(), 1}, {next.get(), 1}}));

    // Drawing: a layer deep in the tree, a mask, one marked while apart.
    auto drawn = std::make_shared<DrawingLayer>(), mask = std::make_shared<DrawingLayer>(),
         apart = std::make_shared<DrawingLayer>();
    for (auto* l : {drawn.get(), mask.get(), apart.get()})
        l->setBounds({0, 0, 4, 4});
    a1->addSublayer(drawn);
    // A mask is not in the sublayer list, yet the pass must reach it through the layer that wears
    // it.
    b->setMask(mask);
    drawn->setNeedsDisplay();
    mask->setNeedsDisplay();
    apart->setNeedsDisplay();
    root->displayTreeIfNeeded();
    EXPECT_EQ(drawn->draws, 1);
    EXPECT_EQ(mask->draws, 1);
    EXPECT_EQ(apart->draws, 0);
    // The mark set while the layer stood apart is still there, so joining the tree is enough for
    // the next pass to draw it. The second pass then finds nothing marked.
    late->addSublayer(apart);
    root->displayTreeIfNeeded();
    root->displayTreeIfNeeded();
    EXPECT_EQ(apart->draws, 1);
    EXPECT_EQ(drawn->draws, 1);
    EXPECT_EQ(mask->draws, 1);

    // Drawing that takes its own layer out, as the handler above: the next pass draws the
    // sibling it stepped over.
    auto drawnThenGone = std::make_shared<DrawingLayer>(), drawnNext = std::make_shared<DrawingLayer>();
    for (auto* l : {drawnThenGone.get(), drawnNext.get()}) {
        l->setBounds({0, 0, 4, 4});
        // The loop holds raw pointers, and addSublayer needs a shared one. shared_from_this joins
        // the existing ownership, where a new shared_ptr made from the raw pointer would delete
        // the layer twice.
        parent->addSublayer(l->shared_from_this());
        l->setNeedsDisplay();
    }
    drawnThenGone->onDraw = [](Layer& self) { self.removeFromSuperlayer(); };
    root->displayTreeIfNeeded();
    root->displayTreeIfNeeded();
    EXPECT_EQ(drawnThenGone->draws, 1);
    EXPECT_EQ(drawnNext->draws, 1);
}

} // namespace
} // namespace zn
