/*
 * Builds old-format project files in memory, runs the migrator over them and checks the languages,
 * characters, scenes and lines it creates. The tests that migrate start from sample(), some of
 * them change a few fields, and then writeZN1 turns the struct into bytes for the fixture's
 * migrate(). That call has to come before context, project or migrator is read, and it replaces
 * all three, so the cases of a loop do not see each other's objects. A failed migration is judged
 * by lastError(), whose message tells which step gave up. Recognition is tested apart, on raw
 * bytes and without a project.
 */
#include "Document/ZN1Migrator.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/ZN1TestWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Fills in the fields whatever the version, even those an older version has no room for. The
// version test relies on this: at version 3 the note and frame rate are set here and must be
// missing from the result.
ZN1File sample(int version)
{
    ZN1File f;
    f.version = version;
    f.moviePath = QStringLiteral("movie.mov");
    f.defaultLanguage = 41;
    f.otherLanguages = {49};
    // Scenes and lines refer to characters by their index in this list, so ANNA is 0 and BEN is 1.
    // ANNA is the inactive one, which shows whether the flag was read.
    f.characters = {{QStringLiteral("ANNA"), {1, 0, 0, 1}, false}, {QStringLiteral("BEN"), {0, 0, 1, 1}, true}};
    ZN1Scene scene;
    scene.start = 10.0;
    scene.text = QStringLiteral("INT. KITCHEN");
    scene.note = QStringLiteral("rain outside");
    // BEN is listed first on purpose, so that the scene's order differs from the order of the
    // character list. The altitudes run parallel to this list: BEN has 1.5 and ANNA 2.5.
    scene.characters = {1, 0};
    scene.altitudes = {1.5, 2.5};
    ZN1Line line;
    // Counted from the start of the scene, so the migrated line starts at 10.0 + 2.0 = 12.0.
    line.offset = 2.0;
    line.character = 0;
    line.duration = 2.0;
    line.note = QStringLiteral("softly");
    // Each word is its first character, its length and its position as a fraction of the line. {6,
    // 5, 0.5} is "world", starting halfway; the last word runs to the end of the line, so it lasts
    // 0.5.
    line.languageSlots[0] = ZN1Spoken{QStringLiteral("Hello world"), {{0, 5, 0.0}, {6, 5, 0.5}}};
    line.languageSlots[1] = ZN1Spoken{QStringLiteral("Bonjour"), {{0, 7, 0.0}}};
    scene.lines = {line};
    f.scenes = {scene};
    f.frameRate = 29.97;
    f.dropFrame = true;
    return f;
}

class ZN1MigratorTest : public ::testing::Test {
protected:
    // Migrates the file into a fresh project; the migrator stays for its results.
    bool migrate(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("old.znproj"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the buffered bytes, so the migrator, which opens the file by its path,
        // finds all of them.
        file.close();
        context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
        project = context->insert<ZNProject>();
        migrator = std::make_unique<ZN1Migrator>(context.get());
        migrator->setPlayableCheck(playable);
        const bool ok = migrator->startMigrationProcessWithURL(path);
        // Runs after a failed migration too, before the test looks at the context.
        context->processPendingChanges();
        return ok;
    }
    std::vector<ZNScene*> scenes() const
    {
        return context->fetch<ZNScene>({}, {SortDescriptor{QStringLiteral("start"), true}});
    }
    QTemporaryDir dir;
    std::unique_ptr<ObjectContext> context;
    ZNProject* project = nullptr;
    std::unique_ptr<ZN1Migrator> migrator;
    // Has to be set before migrate(), which hands it to the new migrator. Left empty, it stands
    // for having no media layer to ask.
    ZN1Migrator::PlayableCheck playable;
};

// The old movie is offered only when its file is there and the media layer can play it; without
// a media layer to ask, never.
TEST_F(ZN1MigratorTest, TheOldMovieIsOfferedWhenItsFileIsThereAndPlays)
{
    struct Case {
        const char* what;
        bool fileThere;
        std::optional<bool> plays; // none: no media layer to ask
        bool offered;
    };
    const Case cases[] = {
        {"no file", false, true, false},
        {"a file nobody checked", true, std::nullopt, false},
        {"a file that does not play", true, false, false},
        {"a file that plays", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is shared by all cases of the loop, so a movie left by the case before has to
        // go first.
        QFile::remove(dir.filePath(QStringLiteral("movie.mov")));
        if (c.fileThere) {
            QFile movie(dir.filePath(QStringLiteral("movie.mov")));
            ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
            movie.write("not checked here");
        }
        QStringList asked;
        // Without this reset the second case would keep the callback of the first, which holds a
        // reference to an asked list that is already gone.
        playable = nullptr;
        if (c.plays)
            playable = [&asked, plays = *c.plays](const QString& path) {
                asked << path;
                return plays;
            };
        ASSERT_TRUE(migrate(writeZN1(sample(8))));
        EXPECT_EQ(migrator->quicktimeVideoAvaliable(), c.offered);
        // The check is asked exactly once, with the full path inside the project's folder,
        // although the project stores just "movie.mov".
        if (c.fileThere && c.plays) {
            EXPECT_EQ(asked, QStringList{dir.filePath(QStringLiteral("movie.mov"))});
        }
    }
}

TEST(ZN1Recognition, OnlyAHeaderWithTwoStringsEndingBeforeTheEndIsAFirstGenerationProject)
{
    // The explicit length keeps the zero byte that ends the 16-byte SQLite header. The 64 bytes
    // after it make the data longer than the bare header.
    QByteArray sqliteMixed("SqLiTe FoRmAt 3\0", 16);
    sqliteMixed += QByteArray(64, '\0');
    QByteArray versionZero = writeZN1(sample(3));
    // The version is a big-endian int32 at the start of the file, so byte 3 is its lowest byte and
    // changing it alone turns version 3 into 0 or, below, 9.
    versionZero[3] = 0;
    QByteArray versionNine = versionZero;
    versionNine[3] = 9;
    ZN1Writer stringsToEnd;
    stringsToEnd.int32(3);
    stringsToEnd.int32(0);
    stringsToEnd.string(QStringLiteral("/p/a.zn"));
    stringsToEnd.string(QStringLiteral("m.mov"));
    // The same header and strings with one more integer behind them; this is what separates an
    // accepted file from the refused one above.
    ZN1Writer littleEndian = stringsToEnd;
    littleEndian.int32(0);
    ZN1Writer bom;
    bom.int32(5);
    bom.int32(0);
    bom.string(QStringLiteral("/p/a.zn"), true);
    bom.string(QStringLiteral("m.mov"), true);
    bom.int32(0);
    // The cases surround the rule from both sides. "8 bytes" stops right after the two integers,
    // before any string. In the last case the version is a valid 3, but the first string claims
    // 0x00FFFFFF = 16,777,215 units with four bytes left.
    const std::pair<const char*, std::pair<QByteArray, bool>> cases[] = {
        {"a version-3 file", {writeZN1(sample(3)), true}},
        {"SQLite in any case", {sqliteMixed, false}},
        {"8 bytes", {QByteArray::fromHex("0000000300000000"), false}},
        {"version 0", {versionZero, false}},
        {"version 9", {versionNine, false}},
        {"strings ending at the end", {stringsToEnd.bytes, false}},
        {"one byte after them", {littleEndian.bytes, true}},
        {"little-endian strings", {bom.bytes, true}},
        {"a count past the end", {QByteArray::fromHex("000000030000000000FFFFFF00000000"), false}},
    };
    QTemporaryDir dir;
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        // The check on bytes and the check on a file have to agree, so each case goes through
        // both.
        EXPECT_EQ(ZN1Migrator::isZarnel1ProjectWithData(c.first), c.second);
        const QString path = dir.filePath(QStringLiteral("f.znproj"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.first);
        file.close();
        EXPECT_EQ(ZN1Migrator::isZarnel1ProjectWithContentsOfURL(path), c.second);
    }
    // Project files store languages as indexes into this table, so its order and size are part of
    // the format: 0 to 182 are valid, and 41 is the default language of sample().
    EXPECT_EQ(ZN1Migrator::ZN1LanguageList().size(), 183u);
    EXPECT_EQ(ZN1Migrator::ZN1LanguageList()[41], "en");
    const auto& list = ZN1Migrator::ZN1LanguageList();
    // Searching, instead of reading entry 14, also proves that no earlier entry holds the same
    // code.
    EXPECT_EQ(std::find(list.begin(), list.end(), QStringLiteral("bn")) - list.begin(), 14);
}

TEST_F(ZN1MigratorTest, EveryVersionMigratesItsFields)
{
    // Fields arrive with the versions: the active flag with 4, fractional altitudes with 5, scene
    // notes with 6, frame rate and drop frame with 7. Below those versions the checks expect a
    // default or no value.
    for (int version : {3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(migrate(writeZN1(sample(version)))) << migrator->lastError().message.toStdString();
        EXPECT_EQ(migrator->version(), version);
        EXPECT_EQ(migrator->projectName(), "Old Project");
        EXPECT_EQ(migrator->quicktimeVideoFilePath(), dir.filePath("movie.mov"));
        // The path is known, but no movie was put into the folder and no playable check was set.
        EXPECT_FALSE(migrator->quicktimeVideoAvaliable());

        ASSERT_EQ(migrator->languages().size(), 2u);
        EXPECT_EQ(migrator->languages()[0]->code(), "en");
        EXPECT_EQ(migrator->languages()[0]->isDefault(), true);
        EXPECT_EQ(migrator->languages()[1]->code(), "fr");

        ZNCharacter* anna = ZNCharacter::characterWithName(QStringLiteral("ANNA"), context.get());
        ASSERT_NE(anna, nullptr);
        EXPECT_EQ(anna->active(), version < 4) << "before version 4 every character is active";
        EXPECT_EQ(anna->color().red(), 255);

        const auto all = scenes();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->scriptText(), "INT. KITCHEN");
        EXPECT_EQ(all[0]->note().has_value(), version >= 6);
        if (version >= 6) {
            EXPECT_EQ(ZNNoteArchive::unarchive(*all[0]->note())->string(), "rain outside");
        }
        auto options = all[0]->characterOption();
        // The options are sorted here by their order value before they are compared by position.
        // BEN comes first because the scene lists index 1 before index 0.
        std::sort(options.begin(), options.end(), [](auto* a, auto* b) { return a->order() < b->order(); });
        ASSERT_EQ(options.size(), 2u);
        EXPECT_EQ(options[0]->character()->name(), "BEN");
        EXPECT_EQ(options[0]->altitude(), version >= 5 ? 1.5 : 1.0) << "integer altitudes before version 5";

        const auto lines = context->fetch<ZNFilmedLine>();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_DOUBLE_EQ(lines[0]->startTime(), 12.0);
        EXPECT_EQ(lines[0]->character(), anna);
        ASSERT_EQ(lines[0]->spokenLines().size(), 2u);
        const ZNSpokenLine* english = lines[0]->spokenLineInLanguage(migrator->languages()[0]);
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(english->scriptText(), "Hello world");
        const auto words = english->sortedWordList();
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[1]->normalStart(), 0.5);
        EXPECT_EQ(words[1]->normalDuration(), 0.5);

        // Before version 7 the project ends up with 25 frames per second and no drop frame,
        // although sample() asks for 29.97.
        EXPECT_NEAR(project->masterFrameRate(), version >= 7 ? 29.97 : 25.0, 1e-4);
        EXPECT_EQ(project->masterDropFrames(), version >= 7);
    }
}

TEST_F(ZN1MigratorTest, LanguagesAndCharactersFollowTheirRules)
{
    ZN1File f = sample(5);
    f.otherLanguages = {};
    // This second ANNA has index 2. Its name is already taken, so it is migrated as "ANNA 2".
    f.characters.push_back({QStringLiteral("ANNA"), {0, 1, 0, 1}, true});
    // Index 0 appears at places 0 and 2. The first one counts, so ANNA keeps order 0 and the scene
    // has two options, not three.
    f.scenes[0].characters = {0, 2, 0};
    ASSERT_TRUE(migrate(writeZN1(f))) << migrator->lastError().message.toStdString();
    ASSERT_EQ(migrator->languages().size(), 1u);
    EXPECT_EQ(migrator->languages()[0]->code(), "en");
    EXPECT_NE(ZNCharacter::characterWithName(QStringLiteral("ANNA 2"), context.get()), nullptr);
    const auto options = scenes()[0]->characterOption();
    ASSERT_EQ(options.size(), 2u) << "a character listed twice gets one entry";
    for (const auto* option : options) {
        if (option->character()->name() == "ANNA") {
            EXPECT_EQ(option->order(), 0.0);
        }
    }

    f = sample(5);
    // A count of -1 means no languages at all: not even the default language is created, and the
    // migration still succeeds. The line's spoken texts are removed to match.
    f.otherLanguageCount = -1;
    f.scenes[0].lines[0].languageSlots.clear();
    ASSERT_TRUE(migrate(writeZN1(f))) << migrator->lastError().message.toStdString();
    EXPECT_TRUE(migrator->languages().empty());
    EXPECT_TRUE(context->fetch<ZNLanguage>().empty());
}

TEST_F(ZN1MigratorTest, RestartingWordRunsAreRebasedIntoTheLine)
{
    // A position lower than the one before it starts a new run. Here the runs are {0.0, 0.5} and
    // {0.2}, and each gets half of the line: 0.5 / 2 = 0.25 and (1 + 0.2) / 2 = 0.6.
    const auto rebased = ZN1Migrator::rebasedPositions({0.0, 0.5, 0.2});
    ASSERT_EQ(rebased.size(), 3u);
    EXPECT_DOUBLE_EQ(rebased[0], 0.0);
    EXPECT_DOUBLE_EQ(rebased[1], 0.25);
    EXPECT_DOUBLE_EQ(rebased[2], 0.6);

    ZN1File f = sample(8);
    f.scenes[0].lines[0].languageSlots[0] =
        ZN1Spoken{QStringLiteral("one two six"), {{0, 3, 0.0}, {4, 3, 0.5}, {8, 3, 0.2}}};
    ASSERT_TRUE(migrate(writeZN1(f)));
    const ZNSpokenLine* line = context->fetch<ZNFilmedLine>()[0]->spokenLineInLanguage(migrator->languages()[0]);
    const auto words = line->sortedWordList();
    ASSERT_EQ(words.size(), 3u);
    // Each word lasts until the next rebased start, and the last until 1: 0.25 - 0, 0.6 - 0.25 and
    // 1 - 0.6.
    const double durations[] = {0.25, 0.35, 0.4};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(*words[i]->normalDuration(), durations[i], 1e-9);
}

TEST_F(ZN1MigratorTest, BrokenFilesFailWithTheirStep)
{
    struct Case {
        const char* what;
        std::function<void(ZN1File&)> damage;
        QString message;
    };
    // Each case breaks a single value, mostly right at its limit: with two characters index 2 is
    // the first invalid one, and with 183 languages index 183 is.
    const Case cases[] = {
        {"character index = count", [](ZN1File& f) { f.scenes[0].lines[0].character = 2; },
         "Failed to load ZN1 scenes."},
        {"negative character index", [](ZN1File& f) { f.scenes[0].lines[0].character = -1; },
         "Failed to load ZN1 scenes."},
        {"negative scene character", [](ZN1File& f) { f.scenes[0].characters = {-2}; }, "Failed to load ZN1 scenes."},
        {"language index outside the table", [](ZN1File& f) { f.defaultLanguage = 183; },
         "Failed to load ZN1 languages."},
        {"word outside its text",
         [](ZN1File& f) {
             // The text has 11 characters, and this word would end at 6 + 9 = 15.
             f.scenes[0].lines[0].languageSlots[0].words[1] = {6, 9, 0.5};
         },
         "Failed to load ZN1 scenes."},
        {"negative word length",
         [](ZN1File& f) {
             // Start plus length gives 5, which lies inside the text, so a check of the word's end
             // alone would let this through.
             f.scenes[0].lines[0].languageSlots[0].words[1] = {6, -1, 0.5};
         },
         "Failed to load ZN1 scenes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZN1File f = sample(6);
        c.damage(f);
        EXPECT_FALSE(migrate(writeZN1(f)));
        EXPECT_EQ(migrator->lastError().code, kZN1MigrationErrorCode);
        EXPECT_EQ(migrator->lastError().message, c.message);
    }
}

TEST_F(ZN1MigratorTest, ASlotBeyondTheLanguagesIsReadAndDropped)
{
    ZN1File f = sample(8);
    f.otherLanguages = {};
    // Slot 1 has no language now; slot 2's record follows it.
    f.scenes[0].lines[0].languageSlots[2] = ZN1Spoken{QStringLiteral("Hallo"), {{0, 5, 0.0}}};
    ASSERT_TRUE(migrate(writeZN1(f))) << migrator->lastError().message.toStdString();
    const auto lines = context->fetch<ZNFilmedLine>();
    ASSERT_EQ(lines.size(), 1u);
    // The English text is kept. The records of slots 1 and 2 still have to be read to their end,
    // or the frame rate behind them would be looked for at the wrong place.
    EXPECT_EQ(lines[0]->spokenLines().size(), 1u);
    EXPECT_NEAR(project->masterFrameRate(), 29.97, 1e-4) << "the trailer is still found";
}

TEST_F(ZN1MigratorTest, ACutAnywhereInTheRecordsFailsCleanly)
{
    ZN1File f = sample(8);
    qsizetype recordsEnd = 0;
    const QByteArray whole = writeZN1(f, &recordsEnd);
    // Starts one byte past the two leading integers and tries every length up to the end of the
    // records. A file that lacks just what follows the records is not covered.
    for (qsizetype cut = 9; cut < recordsEnd; ++cut) {
        SCOPED_TRACE(cut);
        // A wrong success is noted and the loop goes on, so one run reports every bad cut; there
        // is no error to check in that case.
        if (migrate(whole.left(cut))) {
            ADD_FAILURE() << "a file cut inside its records migrated";
            continue;
        }
        EXPECT_EQ(migrator->lastError().code, kZN1MigrationErrorCode);
    }
    // The uncut file has to migrate, which shows that the failures above came from the cuts.
    EXPECT_TRUE(migrate(whole));
}

} // namespace
} // namespace zn::test
