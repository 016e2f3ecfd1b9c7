/*
 * Checks how filmed lines get their running numbers: requests are delayed and merged into one
 * pass, and the results come back in chunks on the main queue. The fixture ties the manager to a
 * project's context, a manual clock and an observer that collects the chunks. Tests that expect
 * numbers add lines, start a pass and then turn the clock and the event loop through numbered()
 * until the numbers fit. The last two let a pass finish while no events are handled, then close
 * the manager or drop the context before the queued chunks can run.
 */
#include "Models/ZNLineNumberingManager.h"
#include "Support/LogCapture.h"
#include "LineTestSupport.h"
#include "Platform/Clock.h"

#include <QThread>

namespace zn::test {
namespace {

class LineNumbering : public ::testing::Test {
protected:
    void SetUp() override
    {
        english = f.language(QStringLiteral("en"), true);
        scene = f.scene(0.0);
        manager.prepareWithParentManagedObjectContext(f.context.get());
        manager.setChunkObserver([this](const ZNLineNumberingChunk& c) { chunks.push_back(c); });
    }
    // The creation time decides the order only between lines with the same start.
    ZNFilmedLine* lineAt(double start, qint64 createdMs = 0)
    {
        ZNFilmedLine* line = f.line(scene, start, 1.0, english);
        line->setCreatedAt(QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC));
        return line;
    }
    // Lets time pass, a request's delay at each turn, until the lines carry 1, 2, 3...
    bool numbered(const std::vector<ZNFilmedLine*>& lines)
    {
        // Advancing by the full delay at each turn fires a request that is still waiting. Matching
        // numbers alone do not end the wait, since a pass may still be running.
        return runUntil([&] {
            clock.advance(clockDuration(ZNLineNumberingManager::kDelay));
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i]->lineNumber() != qint64(i) + 1)
                    return false;
            return !manager.isNumbering();
        });
    }

    ManualClock clock; // first in, last out: the manager's timers end with it
    ScopedClock useClock{clock};
    ProjectFixture f;
    ZNLanguage* english = nullptr;
    ZNScene* scene = nullptr;
    ZNLineNumberingManager manager;
    std::vector<ZNLineNumberingChunk> chunks;
};

TEST_F(LineNumbering, RequestsInABurstGiveOnePass)
{
    const std::vector<ZNFilmedLine*> lines{lineAt(1.0), lineAt(2.0), lineAt(3.0)};
    using namespace std::chrono_literals;
    manager.requestLineNumbering();
    clock.advance(20ms);
    manager.requestLineNumbering();
    clock.advance(20ms);
    manager.requestLineNumbering();
    // The third request came at 40 ms, so 32 ms later, at 72 ms, nothing may have started yet, and
    // one more millisecond must start the pass.
    clock.advance(32ms);
    EXPECT_EQ(manager.passCount(), 0u) << "each request restarts the delay";
    clock.advance(1ms);
    EXPECT_EQ(manager.passCount(), 1u);
    ASSERT_TRUE(numbered(lines));
    drainEvents();
    EXPECT_EQ(manager.passCount(), 1u);
}

TEST_F(LineNumbering, NumbersArriveInChunksOfAHundred)
{
    std::vector<ZNFilmedLine*> lines;
    for (int i = 0; i < 250; ++i)
        lines.push_back(lineAt(double(i)));
    manager.requestLineNumbering();
    ASSERT_TRUE(numbered(lines));
    // numbered() looks at the lines and not at the observer's list, so the three chunks are waited
    // for separately.
    ASSERT_TRUE(runUntil([&] { return chunks.size() == 3; }));
    EXPECT_EQ(chunks[0].firstNumber, 1);
    EXPECT_EQ(chunks[0].count, 100);
    EXPECT_EQ(chunks[1].firstNumber, 101);
    EXPECT_EQ(chunks[1].count, 100);
    EXPECT_EQ(chunks[2].firstNumber, 201);
    EXPECT_EQ(chunks[2].count, 50);
}

TEST_F(LineNumbering, OrderIsStartThenCreationAndLinesWithoutSpokenLinesAreSkipped)
{
    // The later creation time is added first, so insertion order cannot give the right result by
    // luck. With equal starts of 5.0, 1000 ms goes before 2000 ms, while the start of -1.0 comes
    // first in spite of the newest creation time.
    ZNFilmedLine* second = lineAt(5.0, 2000);
    ZNFilmedLine* first = lineAt(5.0, 1000);
    auto* bare = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, 6.0, QString());
    ZNFilmedLine* third = lineAt(7.0, 0);
    ZNFilmedLine* earliest = lineAt(-1.0, 5000);
    manager.requestLineNumbering();
    ASSERT_TRUE(numbered({earliest, first, second, third}));
    EXPECT_EQ(bare->lineNumber(), 0);
}

TEST_F(LineNumbering, ARequestDuringAPassEndsWithTheNewerOrder)
{
    std::vector<ZNFilmedLine*> lines;
    for (int i = 0; i < 2000; ++i)
        lines.push_back(lineAt(double(i)));
    // Starts a pass directly, without the delay of a request.
    manager.doRenumbering();
    // Reverse the order while the first pass may still be running, and ask again.
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i]->setStart(double(lines.size() - i));
    manager.requestLineNumbering();
    // Line i now starts at 2000 - i, so the last one, with start 1, must get number 1.
    std::reverse(lines.begin(), lines.end());
    ASSERT_TRUE(numbered(lines));
    drainEvents();
    EXPECT_EQ(manager.passCount(), 2u);
    EXPECT_FALSE(manager.isNumbering());
}

TEST_F(LineNumbering, NothingIsNumberedAfterClosing)
{
    ZNFilmedLine* line = lineAt(1.0);
    manager.close();
    manager.requestLineNumbering();
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_EQ(manager.passCount(), 0u);
    EXPECT_EQ(line->lineNumber(), 0);
}

// Chunks already waiting on the main queue when the document closes leave it alone.
TEST_F(LineNumbering, ChunksQueuedBeforeClosingDoNotTouchTheDocument)
{
    std::vector<ZNFilmedLine*> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back(lineAt(double(i)));
    manager.doRenumbering();
    // The main thread runs nothing meanwhile: every chunk waits on its queue.
    while (manager.isNumbering())
        QThread::msleep(1);
    // The pass is over but its chunks are still queued, so they must notice the closing when their
    // turn comes.
    manager.close();
    drainEvents(10);
    EXPECT_TRUE(chunks.empty());
    for (const ZNFilmedLine* l : lines)
        ASSERT_EQ(l->lineNumber(), 0);
}

TEST_F(LineNumbering, ChunksOutliveAContextThatWentAway)
{
    // No pointers to the lines are kept, because they must not be read once the context is gone.
    for (int i = 0; i < 300; ++i)
        lineAt(double(i));
    manager.doRenumbering();
    while (manager.isNumbering())
        QThread::msleep(1);
    f.context.reset(); // the document's context is gone before its chunks run
    drainEvents(10);
    EXPECT_TRUE(chunks.empty());
}

} // namespace
} // namespace zn::test
