/*
 * Makes STL files with the builder, imports them and checks the resulting scenes, lines and texts,
 * the metadata read from the general block, and the errors for files that must be refused. Most
 * imports follow one path: the bytes are written to disk, the metadata is read from the same
 * bytes, and the task gets both along with a default language. The last test has ttconv convert
 * the same file, so that the builder and the importer are not checked against each other alone.
 */
#include "STLBuilder.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleTestSupport.h"

namespace zn::test {
namespace {

using TC = std::array<std::uint8_t, 4>;

class STLImport : public SubtitleTest {
protected:
    Result importSTL(const STLBuilder& builder, const QString& name = QStringLiteral("Film.stl"),
                     const QString& language = QStringLiteral("fr"))
    {
        const QString path = writeNamed(name, builder.bytes());
        auto task = std::make_shared<ZNSTLImportTask>(&document);
        task->setFileURL(path);
        task->setMetadata(ZNSubtitleMetadata::metadataFromSTLData(readFile(path)));
        task->setDefaultLanguageCode(language);
        // STL blocks as built here name no speaker, so this name is what the dumped lines show in
        // front.
        task->setDefaultCharacterName(QStringLiteral("Reader"));
        return run(task);
    }
};

TEST(STLMetadata, TheGeneralBlockGivesRateLanguageAndTitle)
{
    struct Case {
        const char* name;
        // Filled by position, in the order the builder declares its fields: code page, disk
        // format, character table, language, title. Reordering those fields would quietly change
        // these cases.
        STLBuilder file;
        // Empty where the bytes must be refused as metadata altogether.
        std::optional<QString> description;
    };
    const Case cases[] = {
        {"French at 25", {}, QStringLiteral("Subtitle Metadata, Spoken Language Code=fr fps=25.000(NDF), Title=")},
        {"30 with a title",
         {"437", "STL30.01", "00", "09", "My Film"},
         QStringLiteral("Subtitle Metadata, Spoken Language Code=en fps=30.000(NDF), Title=My Film")},
        // An unknown language keeps the rest.
        {"language 00",
         {"850", "STL25.01", "00", "00"},
         QStringLiteral("Subtitle Metadata, Spoken Language Code= fps=25.000(NDF), Title=")},
        {"not STL", {"850", "XYZ25.01"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ZNSubtitleMetadata> m = ZNSubtitleMetadata::metadataFromSTLData(c.file.bytes());
        // Fatal, so that the description below is not taken from an empty expectation.
        ASSERT_EQ(m.has_value(), c.description.has_value());
        if (m) {
            EXPECT_EQ(m->description(), *c.description);
        }
    }
    // One byte short of the 1024 that a general block takes.
    EXPECT_FALSE(ZNSubtitleMetadata::metadataFromSTLData(QByteArray(1023, ' ')).has_value());
    EXPECT_EQ(ZNSubtitleMetadata::STLLanguageTable().size(), 80);
}

TEST_F(STLImport, BlocksBecomeLinesAndGroupsScenes)
{
    STLBuilder file;
    // At 25 fps the out time of 2 s and 12 frames is 2.480 s, which gives the duration of 1.480 in
    // the dump. The byte 0x8A breaks the row, and the imported text has a space there.
    file.blocks = {
        {0, 0xFF, 0, TC{0, 0, 1, 0}, TC{0, 0, 2, 12}, "Hello\x8Athere"},
        // A subtitle over two blocks, timed from the first.
        {0, 0x00, 0, TC{0, 0, 3, 0}, TC{0, 0, 4, 0}, "First"},
        {0, 0xFF, 0, TC{0, 0, 9, 0}, TC{0, 0, 9, 5},
         "\x0D"
         "second"},
        {1, 0xFF, 0, TC{0, 0, 5, 0}, TC{0, 0, 6, 0}, "A comment", 1},
        // A cumulative set: from the first block's in to the last's out, intermediate text kept.
        {200, 0xFF, 1, TC{0, 1, 0, 0}, TC{0, 1, 1, 0}, "One"},
        {200, 0xFF, 2, TC{0, 1, 1, 0}, TC{0, 1, 2, 0}, "two"},
        {200, 0xFF, 3, TC{0, 1, 2, 0}, TC{0, 1, 3, 0}, "three"},
        // A last block with nothing open is a subtitle of its own.
        {200, 0xFF, 3, TC{0, 1, 4, 0}, TC{0, 1, 5, 0}, "Alone"},
    };
    ASSERT_TRUE(importSTL(file).ok);
    // Scene numbers are the group plus one, so groups 0 and 200 give 1 and 201. Group 1 holds
    // nothing but a comment block and makes no scene.
    EXPECT_EQ(sceneNames(), (QStringList{"Film Scene 1", "Film Scene 201"}));
    // Each row is character, start, duration and text. "First second" lasts from 3 to 4 s, so the
    // 9 s of its second block are not used. The cumulative set runs from 60 to 63 s.
    EXPECT_EQ(dump(), (QStringList{"Reader|1.000|1.480|Hello there", "Reader|3.000|1.000|First second",
                                   "Reader|60.000|3.000|One two three", "Reader|64.000|1.000|Alone"}));
    EXPECT_EQ(languageCodes(), QStringList{"fr*"});
}

// Letters of the upper half: ISO 6937 with its diacritic before the letter, and the Cyrillic,
// Greek, Hebrew and Arabic tables; teletext colour and italic codes still go.
TEST_F(STLImport, TextIsDecodedByTheCharacterCodeTable)
{
    struct Case {
        QByteArray table;
        QByteArray text;
        QString expected;
    };
    // The literals are split because a hex escape takes in every hex digit after it: "\xC2"
    // directly followed by e would be read as one number. In the first case 0xC2 puts the acute on
    // the e and 0xC8 the two dots on the u.
    const Case cases[] = {
        {"00",
         "\x80"
         "Caf\xC2"
         "e \x07"
         "d\xC8"
         "u",
         QStringLiteral("Café dü")},
        {"01", "\xBF\xE0\xD8\xD2\xD5\xE2", QStringLiteral("Привет")},
        {"03", "\xE3\xE5\xE9\xDC", QStringLiteral("γειά")},
        {"04", "\xF9\xEC\xE5\xED", QStringLiteral("שלום")},
        {"02", "\xE5\xD1\xCD\xC8\xC7", QStringLiteral("مرحبا")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // A new document for each table, so that exactly one line is there to look at.
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        STLBuilder file;
        file.characterTable = c.table;
        file.language = "00";
        file.blocks = {{0, 0xFF, 0, TC{0, 0, 1, 0}, TC{0, 0, 2, 0}, c.text}};
        const QString path = writeNamed(QStringLiteral("t.stl"), file.bytes());
        auto task = std::make_shared<ZNSTLImportTask>(&fresh);
        task->setFileURL(path);
        task->setMetadata(ZNSubtitleMetadata::metadataFromSTLData(file.bytes()));
        task->setDefaultLanguageCode(QStringLiteral("ru"));
        ASSERT_TRUE(run(task).ok);
        ASSERT_EQ(linesOf(fresh).size(), 1u);
        EXPECT_EQ(linesOf(fresh)[0].texts.value(0), c.expected);
    }
}

TEST_F(STLImport, BrokenFilesAndTimesBeyondTheRateChangeNothing)
{
    STLBuilder truncated;
    truncated.blocks = {{0, 0xFF, 0, TC{0, 0, 1, 0}, TC{0, 0, 2, 0}, "x"}};
    // The general block announces two blocks where one follows, so the length of the file no
    // longer fits.
    truncated.declaredBlocks = 2;
    STLBuilder pastTheRate;
    // The first block is good and the second is not, which shows that the times are refused before
    // any scene is made. Frames run from 0 to 24 at 25 fps, and the message counts blocks from
    // one.
    pastTheRate.blocks = {{0, 0xFF, 0, TC{0, 0, 1, 0}, TC{0, 0, 2, 0}, "ok"},
                          {0, 0xFF, 0, TC{0, 0, 3, 27}, TC{0, 0, 4, 0}, "too far"}};
    STLBuilder notSTL;
    notSTL.diskFormat = "ABC25.01";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"short", "STL", QStringLiteral("Not a valid STL file")},
        {"truncated", truncated.bytes(), QStringLiteral("STL file length incorrect. Corrupted File?")},
        {"not STL", notSTL.bytes(), QStringLiteral("Not a valid STL file")},
        {"frame 27 in a 25 fps file", pastTheRate.bytes(),
         QStringLiteral("The time code 00:00:03:27 of block 2 is not valid at the file's frame rate of 25 fps.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = std::make_shared<ZNSTLImportTask>(&document);
        task->setFileURL(writeNamed(QStringLiteral("bad.stl"), c.bytes));
        task->setDefaultLanguageCode(QStringLiteral("fr"));
        const Result r = run(task);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNSTLImportErrorCode);
        EXPECT_EQ(r.error.message.toStdString(), c.message.toStdString());
        // The cases share one document, so a scene left by an earlier case would show here too.
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
    }
}

// ttconv reads the same builder file; its times and texts match ours.
TEST_F(STLImport, TtconvReadsTheBuilderFileAsWeDo)
{
    STLBuilder file;
    // Frames become milliseconds at 40 each: 12 frames are the 480 and 5 frames the 200 looked for
    // in ttconv's SubRip.
    file.blocks = {{0, 0xFF, 0, TC{0, 0, 1, 0}, TC{0, 0, 2, 12},
                    "Caf\xC2"
                    "e"},
                   {0, 0xFF, 0, TC{0, 0, 3, 5}, TC{0, 0, 4, 0}, "Bye"}};
    const QString path = writeNamed(QStringLiteral("Cross.stl"), file.bytes());
    const QString srt = dir.filePath(QStringLiteral("cross.srt"));
    tool(QStringLiteral("/usr/bin/ttconv"),
         {"convert", "-i", path, "-o", srt, "--config", R"({"general":{"progress_bar":false}})"});
    const QString theirs = QString::fromUtf8(readFile(srt));
    EXPECT_TRUE(theirs.contains(QStringLiteral("00:00:01,000 --> 00:00:02,480"))) << theirs.toStdString();
    EXPECT_TRUE(theirs.contains(QStringLiteral("00:00:03,200 --> 00:00:04,000"))) << theirs.toStdString();
    EXPECT_TRUE(theirs.contains(QStringLiteral("Café"))) << theirs.toStdString();
    ASSERT_TRUE(importSTL(file, QStringLiteral("Cross.stl")).ok);
    EXPECT_EQ(dump(), (QStringList{"Reader|1.000|1.480|Café", "Reader|3.200|0.800|Bye"}));
}

} // namespace
} // namespace zn::test
