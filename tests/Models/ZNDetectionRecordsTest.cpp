/*
 * Checks the stored records of a detection pass and the queries over them: symbols, script rows,
 * audio blocks, matches and the progress record. Records are inserted into an in-memory context,
 * filled from plain row or description values, and compared either directly or after a save and
 * reopen. ZNDetectionState supplies the queries that order, filter, test for and delete a saved
 * pass. Objects read after a reopen belong to a second context, so they are compared by their
 * values, not by pointer.
 */
#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Models/ZNAutoDetectionScriptNode.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNDetectionState.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNUndoManager.h"
#include "ModelJson.h"
#include "ModelTestSupport.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace zn::test {
namespace {

// Every test gets a new fixture object from gtest, so records, undo history and the save counter
// do not carry over from one test to the next.
class ZNDetectionRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        m_context.setUndoManager(std::make_shared<ZNUndoManager>());
    }

    // Saves the context to a new store and opens it again.
    std::unique_ptr<ObjectContext> reopened()
    {
        // The counter rises before it is used, so the first store is p1.znproj and a second call
        // in the same test would write p2.znproj instead of the store that may still be open.
        const QString path = m_dir.filePath(QStringLiteral("p%1.znproj").arg(++m_saves));
        ZNError error;
        EXPECT_TRUE(m_context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function with a result. A failed open therefore still returns null, and callers
        // must assert the pointer before using it.
        EXPECT_TRUE(opened);
        return opened;
    }

    // Declared before the context, so it is destroyed after it: the directory and the stores in it
    // are removed once m_context is gone.
    QTemporaryDir m_dir;
    int m_saves = 0;
    ObjectContext m_context{ZNProjectModel::sharedModel()};
};

TEST_F(ZNDetectionRecordsTest, NewSymbolIsJustAddedWithAFreshUuidAndNoDragState)
{
    // Taken before the insert, so the creation time can be bounded from below. Both may fall in
    // the same millisecond, hence the greater-or-equal comparison further down.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    auto* symbol = m_context.insert<ZNDetectionSymbol>();
    auto* other = m_context.insert<ZNDetectionSymbol>();
    EXPECT_FALSE(symbol->symbolKey().has_value());
    EXPECT_EQ(symbol->justAdded(), true);
    ASSERT_TRUE(symbol->uuid().has_value());
    // 32 hexadecimal digits and 4 hyphens, without braces.
    EXPECT_EQ(symbol->uuid()->size(), 36);
    EXPECT_NE(symbol->uuid(), other->uuid());
    EXPECT_EQ(symbol->uniqueKey(), *symbol->uuid());
    ASSERT_TRUE(symbol->createdAt().has_value());
    EXPECT_GE(*symbol->createdAt(), before);

    EXPECT_FALSE(symbol->startSelected() || symbol->endSelected() || symbol->bodySelected());
    // For double, min() is the smallest positive normal number and not the most negative one. The
    // next check pins that down: an end position that has not been set is still above 0.0.
    EXPECT_EQ(symbol->endPosition(), std::numeric_limits<double>::min());
    EXPECT_GT(symbol->endPosition(), 0.0);
    EXPECT_EQ(symbol->minDurationLength(), std::numeric_limits<double>::max());

    symbol->setBodySelected(true);
    symbol->setEndSelected(true);
    symbol->setEndPosition(12.0);
    symbol->setMinDurationLength(0.5);
    // One call has to undo the flags and both numbers together, returning them to the values a new
    // symbol starts with.
    symbol->resetEditingStatus();
    EXPECT_FALSE(symbol->startSelected() || symbol->endSelected() || symbol->bodySelected());
    EXPECT_EQ(symbol->endPosition(), std::numeric_limits<double>::min());
    EXPECT_EQ(symbol->minDurationLength(), std::numeric_limits<double>::max());
}

TEST_F(ZNDetectionRecordsTest, EndMovesTheDurationAndKeepsTheStart)
{
    auto* symbol = m_context.insert<ZNDetectionSymbol>();
    EXPECT_EQ(symbol->endTime(), 0.0); // absent start and duration read 0
    symbol->setStartTime(10.0);
    symbol->setDurationTime(0.5);
    EXPECT_EQ(symbol->endTime(), 10.5);
    // The end is not a separate value: setting it rewrites the duration as end minus start, here
    // 12.25 - 10.0 = 2.25.
    symbol->setEndTime(12.25);
    EXPECT_EQ(symbol->startTime(), 10.0);
    EXPECT_EQ(symbol->durationTime(), 2.25);
    // The same by key, as views and reports reach it.
    EXPECT_EQ(symbol->value(QStringLiteral("end")).toDouble(), 12.25);
    // The key takes the same route as the setter, so the duration becomes 11.0 - 10.0 = 1.0.
    EXPECT_TRUE(symbol->setValue(QStringLiteral("end"), 11.0));
    EXPECT_EQ(symbol->duration(), 1.0);
    // Text that is no number is refused with false, and the duration must still be the 1.0 of the
    // previous step.
    EXPECT_FALSE(symbol->setValue(QStringLiteral("end"), QStringLiteral("soon")));
    EXPECT_EQ(symbol->duration(), 1.0);
}

TEST_F(ZNDetectionRecordsTest, FindsSymbolsByUuidIgnoringLetterCase)
{
    auto* a = m_context.insert<ZNDetectionSymbol>();
    auto* b = m_context.insert<ZNDetectionSymbol>();
    // Stored in capitals and looked up in small letters below, while a's own uuid is tried both as
    // stored and lowered.
    b->setUuid(QStringLiteral("0001E3A0-BBBB-1000-8000-0000000000BF"));
    struct Case {
        QString uuid;
        ZNDetectionSymbol* expected;
    };
    // The fourth uuid lacks its last digit, so a lookup that matched by prefix would wrongly find
    // b. A null string finds nothing, even though both symbols have a uuid.
    const Case cases[] = {
        {*a->uuid(), a},
        {a->uuid()->toLower(), a},
        {QStringLiteral("0001e3a0-bbbb-1000-8000-0000000000bf"), b},
        {QStringLiteral("0001e3a0-bbbb-1000-8000-0000000000b"), nullptr},
        {QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid.toStdString());
        EXPECT_EQ(ZNDetectionSymbol::detectionSymbolWithUUID(c.uuid, &m_context), c.expected);
    }
}

TEST_F(ZNDetectionRecordsTest, SymbolJsonHasEmptyTextsForAbsentKeyAndCharacter)
{
    auto* symbol = m_context.insert<ZNDetectionSymbol>();
    symbol->setUuid(QStringLiteral("0001E3A0-CCCC-1000-8000-000000000001"));
    // 250 ms past a whole second, so the expected 1700000000.25 shows that the dictionary holds
    // seconds with their fraction, not milliseconds.
    symbol->setCreatedAt(QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    symbol->setStartTime(3.5);
    symbol->setDurationTime(0.25);
    // Absent values must appear as empty texts under their keys. Leaving the keys out would fail
    // the comparison, because the whole object is compared.
    EXPECT_EQ(parsedJson(symbol->intermediateDataInDictionary()),
              parseGolden(R"({"uuid": "0001E3A0-CCCC-1000-8000-000000000001", "symbolKey": "",
                  "createdAt": 1700000000.25, "modifiedAfterSync": false, "start": 3.5, "duration": 0.25,
                  "character": ""})"));

    auto* character = m_context.insert<ZNCharacter>();
    character->setName(QStringLiteral("Anna"));
    symbol->setCharacter(character);
    symbol->setSymbolKey(QStringLiteral("labial"));
    symbol->setModifiedAfterSync(true);
    // The cloud dictionary names the character by its plain name, and uses the same key names as
    // the one above.
    const QJsonObject json = parsedJson(symbol->cloudCompatibleDictionaryRepresentation());
    EXPECT_EQ(json.value(QStringLiteral("character")).toString(), QStringLiteral("Anna"));
    EXPECT_EQ(json.value(QStringLiteral("symbolKey")).toString(), QStringLiteral("labial"));
    EXPECT_EQ(json.value(QStringLiteral("modifiedAfterSync")), QJsonValue(true));
}

TEST_F(ZNDetectionRecordsTest, FetchedSymbolStartsWithoutDragState)
{
    auto* symbol = m_context.insert<ZNDetectionSymbol>();
    symbol->setStartTime(1.0);
    const QString uuid = *symbol->uuid();
    auto context = reopened();
    ASSERT_TRUE(context);
    ZNDetectionSymbol* fetched = ZNDetectionSymbol::detectionSymbolWithUUID(uuid, context.get());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->justAdded(), true);
    // A fetched symbol starts at 0.0 in both fields, unlike an inserted one with its min() and
    // max(). Code that asks whether a drag is under way cannot rely on one pair of start values
    // for both kinds.
    EXPECT_EQ(fetched->endPosition(), 0.0);
    EXPECT_EQ(fetched->minDurationLength(), 0.0);
    EXPECT_FALSE(fetched->startSelected() || fetched->endSelected() || fetched->bodySelected());
}

TEST_F(ZNDetectionRecordsTest, ScriptNodeTakesTheRowsValuesAndAbsentTexts)
{
    auto* node = m_context.insert<ZNDetectionScriptNode>();
    ZNAutoDetectionScriptNode row;
    row.script = QStringLiteral("Where were you?");
    row.index = 7;
    row.characterName = QStringLiteral("Anna");
    // Empty but not null, which is the difference the update has to keep: an empty text is stored
    // as a value, a null one as absent.
    row.onScreenNote = QStringLiteral("");
    row.modified = true;
    row.proposedForAuotmaticMerge = false;
    node->updateWithAutoDetectionScriptNode(row);
    EXPECT_EQ(node->script(), QStringLiteral("Where were you?"));
    EXPECT_EQ(node->index(), 7);
    EXPECT_EQ(node->characterName(), QStringLiteral("Anna"));
    EXPECT_EQ(node->onScreenNote(), QStringLiteral("")); // an empty note is a note
    EXPECT_EQ(node->modified(), true);
    EXPECT_EQ(node->proposedForAuotmaticMerge(), false);

    // A row without a character or note clears what an earlier save left.
    ZNAutoDetectionScriptNode bare;
    // The script and note are left as a new row has them. The update must write those absent
    // values over the earlier ones instead of skipping them.
    bare.characterName = QString();
    bare.index = 2;
    bare.proposedForAuotmaticMerge = true;
    node->updateWithAutoDetectionScriptNode(bare);
    EXPECT_FALSE(node->script().has_value());
    EXPECT_FALSE(node->characterName().has_value());
    EXPECT_FALSE(node->onScreenNote().has_value());
    EXPECT_EQ(node->index(), 2);
    EXPECT_EQ(node->modified(), false);
    EXPECT_EQ(node->proposedForAuotmaticMerge(), true);
}

TEST_F(ZNDetectionRecordsTest, AudioBlockTakesTheDescriptionButNotItsUuidAndSurvivesTheStore)
{
    ZNWaveFormAudioBlockDescription d;
    d.start = 1.25;
    d.end = 2.5;
    d.peak = 0.75;
    d.confidence = 0.5;
    d.recognizedScore = 0.125;
    d.recognizedText = QStringLiteral("hello there");
    d.samplingRate = std::numeric_limits<quint32>::max(); // the whole unsigned range is kept
    d.bitDepth = 16;
    d.modified = true;
    d.proposedForAuotmaticMerge = true;
    // The description brings a uuid of its own. Without this check, the final one, that the block
    // has none, could pass just because there was nothing to copy.
    ASSERT_FALSE(d.uuid.isEmpty());

    auto* block = m_context.insert<ZNDetectionAudioBlock>();
    block->setIsOriginal(true);
    block->updateWithAutoDetectionAudioBlockDescription(d);
    auto* unpeaked = m_context.insert<ZNDetectionAudioBlock>();
    // Set beforehand so that the absent peak afterwards proves the update cleared it.
    unpeaked->setPeak(0.9);
    ZNWaveFormAudioBlockDescription noPeak;
    noPeak.start = 3.0;
    noPeak.end = 3.5;
    unpeaked->updateWithAutoDetectionAudioBlockDescription(noPeak);
    EXPECT_FALSE(unpeaked->peak().has_value());
    EXPECT_FALSE(unpeaked->recognizedText().has_value());

    auto context = reopened();
    ASSERT_TRUE(context);
    // Two blocks were saved, but only one carries the flag, so the list of originals holds exactly
    // one.
    const auto originals = ZNDetectionState::audioBlocks(*context, true);
    ASSERT_EQ(originals.size(), 1u);
    const ZNDetectionAudioBlock* b = originals.front();
    EXPECT_EQ(b->start(), 1.25);
    EXPECT_EQ(b->end(), 2.5);
    EXPECT_EQ(b->peak(), 0.75);
    EXPECT_EQ(b->confidence(), 0.5);
    EXPECT_EQ(b->recognizedScore(), 0.125);
    EXPECT_EQ(b->recognizedText(), QStringLiteral("hello there"));
    // 4294967295 is 2^32 - 1 and does not fit a signed 32-bit number, so the attribute has to be
    // read as a 64-bit one.
    EXPECT_EQ(b->samplingRate(), qint64(4294967295));
    EXPECT_EQ(b->bitDepth(), 16);
    EXPECT_EQ(b->modified(), true);
    EXPECT_EQ(b->proposedForAuotmaticMerge(), true);
    EXPECT_EQ(b->isOriginal(), true); // the update leaves the list flag alone
    EXPECT_FALSE(b->uuid().has_value());
}

// The assistant writes its rows, both block lists and the matches, and reads them back in its
// own order, whatever order they were written in.
TEST_F(ZNDetectionRecordsTest, SavedPassReadsBackInTheAssistantsOrderWithItsLinks)
{
    auto* media = m_context.insert<ZNMediaFile>();
    auto* progress = m_context.insert<ZNDetectionProgress>();
    progress->setStartedAt(QDateTime::currentDateTimeUtc());
    progress->setProgressMediaFile(media);
    progress->setAudioData(QByteArray(32000, '\x01'));
    progress->setAudioBlockMergeThreshold(0.2);
    progress->setAudioThreshold(0.05);
    progress->setWaveFormZoomLevel(40.0);

    std::vector<ZNDetectionScriptNode*> rows;
    // Written out of order on purpose. After the loop rows[1] has index 0 and rows[2] has index 1,
    // which is what the match is checked against later.
    for (qint64 index : {2, 0, 1}) {
        auto* row = m_context.insert<ZNDetectionScriptNode>();
        ZNAutoDetectionScriptNode r;
        r.index = index;
        r.script = QStringLiteral("line %1").arg(index);
        row->updateWithAutoDetectionScriptNode(r);
        rows.push_back(row);
    }
    std::vector<ZNDetectionAudioBlock*> working;
    // The working list collects the blocks flagged false in the order written, so working[0]
    // starts at 1.0 and working[1] at 3.0. The originals are written as 4.0, 2.0, 0.5 and must
    // come back sorted.
    for (auto [start, original] : {std::pair{4.0, true}, {1.0, false}, {2.0, true}, {0.5, true}, {3.0, false}}) {
        auto* block = m_context.insert<ZNDetectionAudioBlock>();
        ZNWaveFormAudioBlockDescription d;
        d.start = start;
        d.end = start + 0.4;
        block->updateWithAutoDetectionAudioBlockDescription(d);
        // The update does not set the list flag, so whoever creates a block has to choose its list
        // separately.
        block->setIsOriginal(original);
        if (!original)
            working.push_back(block);
    }
    // Starting at 0.0, this block would head the working list if an absent flag were read as
    // false.
    auto* unflagged = m_context.insert<ZNDetectionAudioBlock>();
    unflagged->setStart(0.0);
    auto* match = m_context.insert<ZNDetectionConnection>();
    match->setStatus(20);
    match->setScriptNode(rows[1]);
    match->setAudioBlock(working[0]);
    match->addMergeNodes(rows[2]);
    match->addMergeBlocks(working[1]);

    auto context = reopened();
    ASSERT_TRUE(context);
    QStringList scripts;
    for (const ZNDetectionScriptNode* row : ZNDetectionState::scriptNodes(*context))
        scripts << row->script().value_or(QString());
    EXPECT_EQ(scripts, (QStringList{"line 0", "line 1", "line 2"}));
    auto starts = [&](bool original) {
        std::vector<double> out;
        // A block that lost its start shows up as -1 in the comparison instead of throwing on an
        // empty optional.
        for (const ZNDetectionAudioBlock* b : ZNDetectionState::audioBlocks(*context, original))
            out.push_back(b->start().value_or(-1));
        return out;
    };
    EXPECT_EQ(starts(true), (std::vector<double>{0.5, 2.0, 4.0}));
    EXPECT_EQ(starts(false), (std::vector<double>{1.0, 3.0})); // the block without a flag is in neither

    const auto connections = context->fetch<ZNDetectionConnection>();
    ASSERT_EQ(connections.size(), 1u);
    const ZNDetectionConnection* c = connections.front();
    EXPECT_EQ(c->status(), 20);
    ASSERT_TRUE(c->scriptNode() && c->audioBlock());
    // The links are recognised by index and start time, since the reopened context has its own
    // objects for the same records.
    EXPECT_EQ(c->scriptNode()->index(), 0);
    EXPECT_EQ(c->audioBlock()->start(), 1.0);
    ASSERT_EQ(c->mergeNodes().size(), 1u);
    EXPECT_EQ(c->mergeNodes().front()->index(), 1);
    ASSERT_EQ(c->mergeBlocks().size(), 1u);
    EXPECT_EQ(c->mergeBlocks().front()->start(), 3.0);

    const ZNDetectionProgress* restored = ZNDetectionState::progress(*context);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->progressMediaFile());
    EXPECT_EQ(restored->audioData()->size(), 32000);
    EXPECT_EQ(restored->audioBlockMergeThreshold(), 0.2);
    EXPECT_EQ(restored->audioThreshold(), 0.05);
    EXPECT_EQ(restored->waveFormZoomLevel(), 40.0);
    EXPECT_TRUE(ZNDetectionState::hasDetectionProgress(*context));
}

TEST_F(ZNDetectionRecordsTest, SavedProgressNeedsBothMediaAndAudio)
{
    struct Case {
        const char* name;
        bool progress;
        bool media;
        std::optional<QByteArray> audio;
        bool expected;
    };
    const Case cases[] = {
        {"nothing saved", false, false, std::nullopt, false},
        {"progress without media or audio", true, false, std::nullopt, false},
        {"media without audio", true, true, std::nullopt, false},
        {"audio without media", true, false, QByteArray(64, '\0'), false},
        {"media and empty audio", true, true, QByteArray(), false},
        {"media and audio", true, true, QByteArray(64, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A context for each case, so that a progress record inserted by one case cannot answer
        // for the next.
        ObjectContext context(ZNProjectModel::sharedModel());
        if (c.progress) {
            auto* p = context.insert<ZNDetectionProgress>();
            if (c.media)
                p->setProgressMediaFile(context.insert<ZNMediaFile>());
            // An absent and an empty byte array both count as no audio. The last case has 64 zero
            // bytes and does count: the length matters, not the content.
            p->setAudioData(c.audio);
        }
        EXPECT_EQ(ZNDetectionState::hasDetectionProgress(context), c.expected);
    }
}

TEST_F(ZNDetectionRecordsTest, ResetDeletesTheWholeStateButNotTheMediaFile)
{
    auto* media = m_context.insert<ZNMediaFile>();
    auto* progress = m_context.insert<ZNDetectionProgress>();
    progress->setProgressMediaFile(media);
    progress->setAudioData(QByteArray(16, 'a'));
    auto* row = m_context.insert<ZNDetectionScriptNode>();
    auto* block = m_context.insert<ZNDetectionAudioBlock>();
    block->setIsOriginal(false);
    auto* match = m_context.insert<ZNDetectionConnection>();
    match->setScriptNode(row);
    match->setAudioBlock(block);
    // This row hangs on the match only as a merge node, so the count of zero rows below covers
    // merged rows as well as the main one.
    match->addMergeNodes(m_context.insert<ZNDetectionScriptNode>());
    auto* symbol = m_context.insert<ZNDetectionSymbol>();

    ZNError error;
    ASSERT_TRUE(ZNDetectionState::resetProgressInContext(m_context, &error)) << error.message.toStdString();
    EXPECT_EQ(m_context.count<ZNDetectionProgress>(), 0u);
    EXPECT_EQ(m_context.count<ZNDetectionScriptNode>(), 0u);
    EXPECT_EQ(m_context.count<ZNDetectionAudioBlock>(), 0u);
    EXPECT_EQ(m_context.count<ZNDetectionConnection>(), 0u);
    EXPECT_FALSE(media->isDeleted());
    // The media file outlives the progress record, so its side of the relationship must be emptied
    // too, or it would still list a deleted object.
    EXPECT_EQ(media->count(ZNMediaFile::DetectionProgress), 0u);
    EXPECT_FALSE(symbol->isDeleted()); // phonic markers are not detection state
    EXPECT_FALSE(ZNDetectionState::hasDetectionProgress(m_context));
}

} // namespace
} // namespace zn::test
