/*
 * Exercises stored waveforms: finding speech blocks by time, the kept list of block descriptions,
 * writes that stay outside undo, the place on the project's timeline, the language link, the JSON
 * form and the late reading of samples. A test builds a fixture with one media file and one
 * waveform; blocks are inserted into its context and linked to the waveform, which lists them by
 * start time. Tests about undo first finish their setup, then call forgetUndo, and at the end ask
 * madeUndoStep, so that only the calls in between count.
 */
#include "Common/SpeechBlocks/ZNWaveFormSimpleAnalyzer.h"
#include "MediaTestSupport.h"
#include "Models/ZNWaveFormAudioBlock.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace zn::test {
namespace {

// Adds one media file and its waveform to the shared media fixture, with helpers that make stored
// blocks and plain descriptions of blocks.
struct WaveFixture : MediaFixture {
    WaveFixture()
    {
        // The two fields of this struct hide the base functions of the same names, so the calls
        // must name the base.
        media = MediaFixture::media();
        wave = MediaFixture::wave(media, 0, true);
        wave->setDuration(10.0);
    }
    // Makes a stored block. The link to the waveform is set last, when the block already has the
    // times it is listed by. Without a peak the field stays empty, which is not the same as 0.
    ZNWaveFormAudioBlock* block(double start, double end, std::optional<double> peak = std::nullopt)
    {
        auto* b = context->insert<ZNWaveFormAudioBlock>();
        b->setStart(start);
        b->setEnd(end);
        b->setPeak(peak);
        b->setWaveFormData(wave);
        return b;
    }
    // Fills a plain value and stores nothing; it takes part in the model only once it is handed to
    // storeAudioBlocks.
    ZNWaveFormAudioBlockDescription description(double start, double end, double peak)
    {
        ZNWaveFormAudioBlockDescription d;
        d.start = start;
        d.end = end;
        d.peak = peak;
        return d;
    }
    // Returns the spans in the waveform's own order, so comparing them also checks the sorting.
    // Start and end are read without a check, so the blocks must have both.
    std::vector<std::pair<double, double>> storedSpans() const
    {
        std::vector<std::pair<double, double>> spans;
        for (const ZNWaveFormAudioBlock* b : wave->waveFormAudioBlocks())
            spans.emplace_back(*b->start(), *b->end());
        return spans;
    }

    ZNMediaFile* media = nullptr;
    ZNWaveFormData* wave = nullptr;
};

// ---------------------------------------------------------------- the next speech block

struct NextBlockCase {
    double time;
    std::optional<double> start; // of the block found; nothing when none
    // The start of the block found, counted from the start of the waveform and not from the time
    // asked for: 0.5 gives 1.0. With no block left it is the time asked for.
    double startOffset;
    // The length of the whole block, even from within it: 1.5 gives 1.0 and not the remaining 0.5.
    // With no block left it is 0.1.
    double duration;
};

TEST(ZNWaveFormData, FindsTheBlockAroundOrAfterATime)
{
    WaveFixture f;
    f.block(3.0, 4.0); // made out of order: the list is by start
    f.block(1.0, 2.0);
    const NextBlockCase cases[] = {
        {0.5, 1.0, 1.0, 1.0},          {1.5, 1.0, 1.0, 1.0},
        {1.0, 1.0, 1.0, 1.0}, // at a block's start the block itself, not the one after it
        {2.0, 3.0, 3.0, 1.0}, // a block's end is not inside it
        {2.5, 3.0, 3.0, 1.0},          {4.0, std::nullopt, 4.0, 0.1},
        {4.5, std::nullopt, 4.5, 0.1},
    };
    for (const NextBlockCase& c : cases) {
        SCOPED_TRACE(c.time);
        // The three calls look the block up separately and must agree on the same one, including
        // the case where none is left.
        const auto found = f.wave->nextBlockForTime(c.time);
        EXPECT_EQ(found ? std::optional(found->start) : std::nullopt, c.start);
        EXPECT_DOUBLE_EQ(f.wave->nextBlockStartOffsetForTime(c.time), c.startOffset);
        EXPECT_DOUBLE_EQ(f.wave->nextBlockDurationForTime(c.time), c.duration);
    }
}

TEST(ZNWaveFormData, DescribesItsBlocksOnceUntilTheyChange)
{
    WaveFixture f;
    ZNWaveFormAudioBlock* late = f.block(5.0, 6.0, 40);
    ZNWaveFormAudioBlock* early = f.block(1.0, 2.0);
    // A reference to the list the waveform keeps, not a copy; it must not be used once the list
    // has been dropped further down.
    const auto& list = f.wave->audioBlockDescriptions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].audioBlock, early);
    EXPECT_EQ(list[0].peak, std::nullopt);
    EXPECT_EQ(list[1].audioBlock, late);
    EXPECT_EQ(list[1].peak, 40.0);
    // Made one after the other, the identifiers sort in that order.
    EXPECT_LT(list[0].uuid, list[1].uuid);
    // The identifier is copied on purpose. Reading it through the reference would compare an entry
    // with itself, even if the list had been made again.
    const QString kept = list[0].uuid;
    EXPECT_EQ(f.wave->audioBlockDescriptions()[0].uuid, kept) << "kept, not made again";

    // A block's own times are read again only after the list is dropped.
    early->setStart(1.5);
    EXPECT_EQ(f.wave->audioBlockDescriptions()[0].start, 1.0);
    // Drops the descriptions only; the blocks stay, and the next reading builds the list from
    // their present times.
    f.wave->clearAudioBlockDescriptions();
    EXPECT_EQ(f.wave->audioBlockDescriptions()[0].start, 1.5);

    // Blocks added or deleted drop the list by themselves.
    f.block(8.0, 9.0);
    EXPECT_EQ(f.wave->audioBlockDescriptions().size(), 3u);
    // Unlike the call above, this one deletes the blocks themselves, as the empty fetch from the
    // context shows.
    f.wave->clearWaveFormAudioBlocks();
    EXPECT_TRUE(f.wave->audioBlockDescriptions().empty());
    EXPECT_TRUE(f.context->fetch<ZNWaveFormAudioBlock>().empty());
}

// ---------------------------------------------------------------- outside undo

TEST(ZNWaveFormData, StoresDetectedBlocksWithoutAnUndoStep)
{
    WaveFixture f;
    f.block(0.0, 1.0);
    f.forgetUndo();
    // Asking for the list here makes the waveform keep one with a single entry. The count of two
    // after storing then proves that the old list was dropped.
    const auto& before = f.wave->audioBlockDescriptions();
    ASSERT_EQ(before.size(), 1u);
    std::vector<Notification> seen;
    // No sender is given, so a post from any object is recorded; that is why the sender is
    // compared separately below.
    ScopedObserver observer(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNWaveFormAudioBlockDidChangeNotification),
                                                        nullptr, [&](const Notification& n) { seen.push_back(n); }));

    // Replaces the blocks the waveform had with the ones described, and does not add to them.
    f.wave->storeAudioBlocks({f.description(2.0, 3.5, 12), f.description(5.0, 6.0, 30)});

    EXPECT_EQ(f.storedSpans(), (std::vector<std::pair<double, double>>{{2.0, 3.5}, {5.0, 6.0}}));
    EXPECT_EQ(f.context->fetch<ZNWaveFormAudioBlock>().size(), 2u) << "the old block is gone";
    EXPECT_EQ(f.wave->waveFormAudioBlocks().front()->peak(), 12.0);
    EXPECT_EQ(f.wave->audioBlockDescriptions().size(), 2u);
    // Two blocks are stored but one notification is expected: it stands for the whole change, not
    // for a block.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sender, static_cast<const void*>(f.wave));
    EXPECT_FALSE(f.madeUndoStep());
    // Registration is switched back on after the store; if it stayed off, later edits by the user
    // could not be undone.
    EXPECT_TRUE(f.undo->isUndoRegistrationEnabled());
}

TEST(ZNWaveFormData, AnalysisWritesItsBlocksToTheWaveform)
{
    WaveFixture f;
    // 2 s of silence, 1 s loud, 2 s of silence at 8000 samples per second.
    QByteArray samples(5 * 8000, '\0');
    // One byte is one sample, so bytes 16000 to 23999 are loud, which is 2.0 s to 3.0 s at 8000
    // samples per second.
    samples.replace(2 * 8000, 8000, QByteArray(8000, char(100)));
    f.wave->setWaveFormData(samples);
    f.forgetUndo();
    auto analyzer = ZNWaveFormSimpleAnalyzer::analyzerWithWaveForm(f.wave);
    // The result is checked for an error only. The blocks are read from the waveform afterwards,
    // since the analysis itself must have stored them there, outside undo.
    const auto result = analyzer->analyze();
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_EQ(f.storedSpans(), (std::vector<std::pair<double, double>>{{2.0, 3.0}}));
    EXPECT_FALSE(f.madeUndoStep());
}

TEST(ZNWaveFormData, EditingABlockOrOptionAddsNoUndoStep)
{
    WaveFixture f;
    ZNWaveFormAudioBlock* block = f.block(1.0, 2.0);
    // Fetched before the undo state is forgotten, because the first call makes the option and this
    // test is about editing one that exists.
    ZNWaveFormDetectOption* option = f.wave->waveFormDetectOption();
    f.forgetUndo();
    int announced = 0;
    // Leaving undo out must not silence the observers. The comparison adds 1 in the phase after
    // the change and 0 in the one before it.
    f.context->addObserver(block, QStringLiteral("start"),
                           [&](ManagedObject&, const QString&, ChangePhase p) { announced += p == ChangePhase::Did; });
    block->setStart(1.25);
    block->setRecognizedText(QStringLiteral("hello"));
    option->setPeak(9.0);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(f.madeUndoStep());
    EXPECT_TRUE(f.undo->isUndoRegistrationEnabled());

    // An edit of the user's in the same turn still is one.
    f.wave->setName(QStringLiteral("Track"));
    // No events are run since the block edits, so this also shows that leaving those out does not
    // spill over to the waveform's own fields.
    EXPECT_TRUE(f.madeUndoStep());
}

TEST(ZNWaveFormData, UndoingTheDeletionOfItsMediaBringsBlocksBackLinked)
{
    WaveFixture f;
    f.block(1.0, 2.0);
    ZNWaveFormDetectOption* option = f.wave->waveFormDetectOption();
    f.forgetUndo();
    ZNError error;
    // Only the media file is deleted by hand; the waveform goes with it, and both must come back
    // through one undo.
    ASSERT_TRUE(f.context->deleteObject(f.media, &error));
    ASSERT_TRUE(f.wave->isDeleted());
    // Ends the step that holds the deletion before undo is called.
    drainEvents();
    f.undo->undo();
    ASSERT_FALSE(f.wave->isDeleted());
    EXPECT_EQ(f.storedSpans(), (std::vector<std::pair<double, double>>{{1.0, 2.0}}));
    // Compared with the pointers taken before the deletion: undo must revive the same objects, and
    // a newly made option would not pass.
    EXPECT_EQ(f.wave->detectOption(), option);
    EXPECT_EQ(f.wave->mediaFile(), f.media);
}

TEST(ZNWaveFormData, MakesItsDetectionOptionOnceOnFirstUse)
{
    WaveFixture f;
    f.forgetUndo();
    // The first call makes the option with its default values and links it to the waveform; the
    // second must return the same one, so the context holds one in total.
    ZNWaveFormDetectOption* option = f.wave->waveFormDetectOption();
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->peak(), 5.0);
    EXPECT_EQ(option->tolerance(), 3.0);
    EXPECT_EQ(option->waveFormData(), f.wave);
    EXPECT_EQ(f.wave->waveFormDetectOption(), option);
    EXPECT_EQ(f.context->fetch<ZNWaveFormDetectOption>().size(), 1u);
    EXPECT_FALSE(f.madeUndoStep()) << "reading the options is no edit";
}

// ---------------------------------------------------------------- on the timeline

TEST(ZNWaveFormData, LiesAtTheProjectsStartOffset)
{
    WaveFixture f;
    f.wave->setDuration(90.0);
    int announced = 0;
    f.context->addObserver(f.project, QStringLiteral("masterStartOffsetTimecode"),
                           [&](ManagedObject&, const QString&, ChangePhase p) { announced += p == ChangePhase::Did; });
    // The waveform passes its start on to the project that its media file belongs to, and
    // observers of the project's timecode must hear of it. The end then follows as 3600 + 90 =
    // 3690.
    f.wave->setStartTime(3600.0);
    EXPECT_EQ(f.project->masterStartOffsetTime(), 3600.0);
    EXPECT_GE(announced, 1);
    EXPECT_DOUBLE_EQ(f.wave->endTime(), 3690.0);
    // Moving the end keeps the start and changes the length: 3700 - 3600 = 100.
    f.wave->setEnd(3700.0);
    EXPECT_DOUBLE_EQ(f.wave->durationTime(), 100.0);
    EXPECT_EQ(f.wave->uniqueKey(), *f.wave->uuid());

    // A waveform without media belongs to no project: it starts at 0 and moves nothing.
    ZNWaveFormData* loose = f.context->insert<ZNWaveFormData>();
    EXPECT_EQ(loose->startTime(), 0.0);
    loose->setStartTime(5.0);
    EXPECT_EQ(f.project->masterStartOffsetTime(), 3600.0);
}

TEST(ZNWaveFormData, IsValidWhileItsMediaFileExists)
{
    WaveFixture f;
    f.makeFile(QStringLiteral("film.mov"));
    f.media->setOriginalPath(f.path(QStringLiteral("film.mov")));
    EXPECT_TRUE(f.wave->isValid());
    // The file is removed between two calls to show that the disk is asked again and the first
    // answer is not kept. A waveform with no media file is not valid either.
    QFile::remove(f.path(QStringLiteral("film.mov")));
    EXPECT_FALSE(f.wave->isValid());
    EXPECT_FALSE(f.context->insert<ZNWaveFormData>()->isValid());
}

// ---------------------------------------------------------------- language link

TEST(ZNWaveFormData, LinksALanguageByItsPlaceInTheNameOrder)
{
    WaveFixture f;
    ZNLanguage* german = f.language(QStringLiteral("de"), QStringLiteral("German"));
    ZNLanguage* english = f.language(QStringLiteral("en"), QStringLiteral("English"));
    ZNLanguage* french = f.language(QStringLiteral("fr"), QStringLiteral("French"));
    // The languages were inserted in another order and come out sorted by name, behind a first
    // entry for no language. Index 1 is therefore the first language, and 3, the count of
    // languages, is still a valid index.
    EXPECT_EQ(f.wave->possibleLanguageNames(), (QStringList{"None", "English", "French", "German"}));

    // The order of the rows matters: 4 comes straight after German was linked, so the empty result
    // shows that an index out of range removes the link and does not leave it alone.
    const std::pair<qint64, ZNLanguage*> cases[] = {
        {2, french},   {0, nullptr}, {1, english}, {3, german}, // the count of languages: the last one
        {4, nullptr}, // one past the list
        {-1, nullptr},
    };
    for (const auto& [index, linked] : cases) {
        SCOPED_TRACE(index);
        f.wave->setSelectedLanguageIndex(index);
        EXPECT_EQ(f.wave->language(), linked);
        // With no language linked the index reads back as 0, whatever number was set.
        EXPECT_EQ(f.wave->selectedLanguageIndex(), linked ? index : 0);
    }

    // A new language shows only after the list is reloaded, which the views are told of.
    f.wave->setLanguage(german);
    f.language(QStringLiteral("ar"), QStringLiteral("Arabic"));
    EXPECT_EQ(f.wave->possibleLanguages().size(), 3u);
    QStringList announced;
    // Collects the keys in the order in which they are announced, for the whole waveform.
    f.context->addObserver(f.wave, QString(), [&](ManagedObject&, const QString& key, ChangePhase p) {
        if (p == ChangePhase::Did)
            announced << key;
    });
    // Arabic sorts first and pushes German from place 3 to 4. The link itself is unchanged, yet
    // the selected index has to be announced too, or a view would go on showing the old place.
    f.wave->reloadPossibleLanauges();
    EXPECT_EQ(announced, (QStringList{"possibleLanguages", "possibleLanguageNames", "selectedLanguageIndex"}));
    EXPECT_EQ(f.wave->possibleLanguages().size(), 4u);
    EXPECT_EQ(f.wave->selectedLanguageIndex(), 4);
    EXPECT_EQ(f.wave->value(QStringLiteral("selectedLanguageIndex")).toLongLong(), 4);

    // A language deleted before the list was reloaded cannot be linked.
    ZNError error;
    ASSERT_TRUE(f.context->deleteObject(english, &error));
    // Place 2 in the list still kept is the deleted English. Unlike an index out of range,
    // choosing it leaves the present link to German as it was.
    f.wave->setSelectedLanguageIndex(2);
    EXPECT_EQ(f.wave->language(), german);
}

TEST(ZNWaveFormData, NamesItsTrackForTheSettings)
{
    WaveFixture f;
    // A missing code and an empty one read the same, and a code without a known name is shown as
    // it is.
    const std::pair<std::optional<QString>, const char*> names[] = {
        {std::nullopt, "Not Specified"},  {QStringLiteral(""), "Not Specified"},
        {QStringLiteral("fr"), "French"}, {QStringLiteral("pt_BR"), "Portuguese (Brazil)"},
        {QStringLiteral("qqq"), "qqq"}, // no language the locale knows
    };
    for (const auto& [code, name] : names) {
        SCOPED_TRACE(name);
        f.wave->setLanguageCode(code);
        EXPECT_EQ(f.wave->languageDisplayName().toStdString(), name);
    }
    f.wave->setSubTypeDesc(QStringLiteral("aac"));
    f.wave->setNumberOfChannels(2);
    f.wave->setChannelLayoutName(QStringLiteral("Stereo"));
    f.wave->setSamplingRate(48000.0);
    // The rate is written with one decimal, and the trailing blank is part of the expected text.
    EXPECT_EQ(f.wave->info(), QStringLiteral("aac 2ch:Stereo (48000.0Hz) "));
}

// ---------------------------------------------------------------- project data and storage

TEST(ZNWaveFormData, WritesItsJsonDictionary)
{
    WaveFixture f;
    f.wave->setName(QStringLiteral("Main"));
    f.wave->setDuration(61.25);
    f.wave->setNumberOfChannels(2);
    f.wave->setChannelLayoutName(QStringLiteral("Stereo"));
    f.wave->setSamplingRate(44100.0);
    f.wave->setSubTypeDesc(QStringLiteral("lpcm"));
    f.wave->setLanguageCode(QStringLiteral("en"));
    f.wave->setExtendedLanguageTag(QStringLiteral("en-US"));
    // Samples and a block are added to show that neither gets into the dictionary.
    f.wave->setWaveFormData(QByteArray(8, '\x01'));
    f.block(1.0, 2.0);
    const char* unlinked = R"({"channelLayoutName": "Stereo", "duration": 61.25, "extendedLanguageTag": "en-US",
        "isDefault": true, "languageCode": "en", "name": "Main", "channels": 2, "samplingRate": 44100,
        "subTypeDesc": "lpcm", "modifiedAfterSync": false})";
    EXPECT_EQ(throughJson(f.wave->intermediateDataInDictionary()), parseGolden(unlinked));

    f.wave->setLanguage(f.language(QStringLiteral("pt_BR"), QStringLiteral("Portuguese")));
    QJsonObject linked = parseGolden(unlinked);
    // The key for the linked language appears only when there is a link; without one it is left
    // out and not written empty. The track's own code stays "en" beside it.
    linked.insert(QStringLiteral("linkedLanguageCode"), QStringLiteral("pt_BR"));
    EXPECT_EQ(throughJson(f.wave->intermediateDataInDictionary()), linked);
}

TEST(ZNWaveFormData, ReadsItsSamplesFromTheFileOnlyWhenAskedAfterReopening)
{
    WaveFixture f;
    QByteArray samples(16000, '\0');
    // Spreads the samples over -127 to 127, which fits a signed byte: sample 0 is -127 and sample
    // 1 is 37 - 127 = -90. The pattern cannot be mistaken for the zeros written into the file
    // later.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char(qint8((i * 37) % 255 - 127));
    f.wave->setWaveFormData(samples);
    f.wave->storeAudioBlocks({f.description(0.5, 1.0, 3)});
    const QString store = f.path(QStringLiteral("lazy.znproj"));
    ZNError error;
    ASSERT_TRUE(f.context->saveAs(store, StoreFormat::SQLite, &error)) << error.message.toStdString();

    ZNError openedError;
    auto opened = ObjectContext::open(store, ZNProjectModel::sharedModel(), &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    const auto medias = opened->fetch<ZNMediaFile>();
    ASSERT_EQ(medias.size(), 1u);
    ZNWaveFormData* wave = medias.front()->defaultWaveFormData();
    ASSERT_NE(wave, nullptr);
    // The repairs on reading, the dictionaries and the blocks did not need the samples: other
    // samples written into the file after it was opened are the ones read when they are asked for.
    EXPECT_EQ(wave->audioBlockDescriptions().size(), 1u);
    // Called for what it reads along the way; the result is not needed.
    medias.front()->intermediateDataInDictionary();
    sqlite3* db = nullptr;
    // A second connection changes the file behind the opened context's back. The new value has
    // 8000 bytes in place of 16000, so length and content both tell which samples were read.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(
        sqlite3_exec(db, R"(UPDATE "ZNWaveFormData" SET "waveFormData" = zeroblob(8000))", nullptr, nullptr, &message),
        SQLITE_OK)
        << (message ? message : "");
    // SQLite allocates the error text, so it must be given back with this call; a null pointer is
    // allowed. The text was already copied into the failure message.
    sqlite3_free(message);
    sqlite3_close(db);
    // Had the samples been loaded on opening or by the calls above, the old 16000 bytes would come
    // back here.
    EXPECT_EQ(wave->waveFormData(), QByteArray(8000, '\0'));
    EXPECT_EQ(wave->byteSize(), 8000);
}

} // namespace
} // namespace zn::test
