/*
 * Runs loop counts as background operations over a project of four scenes with three lines each,
 * and checks what they hand back. A test builds an operation with the fixture's helper, starts it
 * and runs the event loop until the finish block has raised the shared call counter; the recorded
 * result and generator are read after that. The operation counts on its own copy of the project,
 * so lines are looked up again in that copy by UUID. Further tests look at the copy itself: what
 * it holds, and on which thread it is freed.
 */
#include "ReportFixture.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/LoopCountLogic/ZNLoopCounterOperation.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"
#include "Support/TestUtil.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

namespace zn::test {
namespace {

class LoopCounterOperation : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = context.insert<ZNProject>();
        en = addEnglish(context);
        hero = addCharacter(context, project, QStringLiteral("HERO"), 0);
        // Starts rise with the index: lines[3 * s + i] is given s * 100 + i * 25 + 1, so lines[7]
        // is the second line of the third scene, at 226.
        for (int s = 0; s < 4; ++s) {
            ZNScene* scene =
                addScene(context, project, QStringLiteral("S%1").arg(s), s * 100.0, QStringLiteral("S-%1").arg(s));
            uuids << scene->uuid().value_or(QString());
            for (int i = 0; i < 3; ++i)
                lines.push_back(addLine(scene, hero, s * 100.0 + i * 25 + 1, 3, {{en, QStringLiteral("line")}}));
        }
        context.processPendingChanges();
    }
    std::shared_ptr<ZNLoopCounterOperation> operation(const QStringList& sceneUUIDs, const QStringList& names)
    {
        auto op = std::make_shared<ZNLoopCounterOperation>();
        op->setParentManagedObjectContext(&context);
        op->setLanguageCode(QStringLiteral("en"));
        op->setCharacterNames(names);
        op->setSceneUUIDs(sceneUUIDs);
        // The block captures the fixture and writes plain members without a lock, which holds only
        // because it runs on the main thread, where the tests poll calls.
        op->setFinishBlock([this](bool completed, std::shared_ptr<ZNLoopGenerator> generator) {
            EXPECT_TRUE(MainQueue::isMainThread());
            ++calls;
            lastCompleted = completed;
            lastGenerator = std::move(generator);
        });
        return op;
    }

    // Declared first, so it is destroyed after lastGenerator and the other members.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNLanguage* en = nullptr;
    ZNCharacter* hero = nullptr;
    QStringList uuids;
    std::vector<ZNFilmedLine*> lines;
    int calls = 0;
    bool lastCompleted = false;
    std::shared_ptr<ZNLoopGenerator> lastGenerator;
};

TEST_F(LoopCounterOperation, MissingInputsFinishOnceWithoutAGenerator)
{
    auto op = operation(uuids, {});
    op->start();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    // Gives a second finish the chance to arrive before the calls are counted.
    drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(lastCompleted);
    EXPECT_EQ(lastGenerator, nullptr);
    EXPECT_EQ(op->moc(), nullptr) << "no copy of the project for nothing";
}

TEST_F(LoopCounterOperation, ALineOfTheThirdSceneGetsTheWholeProjectsNumbers)
{
    // The expected numbers come from a generator run right here on the project's own context over
    // all four scenes. The operation below gets the first three, so equal numbers show that
    // leaving out the last scene does not shift those before it.
    auto whole = std::make_unique<ZNLoopGenerator>();
    whole->setManagedObjectContext(&context);
    whole->setLanguageCode(QStringLiteral("en"));
    whole->setCharacterNames({QStringLiteral("HERO")});
    whole->setSceneUUIDs(uuids);
    whole->setUseReel(true);
    ASSERT_TRUE(whole->prepare());
    ASSERT_TRUE(whole->startGeneratingLoopCount());
    ZNSpokenLine* target = lines[7]->spokenLineInLanguage(en); // third scene
    const std::vector<quint64> expected = whole->loopNumbersOfSelectedLine(target);
    ASSERT_FALSE(expected.empty());

    auto op = operation(uuids.mid(0, 3), {QStringLiteral("HERO")});
    op->start();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    ASSERT_TRUE(lastCompleted);
    // The target lives in the project's context while the generator counted a copy, so its
    // counterpart is found by UUID.
    ZNSpokenLine* copy = ZNSpokenLine::spokenLineWithUUID(target->uuid().value_or(QString()), op->moc());
    EXPECT_EQ(lastGenerator->loopNumbersOfSelectedLine(copy), expected);
    EXPECT_EQ(lastGenerator->sceneNumberOfSelectedLine(copy), 3u);
}

// A count's copy leaves the words out: its lines wake without a word made for them (nothing is
// missing there), and read the times and texts the project has.
TEST_F(LoopCounterOperation, TheCountsCopyHasNoWordsAndTheLinesAsTheyAre)
{
    const std::size_t words = context.count<ZNWord>();
    // Without words in the project, finding none in the copy would prove nothing.
    ASSERT_GT(words, 0u);
    std::unique_ptr<ObjectContext> copy = ZNLoopGenerator::childContextForCounting(context);
    std::vector<std::tuple<QString, double, double>> seen;
    // The copy is made here but read on another thread. Joining before the next look at it keeps
    // the two threads from using it at once.
    std::thread worker([&] {
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(copy.get());
        // Sorting by start gives the order of lines, since their starts rise with the index; the
        // comparison below goes by position.
        for (ZNFilmedLine* line : copy->fetch<ZNFilmedLine>({}, {SortDescriptor::by(ZNFilmedLine::Start)})) {
            ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
            seen.emplace_back(spoken->scriptText(), spoken->start().value_or(-1), spoken->end().value_or(-1));
        }
    });
    worker.join();
    EXPECT_EQ(copy->count<ZNWord>(), 0u);
    EXPECT_EQ(context.count<ZNWord>(), words);
    ASSERT_EQ(seen.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ZNSpokenLine* spoken = lines[i]->spokenLineInLanguage(en);
        EXPECT_EQ(seen[i], std::make_tuple(spoken->scriptText(), *spoken->start(), *spoken->end())) << i;
    }
}

TEST_F(LoopCounterOperation, ACancelledCountFinishesUnfinishedOrNotAtAll)
{
    auto early = operation(uuids, {QStringLiteral("HERO")});
    early->setShouldCancel(true);
    early->start();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    EXPECT_FALSE(lastCompleted);

    // Cancelled by the queue before it began: it never runs and never finishes.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    // Takes the pool's only thread, so the next operation stays queued until the gate opens, after
    // it was cancelled.
    pool.start([&gate] { gate.acquire(); });
    auto queued = operation(uuids, {QStringLiteral("HERO")});
    queued->start(&pool);
    queued->cancel();
    gate.release();
    pool.waitForDone();
    drainEvents();
    // Still the one call of the first operation.
    EXPECT_EQ(calls, 1);
}

// The popover lets go of its count on the main thread: the copy of the project the count read
// is freed on a pool thread, not there.
TEST_F(LoopCounterOperation, TheCountsCopyIsFreedOnAPoolThreadOnceLetGo)
{
    auto op = operation(uuids, {QStringLiteral("HERO")});
    op->start();
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    QThreadPool* pool = QThreadPool::globalInstance();
    // Lets the pool finish with the operation and its pending events run, so that the shares
    // dropped below are the last ones.
    pool->waitForDone();
    drainEvents();
    ASSERT_TRUE(lastCompleted);
    ASSERT_NE(op->moc(), nullptr);
    const std::weak_ptr<void> copy = op->moc()->lifetime();
    const std::weak_ptr<ZNLoopGenerator> generator = lastGenerator;
    lastGenerator.reset();

    // Every thread of the pool held: whatever is handed to it waits.
    QSemaphore gate;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([&gate] { gate.acquire(); });
    op.reset();
    // EXPECT and not ASSERT here: an early return would destroy the gate while the pool's tasks
    // still wait on it.
    EXPECT_FALSE(copy.expired()) << "freed on the main thread";
    EXPECT_FALSE(generator.expired());
    gate.release(threads);
    pool->waitForDone();
    EXPECT_TRUE(copy.expired());
    EXPECT_TRUE(generator.expired());
}

TEST_F(LoopCounterOperation, ThePopoversCounterAnswersLoopsAndScene)
{
    // Registers the counter that shared() then hands out; it is withdrawn at the end so that it
    // does not stay for other tests.
    registerLoopCounter();
    ZNLoopCounting* counter = ZNLoopCounting::shared();
    ASSERT_NE(counter, nullptr);
    ZNLoopCounting::Request request;
    request.parentContext = &context;
    request.languageCode = QStringLiteral("en");
    request.sceneUUIDs = uuids.mid(0, 2);
    request.characterNames = {QStringLiteral("HERO")};
    request.line = lines[4]->spokenLineInLanguage(en); // second scene, second line
    std::optional<ZNLoopCounting::Result> result;
    auto running = counter->start(request, [&](const ZNLoopCounting::Result& r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->completed);
    EXPECT_EQ(result->sceneNumber, 2);
    EXPECT_EQ(result->loopNumbers, QStringList{QStringLiteral("5")})
        << "three loops in the first scene, the second here";
    withdrawPart(kZNLoopCounting);
}

} // namespace
} // namespace zn::test
