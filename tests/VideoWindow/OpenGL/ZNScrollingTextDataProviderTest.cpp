/*
 * Runs the scrolling text provider over a small fixture project and checks the snapshots it hands
 * to its observer. A test edits model objects in the context, settle() turns the edits into change
 * notifications and lets the worker and the main queue run, and the Recorder keeps each snapshot
 * that arrives. start() creates the provider, so it comes before any use of it, and edits made
 * earlier belong to the first build. Several checks compare addresses between two snapshots to
 * tell what was reused from what was built anew. One test reads line records directly and needs no
 * provider.
 */
#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zn {
namespace {

// Keeps every snapshot alive for the whole test. The maps of linesOf() hold plain pointers into
// them, and comparing an old line with a new one by address means something only while the old one
// still exists; otherwise a new line could sit at the same address.
struct Recorder : ZNSyncTimingDataChangeObserver {
    std::vector<std::shared_ptr<const ZNSyncTimingSnapshot>> snapshots;
    void syncTimingDataDidChange(const std::shared_ptr<const ZNSyncTimingSnapshot>& s) override
    {
        // The observer has to be called on the main thread even when the provider works on a
        // thread of its own, as in the test that uses WorkerMode::Thread.
        EXPECT_TRUE(MainQueue::isMainThread());
        snapshots.push_back(s);
    }
    const ZNSyncTimingSnapshot& last() const { return *snapshots.back(); }
};

// Every line of a snapshot by line uuid.
std::map<QString, const ZNOverlayOptimisedLine*> linesOf(const ZNSyncTimingSnapshot& s)
{
    std::map<QString, const ZNOverlayOptimisedLine*> out;
    for (const auto& [key, lines] : s.blocks)
        for (const auto& l : lines)
            out[l->lineUUID] = l.get();
    return out;
}

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::buildFixtureProject(context);
        // A fixed family lets the tests name the font they expect. It has to be installed, since a
        // name that matches no installed family gives the system font.
        setting()->setVideoScrollTextFontName(QStringLiteral("DejaVu Sans"));
        context.processPendingChanges();
    }
    void start(ZNScrollingTextDataProvider::WorkerMode mode = ZNScrollingTextDataProvider::WorkerMode::Inline)
    {
        context.processPendingChanges(); // edits made before the start are part of the first build
        test::drainEvents();
        provider = std::make_unique<ZNScrollingTextDataProvider>(context, &documentSender, mode);
        // Set before resume(), which sets off the first build; set later, the observer could miss
        // that snapshot.
        provider->setSyncTimingDataChangeObserver(&recorder);
        provider->resume();
        settle();
        // Exactly one, so a test can count on from here: the snapshot of its first edit is number
        // two. A failed ASSERT returns from start() only, not from the test that called it.
        ASSERT_EQ(recorder.snapshots.size(), 1u);
    }
    // Posts the objects-did-change notification of the edits so far and lets the worker and
    // the main queue run.
    void settle()
    {
        // Each step feeds the next: pending changes become notifications, the first drain lets the
        // main queue handle them, the worker finishes what they gave it, and the second drain
        // delivers its snapshots to the observer. Without that last drain a test could still be
        // looking at the previous snapshot.
        context.processPendingChanges();
        test::drainEvents();
        provider->waitForWorker();
        test::drainEvents();
    }
    ZNProjectSetting* setting() { return context.fetch<ZNProject>().front()->setting(); }
    // Gives null when no object of the type has the uuid. The tests mostly use the result as it
    // is, so they depend on the uuids of the fixture project.
    template <typename T> T* byUuid(const char* uuid)
    {
        for (T* o : context.fetch<T>())
            if (o->uuid() == QString::fromLatin1(uuid))
                return o;
        return nullptr;
    }
    ZNFilmedLine* filmedLine(const char* uuid) { return byUuid<ZNFilmedLine>(uuid); }
    ZNCharacter* character(const char* uuid) { return byUuid<ZNCharacter>(uuid); }

    // Members are destroyed in reverse order, so the provider goes first, while the recorder it
    // reports to and the context it reads are still there. Keep provider last.
    ObjectContext context{ZNProjectModel::sharedModel()};
    // Only its address is used: the provider is given it at construction, and the media
    // notification is posted with the same sender.
    int documentSender = 0;
    Recorder recorder;
    std::unique_ptr<ZNScrollingTextDataProvider> provider;
};

TEST_F(ProviderTest, AFullRebuildSnapshotsEveryShownLineWithItsRowAndMeasuredWords)
{
    start();
    EXPECT_TRUE(provider->isReady());
    const ZNSyncTimingSnapshot& s = recorder.last();
    ASSERT_EQ(s.blocks.count(3600), 1u);
    ASSERT_EQ(s.blocks.at(3600).size(), 2u);
    const auto& bob = *s.blocks.at(3600)[0];
    const auto& alice = *s.blocks.at(3600)[1];
    EXPECT_EQ(bob.lineUUID, QStringLiteral("F-1"));
    EXPECT_EQ(bob.startTime, 3601.0);
    EXPECT_EQ(bob.endTime, 3603.0);
    EXPECT_EQ(bob.characterName, QStringLiteral("BOB"));
    EXPECT_EQ(bob.characterUUID, QStringLiteral("C-BOB"));
    EXPECT_EQ(bob.bandColour, QColor(255, 0, 0));
    EXPECT_EQ(bob.altitude, double(2.4f));
    EXPECT_EQ(bob.height, double(0.15f));
    EXPECT_EQ(bob.characterIndex, 0);
    EXPECT_EQ(alice.characterIndex, 1);
    EXPECT_EQ(alice.onScreenNote, QStringLiteral("whisper"));
    EXPECT_EQ(bob.sceneUUID, QStringLiteral("S-1")); // the band's strips are cut at scene borders
    // A line without a row (no character entry in its scene) is left out; its block stays.
    ASSERT_EQ(s.blocks.count(3660), 1u);
    EXPECT_TRUE(s.blocks.at(3660).empty());

    ASSERT_EQ(bob.words().size(), 2u);
    // The space is the delimiter, which each word but the last carries in its own text. "there"
    // and "there " are therefore different texts with different items.
    EXPECT_EQ(bob.words()[0].attributedString->string(), QStringLiteral("Hello "));
    EXPECT_EQ(bob.words()[1].attributedString->string(), QStringLiteral("there"));
    EXPECT_EQ(bob.words()[0].attributedString->attributesAt(0).font->family, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(bob.words()[0].attributedString->attributesAt(0).font->pointSize, 160);
    for (const auto& w : bob.words()) {
        ASSERT_TRUE(w.textItemForDrawing);
        EXPECT_EQ(w.line, &bob);
        // Measured only, neither packed nor drawn: the renderers draw the words they show into
        // bins of their own.
        EXPECT_FALSE(w.textItemForDrawing->bounds().isEmpty());
        EXPECT_FALSE(w.textItemForDrawing->bin());
    }

    // The waveform's bytes are the model's, not a copy.
    const QByteArray model = context.fetch<ZNWaveFormData>().front()->waveFormData();
    ASSERT_TRUE(s.selectedWaveformData.waveformData);
    EXPECT_EQ(s.selectedWaveformData.waveformData->constData(), model.constData());
    EXPECT_EQ(s.selectedWaveformData.duration, 120.0);
}

// A rebuild reads lines in start order, so lines of two scenes can come in turn: each
// takes the row of its own scene's entry.
TEST_F(ProviderTest, LinesOfScenesReadInTurnTakeTheirOwnScenesRows)
{
    ZNFilmedLine* ending = filmedLine("F-3");
    ZNScene* scene2 = static_cast<ZNScene*>(ending->parent());
    // Alice comes first in this scene and Bob second, the reverse of the opening scene. Lines are
    // read as F-1, F-3, F-2, so a row looked up by character alone would show: F-3 would get Bob's
    // 2.4 and index 0 from the opening scene in place of 1.6 and 1, or F-2 would get Alice's 0.8
    // and 0 in place of 0.0 and 1.
    const struct {
        const char* character;
        double order;
        double altitude;
    } entries[] = {{"C-ALICE", 0.0, 0.8}, {"C-BOB", 1.0, 1.6}};
    for (const auto& e : entries) {
        auto* option = context.insert<ZNSceneCharacterOption>();
        option->setScene(scene2);
        option->setCharacter(character(e.character));
        option->setOrder(e.order);
        option->setAltitude(e.altitude);
    }
    ending->setCharacter(character("C-BOB"));
    ending->setStartTime(3602.0); // between the opening scene's two lines
    start();

    const auto lines = linesOf(recorder.last());
    const struct {
        const char* line;
        double altitude;
        qint64 index;
    } expected[] = {{"F-1", 2.4, 0}, {"F-3", 1.6, 1}, {"F-2", 0.0, 1}};
    for (const auto& e : expected) {
        const auto it = lines.find(QString::fromLatin1(e.line));
        ASSERT_NE(it, lines.end()) << e.line;
        EXPECT_EQ(it->second->altitude, double(float(e.altitude))) << e.line;
        EXPECT_EQ(it->second->characterIndex, e.index) << e.line;
    }
}

// A line's words as the model has them now, each read from its word.
struct ShownWord {
    ZNStyledText visible;
    QString name;
    double start;
    double end;
};
std::vector<ShownWord> wordsAsTheModelHasThem(ZNSpokenLine& spoken)
{
    std::vector<ShownWord> out;
    for (ZNWord* w : spoken.sortedWordList())
        out.push_back({w->visibleText(), w->wordText(), w->startTime(), w->end()});
    return out;
}

void expectRecordShows(const ZNFilmedLineRecord& record, const std::vector<ShownWord>& expected, bool namesShown,
                       const std::string& step)
{
    // Has to stop here when the counts differ, since the loop indexes both sides with the same i.
    ASSERT_EQ(record.wordCount(), expected.size()) << step;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ZNBandWordView w = record.word(i);
        EXPECT_EQ(w.visibleText, expected[i].visible) << step << ", word " << i;
        if (namesShown) {
            EXPECT_EQ(w.visibleText.string(), expected[i].name) << step << ", word " << i;
        }
        EXPECT_NEAR(w.startTime, expected[i].start, 1e-9) << step << ", word " << i;
        EXPECT_NEAR(w.endTime, expected[i].end, 1e-9) << step << ", word " << i;
    }
}

// The reader takes a line's words as the spoken line keeps them between reads: every way a
// word can change shows in the next read, and a record read before keeps what it read.
TEST_F(ProviderTest, ALinesWordsAreReadAsTheyAreNowAndARecordKeepsWhatItRead)
{
    // The helper is shared by the whole process, so its setting is remembered here and put back at
    // the end for the tests that run later.
    ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    const bool markdownWas = helper.markdownEnabled();
    for (const bool markdown : {false, true}) {
        helper.setMarkdownEnabled(markdown);
        // Each pass needs a fresh project, because the edits build on one another and leave the
        // words renamed, moved and deleted.
        context.reset();
        test::buildFixtureProject(context);
        ZNFilmedLine* line = filmedLine("F-1");
        ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        ASSERT_NE(spoken, nullptr);
        spoken->setScriptText(QStringLiteral("Hello there you"));
        spoken->updateWordList();
        spoken->updateVisibleText();
        // Looks the word up anew at each call, because the edits reorder the list. After the swap
        // the former first word stands at index 1, so that is the one the deletion removes, and a
        // pointer kept from the start would no longer fit its index.
        const auto word = [spoken](std::size_t i) { return spoken->sortedWordList().at(i); };
        // The steps run in order, each on what the earlier ones left. setPrimitive changes a value
        // without a change message, so a kept word list that is refreshed by messages alone would
        // miss that step. showsNames is off where the visible text is not expected to equal the
        // name, as after the mark-up setting is turned over.
        const struct {
            const char* step;
            std::function<void()> edit;
            bool showsNames = true; // with mark-up on, each word shows its name
        } edits[] = {
            {"nothing", [] {}},
            {"a word renamed alone", [&] { word(1)->setName(QStringLiteral("thar")); }},
            {"a word renamed past the text", [&] { word(2)->setName(QStringLiteral("yours")); }},
            {"a word's start", [&] { word(0)->setNormalStart(0.125); }},
            {"a word's duration", [&] { word(2)->setNormalDuration(0.0625); }},
            {"a value set without announcement",
             [&] { word(1)->setPrimitive(ZNWord::NormalStart, std::optional(0.4)); }},
            {"two words swapped in the text",
             [&] {
                 ZNWord* first = word(0);
                 ZNWord* second = word(1);
                 const qint64 at = first->location().value_or(0);
                 first->setLocation(second->location());
                 second->setLocation(at);
             }},
            {"a word added",
             [&] {
                 auto* w = context.insert<ZNWord>();
                 w->setName(QStringLiteral("now"));
                 // "Hello there you" is 15 characters long, so this location lies past its end and
                 // the new word sorts last.
                 w->setLocation(16);
                 w->setLength(3);
                 w->setNormalStart(0.9);
                 w->setNormalDuration(0.1);
                 w->setSpokenLine(spoken);
             }},
            {"a word deleted",
             [&] {
                 ZNError error;
                 ASSERT_TRUE(context.deleteObject(word(1), &error));
                 context.processPendingChanges();
             }},
            {"a styled text",
             [&] {
                 spoken->setScriptText(QStringLiteral("**Hello** *there* you"));
                 spoken->updateWordList();
                 spoken->updateVisibleText();
             }},
            {"the mark-up setting turned over",
             [&] {
                 helper.setMarkdownEnabled(!markdown);
                 spoken->invalidateVisibleText();
             },
             false},
            {"and back",
             [&] {
                 helper.setMarkdownEnabled(markdown);
                 spoken->invalidateVisibleText();
             },
             false},
            {"a visible text set", [&] { word(0)->setVisibleText(ZNStyledText(QStringLiteral("Hi"))); }, false},
            {"the line moved", [&] { line->setStartTime(line->startTime() + 2.0); }},
            {"the spoken line stretched", [&] { spoken->setDuration(spoken->durationTime() + 1.0); }},
        };
        ZNFilmedLineRecord before = readFilmedLineRecord(*line);
        std::vector<ShownWord> shownBefore = wordsAsTheModelHasThem(*spoken);
        for (const auto& e : edits) {
            const std::string step = std::string(markdown ? "markdown, " : "plain, ") + e.step;
            e.edit();
            const ZNFilmedLineRecord now = readFilmedLineRecord(*line);
            // Read after the record: reading prepares words out of step with their names.
            const std::vector<ShownWord> shown = wordsAsTheModelHasThem(*spoken);
            expectRecordShows(now, shown, e.showsNames && helper.markdownEnabled(), step);
            // Checks the previous record after the model has moved on. A record that referred to
            // the live words would now show the new edit and fail; one that holds its own values
            // still matches shownBefore.
            expectRecordShows(before, shownBefore, false, step + " (the record read before)");
            before = now;
            shownBefore = shown;
        }
    }
    helper.setMarkdownEnabled(markdownWas);
}

TEST_F(ProviderTest, DeletingALineRetiresItsBandLineAndEmptyBlock)
{
    start();
    ZNError error;
    // F-3 is the only line of block 3660, whereas deleting F-1 leaves F-2 behind in block 3600.
    // Both deletions are settled together and make one snapshot.
    ASSERT_TRUE(context.deleteObject(filmedLine("F-3"), &error));
    ASSERT_TRUE(context.deleteObject(filmedLine("F-1"), &error));
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    const auto lines = linesOf(recorder.last());
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.count(QStringLiteral("F-2")), 1u);
    EXPECT_EQ(recorder.last().blocks.count(3660), 0u) << "block 3660 lost its only line";
}

TEST_F(ProviderTest, AWordEditRereadsOnlyItsLine)
{
    start();
    const auto before = linesOf(recorder.last());
    ZNSpokenLine* spoken = filmedLine("F-2")->currentlyDefaultSpokenLine();
    spoken->setScriptText(QStringLiteral("General Grievous"));
    spoken->updateWordList();
    settle();
    ASSERT_GE(recorder.snapshots.size(), 2u);
    const auto after = linesOf(recorder.last());
    EXPECT_EQ(after.at(QStringLiteral("F-2"))->lineText, QStringLiteral("General Grievous"));
    EXPECT_EQ(after.at(QStringLiteral("F-2"))->words().back().attributedString->string(), QStringLiteral("Grievous"));
    // The same address means the line object was carried over into the new snapshot, not built
    // again with equal content.
    EXPECT_EQ(after.at(QStringLiteral("F-1")), before.at(QStringLiteral("F-1"))) << "the untouched line's snapshot";
}

TEST_F(ProviderTest, ATimingEditReusesTheOtherLinesAndTheWordItems)
{
    start();
    const auto before = recorder.snapshots.back();
    // 3605 is still in block 3600 and still after F-1, so index 1 means F-2 in both snapshots. Its
    // texts have not changed, so the measured items can stay although the line itself has a new
    // time.
    filmedLine("F-2")->setStartTime(3605.0);
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    const auto& after = recorder.last();
    EXPECT_EQ(after.blocks.at(3600)[1]->words()[0].textItemForDrawing,
              before->blocks.at(3600)[1]->words()[0].textItemForDrawing)
        << "the moved line's words keep their items";
    EXPECT_EQ(after.blocks.at(3600)[0], before->blocks.at(3600)[0]) << "F-1's snapshot reused";
    EXPECT_EQ(after.blocks.at(3600)[1]->startTime, 3605.0);
}

TEST_F(ProviderTest, ACharacterColourChangesEveryRowOfIt)
{
    start();
    // The colour belongs to the character, so no filmed line is edited here; the provider has to
    // find the lines that show it.
    character("C-BOB")->setColorHex(QStringLiteral("#0000FF"));
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    EXPECT_EQ(linesOf(recorder.last()).at(QStringLiteral("F-1"))->bandColour, QColor(0, 0, 255));
}

TEST_F(ProviderTest, AnOrderChangeRestacksTheBandsAndTellsTheMainThread)
{
    start();
    // The counters are declared ahead of the observer, so they are still there for as long as its
    // callback can write to them. onMain tells the thread of the latest call.
    int pinned = 0;
    bool onMain = false;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), provider.get(), [&](const Notification&) {
            ++pinned;
            onMain = MainQueue::isMainThread();
        }));
    // Bob gets 5.0 and everyone else 0.0, which turns the stack over: Bob goes from index 0 to 1
    // and Alice from 1 to 0. No line is edited.
    for (ZNSceneCharacterOption* option : context.fetch<ZNSceneCharacterOption>())
        option->setOrder(option->character()->uuid() == QStringLiteral("C-BOB") ? 5.0 : 0.0);
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u) << "an order-only change sends a snapshot";
    const auto lines = linesOf(recorder.last());
    EXPECT_EQ(lines.at(QStringLiteral("F-1"))->characterIndex, 1);
    EXPECT_EQ(lines.at(QStringLiteral("F-2"))->characterIndex, 0);
    EXPECT_GE(pinned, 1);
    EXPECT_TRUE(onMain);
}

TEST_F(ProviderTest, SettingsFontRebuildsBarSizeOnlyRestyles)
{
    start();
    int linesRead = 0;
    // Counts the lines a rebuild reads. The bar size changes the height without a single read,
    // while a new font name has all three lines read again, F-3 among them although it has no row
    // and is not shown.
    provider->setRebuildLineHook([&](int) { ++linesRead; });
    setting()->setVideoScrollTextBarSize(0.25);
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    EXPECT_EQ(linesRead, 0) << "a bar size is no reason to rebuild";
    EXPECT_EQ(linesOf(recorder.last()).at(QStringLiteral("F-1"))->height, double(0.25f));

    setting()->setVideoScrollTextFontName(QStringLiteral("DejaVu Serif"));
    settle();
    EXPECT_EQ(linesRead, 3);
    EXPECT_TRUE(provider->isReady());
    const auto* bob = linesOf(recorder.last()).at(QStringLiteral("F-1"));
    EXPECT_EQ(bob->words()[0].attributedString->attributesAt(0).font->family, QStringLiteral("DejaVu Serif"));

    // A name that is no installed family exactly gives the bold system font.
    setting()->setVideoScrollTextFontName(QStringLiteral("dejavu serif"));
    settle();
    const auto font =
        linesOf(recorder.last()).at(QStringLiteral("F-1"))->words()[0].attributedString->attributesAt(0).font;
    EXPECT_TRUE(font->family.isEmpty());
    EXPECT_TRUE(font->bold);

    setting()->setVideoScrollTextDirection(2);
    settle();
    EXPECT_TRUE(provider->reversedScrollDirection());
}

TEST_F(ProviderTest, AMoveAcrossABlockBoundaryRetiresTheOldBlock)
{
    ZNFilmedLine* l = filmedLine("F-1");
    // A line is filed by its start alone: F-1 lasts two seconds and so reaches past 20, but at
    // 19.5 its key is 10. At 20.5 the key becomes 20, and block 10, which no line belongs to any
    // more, has to go and not stay as an empty entry.
    l->setStartTime(19.5);
    start();
    EXPECT_EQ(recorder.last().blocks.count(10), 1u);
    l->setStartTime(20.5);
    settle();
    EXPECT_EQ(recorder.last().blocks.count(10), 0u);
    ASSERT_EQ(recorder.last().blocks.count(20), 1u);
    EXPECT_EQ(recorder.last().blocks.at(20).front()->lineUUID, QStringLiteral("F-1"));
}

TEST_F(ProviderTest, PausedEditsWaitForTheResumeAndMediaIsRetried)
{
    start();
    provider->pause();
    filmedLine("F-1")->setStartTime(3602.0);
    context.fetch<ZNWaveFormData>().front()->setDuration(60.0);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                             &documentSender);
    // The changes are handed out while the provider is paused, so it has to make up for them after
    // the resume.
    settle();
    EXPECT_EQ(recorder.snapshots.size(), 1u) << "nothing followed while paused";

    provider->resume();
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    EXPECT_EQ(linesOf(recorder.last()).at(QStringLiteral("F-1"))->startTime, 3602.0);
    // The media change was retried every second and lands after the resume.
    EXPECT_TRUE(test::runUntil([&] { return recorder.snapshots.size() >= 3; }, 4000));
    EXPECT_EQ(recorder.last().selectedWaveformData.duration, 60.0);
}

TEST_F(ProviderTest, ACancelledRebuildStaysNotReadyAndSendsNothing)
{
    start();
    // The hook is called during the rebuild with the index of a line, so pausing at index 0 stops
    // the build partway. A partial band is not sent, and the recorder still has only the snapshot
    // from start().
    provider->setRebuildLineHook([&](int index) {
        if (index == 0)
            provider->pause();
    });
    provider->rebuildWholeTextItemStructure();
    settle();
    EXPECT_FALSE(provider->isReady());
    EXPECT_EQ(recorder.snapshots.size(), 1u);
}

TEST_F(ProviderTest, EditsBetweenTheSlicesOfARebuildLandInItsOneSnapshot)
{
    start();
    // With this limit the rebuild call returns while lines are still unread; the other slices run
    // in the main-loop turns of settle(). F-1, the earliest, has been read by then and must be
    // taken out again. F-2 moves to 5000, past F-3, and must still be picked up with its new time.
    provider->setRebuildSliceLineLimit(1); // a line per main-loop turn
    provider->rebuildWholeTextItemStructure();
    EXPECT_FALSE(provider->isReady());
    // Between slices: a line read already goes, one not read yet moves.
    ZNError error;
    ASSERT_TRUE(context.deleteObject(filmedLine("F-1"), &error));
    filmedLine("F-2")->setStartTime(5000.0);
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u) << "one snapshot, when the band is whole";
    EXPECT_TRUE(provider->isReady());
    const auto lines = linesOf(recorder.last());
    EXPECT_EQ(lines.count(QStringLiteral("F-1")), 0u);
    ASSERT_EQ(lines.count(QStringLiteral("F-2")), 1u);
    EXPECT_EQ(lines.at(QStringLiteral("F-2"))->startTime, 5000.0);
}

TEST_F(ProviderTest, HiddenCharactersAreLeftOutButNotFromTheAllCharactersSnapshot)
{
    start();
    character("C-BOB")->setShow(false);
    settle();
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    EXPECT_EQ(linesOf(recorder.last()).count(QStringLiteral("F-1")), 0u);

    std::shared_ptr<const ZNSyncTimingSnapshot> all;
    // The answer comes through the callback, here by the time settle() returns. This snapshot
    // takes in what the usual one leaves out: F-1 of the hidden character and F-3, which has no
    // row.
    provider->syncTimingDataSnapshotForAllCharacters([&](auto s) { all = s; });
    settle();
    ASSERT_TRUE(all);
    const auto lines = linesOf(*all);
    ASSERT_EQ(lines.count(QStringLiteral("F-1")), 1u);
    EXPECT_EQ(lines.at(QStringLiteral("F-1"))->sceneUUID, QStringLiteral("S-1"));
    ASSERT_EQ(lines.count(QStringLiteral("F-3")), 1u) << "no row: no colour, but present";
    EXPECT_FALSE(lines.at(QStringLiteral("F-3"))->bandColour.isValid());
}

TEST_F(ProviderTest, AnEmptyChangedRangeSendsNothing)
{
    ZNFilmedLine* l = filmedLine("F-1");
    start();
    // A line of no duration changes no span of the timeline.
    l->setDuration(0.0);
    settle();
    // Counted after the settle, because shrinking the line from two seconds to none may itself
    // send a snapshot. From then on the line covers no time, so asking for its update must add
    // none.
    const std::size_t count = recorder.snapshots.size();
    provider->updateFilmedLines({l});
    settle();
    EXPECT_EQ(recorder.snapshots.size(), count);
}

TEST_F(ProviderTest, EqualWordsShareOneAtlasItem)
{
    ZNSpokenLine* spoken = filmedLine("F-2")->currentlyDefaultSpokenLine();
    spoken->setScriptText(QStringLiteral("Hello there"));
    spoken->updateWordList();
    start();
    const auto lines = linesOf(recorder.last());
    const auto& a = lines.at(QStringLiteral("F-1"))->words();
    const auto& b = lines.at(QStringLiteral("F-2"))->words();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[0].textItemForDrawing, b[0].textItemForDrawing);
    EXPECT_EQ(a[1].textItemForDrawing, b[1].textItemForDrawing);
}

// What a band line shows, as one comparable text.
QString shown(const ZNOverlayOptimisedLine& l)
{
    // Scene, word fonts and drawing items are not part of this text, so two lines that differ only
    // in those compare as equal. The words come in list order, so a wrong order shows as a
    // difference.
    QString out = QStringLiteral("%1-%2 %3 %4 note=%5 done=%6 alt=%7 h=%8 %9/%10 row=%11 |")
                      .arg(l.startTime)
                      .arg(l.endTime)
                      .arg(l.bandColour.name())
                      .arg(l.lineText, l.onScreenNote)
                      .arg(l.done)
                      .arg(l.altitude)
                      .arg(l.height)
                      .arg(l.characterUUID, l.characterName)
                      .arg(l.characterIndex);
    for (const auto& w : l.words())
        out += QStringLiteral(" %1@%2-%3").arg(w.attributedString->string()).arg(w.startTime).arg(w.endTime);
    return out;
}

TEST_F(ProviderTest, TheBandAfterEditsEqualsAFullRebuildOfTheSameProject)
{
    start();
    // Edits the band follows line by line: a word renamed without its line preparing it
    // again, one renamed past the script's text, words whose stored order is not their text
    // order, a move into another block, a
    // colour, a restacked scene, a note.
    ZNSpokenLine* bob = filmedLine("F-1")->currentlyDefaultSpokenLine();
    bob->setScriptText(QStringLiteral("Hello thar"));
    bob->sortedWordList()[1]->setName(QStringLiteral("thar"));
    bob->sortedWordList()[1]->setLength(4);
    ZNSpokenLine* alice = filmedLine("F-2")->currentlyDefaultSpokenLine();
    alice->setScriptText(QStringLiteral("Kenobi General"));
    // The list is copied before the locations change, so aliceWords[0] stays the word that was
    // first. In "Kenobi General" the second word begins at 7, after six letters and a space, so
    // the old first word moves there and the old second one to 0.
    std::vector<ZNWord*> aliceWords = alice->sortedWordList();
    aliceWords[0]->setLocation(7); // "General"
    aliceWords[0]->setName(QStringLiteral("Generals")); // no longer the script's: out of step for good
    aliceWords[0]->setNormalStart(0.5);
    aliceWords[1]->setLocation(0); // "Kenobi"
    aliceWords[1]->setNormalStart(0.0);
    alice->setOnScreenNote(QStringLiteral("aloud"));
    filmedLine("F-2")->setStartTime(3702.0);
    character("C-BOB")->setColorHex(QStringLiteral("#00FF00"));
    for (ZNSceneCharacterOption* option : context.fetch<ZNSceneCharacterOption>())
        option->setOrder(option->character()->uuid() == QStringLiteral("C-BOB") ? 5.0 : 0.0);
    settle();
    const auto followed = linesOf(recorder.last());

    // A second provider builds the same project from nothing while the first still exists.
    // settle() has already processed the edits, so both work from the same model state. The
    // recorder is declared first and so outlives the provider that reports to it.
    Recorder fresh;
    ZNScrollingTextDataProvider rebuilt(context, &documentSender, ZNScrollingTextDataProvider::WorkerMode::Inline);
    rebuilt.setSyncTimingDataChangeObserver(&fresh);
    rebuilt.resume();
    test::drainEvents();
    rebuilt.waitForWorker();
    test::drainEvents();
    ASSERT_EQ(fresh.snapshots.size(), 1u);
    const auto whole = linesOf(fresh.last());

    // Equal sizes, together with each uuid of the rebuilt band being found below, mean that both
    // bands hold the same lines.
    ASSERT_EQ(followed.size(), whole.size());
    for (const auto& [uuid, line] : whole) {
        ASSERT_EQ(followed.count(uuid), 1u) << qPrintable(uuid);
        EXPECT_EQ(shown(*followed.at(uuid)), shown(*line)) << qPrintable(uuid);
    }
    // And what they agree on is the project as edited.
    const auto& hello = *whole.at(QStringLiteral("F-1"));
    ASSERT_EQ(hello.words().size(), 2u);
    EXPECT_EQ(hello.words()[1].attributedString->string().trimmed(), QStringLiteral("thar"));
    EXPECT_EQ(hello.bandColour, QColor(0, 255, 0));
    EXPECT_EQ(hello.characterIndex, 1);
    const auto& general = *whole.at(QStringLiteral("F-2"));
    ASSERT_EQ(general.words().size(), 2u);
    EXPECT_EQ(general.words()[0].attributedString->string().trimmed(), QStringLiteral("Kenobi")) << "text order";
    EXPECT_EQ(general.onScreenNote, QStringLiteral("aloud"));
    EXPECT_EQ(general.startTime, 3702.0);
}

// Every shown word points at a measured item of its own text, and equal words at one item,
// whatever edits came before.
void expectOneItemPerText(const ZNSyncTimingSnapshot& s, const char* step)
{
    // The key is the text with its delimiter, so "there " and "there" may have an item each.
    // emplace leaves an existing entry alone, so each later word is compared with the first item
    // seen for its text.
    std::map<QString, const NNTextItemForBin*> itemOfText;
    for (const auto& [uuid, line] : linesOf(s)) {
        for (const auto& w : line->words()) {
            ASSERT_TRUE(w.textItemForDrawing) << step;
            const QString text = w.attributedString->string();
            EXPECT_EQ(w.textItemForDrawing->attributedString().string(), text) << step << " " << qPrintable(uuid);
            EXPECT_FALSE(w.textItemForDrawing->bounds().isEmpty()) << step << ": '" << qPrintable(text) << "'";
            const auto [it, added] = itemOfText.emplace(text, w.textItemForDrawing.get());
            EXPECT_EQ(it->second, w.textItemForDrawing.get()) << step << ": '" << qPrintable(text) << "' twice";
        }
    }
}

TEST_F(ProviderTest, EveryWordKeepsOneItemOfItsTextThroughEdits)
{
    start();
    // Taken now, because a later step deletes F-1 and the line added after that needs the same
    // character and scene.
    ZNCharacter* bob = filmedLine("F-1")->character();
    ZNScriptNode* scene = filmedLine("F-1")->parent();
    const auto say = [&](ZNFilmedLine* line, const char* text) {
        ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        spoken->setScriptText(QString::fromUtf8(text));
        spoken->updateWordList();
    };
    // Each step works on the band the one before left. After the second step both lines use
    // "there" and none uses "Grievous". Deleting F-1 then drops the last "Hello " but not "there",
    // so the line added next needs a measured "Hello " again and must share "there" with F-2.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a word new to the band", [&] { say(filmedLine("F-2"), "General Grievous"); }},
        {"a word the band has elsewhere, its own last use gone", [&] { say(filmedLine("F-2"), "General there"); }},
        {"a line deleted, its words gone with it",
         [&] {
             ZNError error;
             ASSERT_TRUE(context.deleteObject(filmedLine("F-1"), &error));
         }},
        {"a line added with the deleted one's words",
         [&] {
             ZNFilmedLine* line = filmedLine("F-2");
             auto* added = context.insert<ZNFilmedLine>();
             added->setProject(line->project());
             added->setParent(scene);
             added->setCharacter(bob);
             added->setStart(3601.0);
             added->setUuid(QStringLiteral("F-4"));
             auto* spoken = context.insert<ZNSpokenLine>();
             spoken->setProject(line->project());
             spoken->setParent(added);
             spoken->setLanguage(line->currentlyDefaultSpokenLine()->language());
             spoken->setDuration(2.0);
             // Comes last because say() writes to the line's default spoken line, which has to be
             // attached to the line first.
             say(added, "Hello there");
         }},
        {"a timing edit", [&] { filmedLine("F-4")->setStartTime(3602.0); }},
        {"the same word twice in a line", [&] { say(filmedLine("F-4"), "there there"); }},
    };
    for (const auto& [step, edit] : steps) {
        const std::size_t before = recorder.snapshots.size();
        edit();
        settle();
        ASSERT_GT(recorder.snapshots.size(), before) << step;
        expectOneItemPerText(recorder.last(), step);
    }
    EXPECT_EQ(linesOf(recorder.last()).at(QStringLiteral("F-4"))->words().size(), 2u);
}

TEST_F(ProviderTest, AWorkerThreadFollowsEditsAndClosesCleanly)
{
    // settle() waits for the worker in each turn of the loop, so the snapshot checked after it has
    // the edit of i = 4, which is 3601 + 4 = 3605.
    start(ZNScrollingTextDataProvider::WorkerMode::Thread);
    for (int i = 0; i < 5; ++i) {
        filmedLine("F-1")->setStartTime(3601.0 + i);
        character("C-ALICE")->setColorHex(i % 2 ? QStringLiteral("#00FF00") : QStringLiteral("#00FFFF"));
        settle();
    }
    EXPECT_EQ(linesOf(recorder.last()).at(QStringLiteral("F-1"))->startTime, 3605.0);
    filmedLine("F-2")->setStartTime(3700.0);
    // This edit is passed on but not waited for, so close() can meet a worker that is still busy.
    // The drain after it runs what was already queued for the main thread while the provider
    // object still exists; only then is it destroyed.
    context.processPendingChanges();
    provider->close(); // joins the worker, whatever it was doing
    test::drainEvents();
    provider.reset();
}

} // namespace
} // namespace zn
