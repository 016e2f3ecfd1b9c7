/*
 * Checks a media file's paths, rates, timecodes, waveforms, repairs and export. The path tests go
 * from pure string arithmetic to real files in a temporary folder, where a stored relative path is
 * resolved against the saved document and the absolute path serves as the fallback. Rate and
 * timecode tests follow a setter through to derived values, notifications and logs. The repair
 * tests save a faulty store with one context and open it with a second one, because the repairs
 * take place on reading. Tables hold most of the cases, and a trace names the row that failed.
 */
#include "Support/LogCapture.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "MediaTestSupport.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Support/CaseNames.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// ---------------------------------------------------------------- path arithmetic

struct RelativeCase {
    const char* relative;
    const char* folder;
    std::optional<const char*> resolved; // nothing: climbs above the root
};

TEST(ZNMediaFilePaths, ResolvesRelativePathsAgainstAFolder)
{
    // Each ".." takes one component off the folder and "." takes none. So "../../x.wav" in "/a/b/"
    // drops b and then a and gives "/x.wav", while in "/a" the second ".." has nothing left to
    // drop and there is no result.
    const RelativeCase cases[] = {
        {"../Movies/film.mov", "/Users/a/Projects", "/Users/a/Movies/film.mov"},
        {"./film.mov", "/Users/a/Projects", "/Users/a/Projects/film.mov"},
        {"film.mov", "/Users/a/Projects", "/Users/a/Projects/film.mov"},
        {"../Movies/./take 1/film.mov", "/Users/a/Projects", "/Users/a/Movies/take 1/film.mov"},
        {"../../x.wav", "/a/b/", "/x.wav"}, // a trailing slash on the folder changes nothing
        {"../../x.wav", "/a", std::nullopt}, // ".." at the root
        {"../x.wav", "/", std::nullopt},
        {".hidden/x.wav", "/a", "/a/.hidden/x.wav"}, // a leading dot that is not "." or ".."
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(std::string(c.relative) + " in " + c.folder);
        const auto resolved =
            ZNMediaFile::resolvedRelativePath(QString::fromUtf8(c.relative), QString::fromUtf8(c.folder));
        if (!c.resolved) {
            // The message is evaluated only when the check fails, which is when resolved holds a
            // value, so the dereference never meets an empty optional.
            EXPECT_FALSE(resolved.has_value()) << resolved->toStdString();
            continue;
        }
        // Must be an ASSERT, because the next check dereferences the result.
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->toStdString(), *c.resolved);
    }
}

TEST(ZNMediaFilePaths, TildeMeansTheHomeFolder)
{
    const QString home = QDir::homePath();
    // A path that starts with a tilde is already absolute once expanded, so the folder plays no
    // part.
    EXPECT_EQ(ZNMediaFile::resolvedRelativePath(QStringLiteral("~/Movies/f.mov"), QStringLiteral("/elsewhere")),
              home + QStringLiteral("/Movies/f.mov"));
    // Here the folder has the tilde. It is expanded first, and then ".." takes off Projects and
    // leaves the home folder.
    EXPECT_EQ(ZNMediaFile::resolvedRelativePath(QStringLiteral("../f.mov"), QStringLiteral("~/Projects")),
              home + QStringLiteral("/f.mov"));
    EXPECT_EQ(ZNMediaFile::abbreviatingWithTildeInPath(home + QStringLiteral("/Movies/f.mov")),
              QStringLiteral("~/Movies/f.mov"));
    // Only the home folder itself, not a folder whose name merely begins like it.
    EXPECT_EQ(ZNMediaFile::abbreviatingWithTildeInPath(home + QStringLiteral("2/f.mov")),
              home + QStringLiteral("2/f.mov"));
}

struct MakeRelativeCase {
    const char* path;
    const char* folder;
    const char* relative;
};

TEST(ZNMediaFilePaths, WritesAPathRelativeToAFolderThatResolvesBack)
{
    // One ".." is written for each folder component below the common part. "/other/film.mov"
    // shares nothing with "/Users/a/Projects", hence three of them. The folder itself becomes "."
    // and not an empty string.
    const MakeRelativeCase cases[] = {
        {"/Users/a/Movies/film.mov", "/Users/a/Projects", "../Movies/film.mov"},
        {"/Users/a/Projects/film.mov", "/Users/a/Projects", "film.mov"},
        {"/Users/a/Projects/media/film.mov", "/Users/a/Projects", "media/film.mov"},
        {"/other/film.mov", "/Users/a/Projects", "../../../other/film.mov"},
        {"/Users/ab/film.mov", "/Users/a", "../ab/film.mov"}, // whole components, not text prefixes
        {"/Users/a/Projects", "/Users/a/Projects", "."},
    };
    for (const MakeRelativeCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + c.folder);
        const QString relative =
            ZNMediaFile::pathRelativeToFolder(QString::fromUtf8(c.path), QString::fromUtf8(c.folder));
        EXPECT_EQ(relative.toStdString(), c.relative);
        // The two functions must be inverses for these paths, or a project would store a relative
        // path that later leads elsewhere.
        EXPECT_EQ(ZNMediaFile::resolvedRelativePath(relative, QString::fromUtf8(c.folder)), QString::fromUtf8(c.path));
    }
}

// ---------------------------------------------------------------- resolving the file

// Where files are, where the media file says they are and where the document is saved; paths
// are inside the test's temporary folder.
struct ResolveCase {
    const char* what;
    // Files that exist on disk for this row. An empty list means that the media is nowhere.
    std::vector<const char*> files;
    // Joined to the temporary folder before use, so the media file holds it as an absolute path.
    const char* originalPath;
    const char* relativePath; // "": none stored
    const char* documentFile; // "": never saved
    // The document then gives the same URL for its autosave as for its file.
    bool showsAutosave;
    const char* expected; // "": nothing found
    // An empty string means that no relative path is stored afterwards, whether it was cleared or
    // never made.
    const char* relativeAfterReset; // the relative path after resolving with resets allowed
};

// GoogleTest uses this to print the parameter, so a failure shows the row's description and not
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ResolveCase& c)
{
    return out << c.what;
}

class ResolveMediaFile : public ::testing::TestWithParam<ResolveCase> { };

TEST_P(ResolveMediaFile, FindsTheFileAndKeepsOrRepairsTheRelativePath)
{
    // Two things are checked for each row: which file is found, and what becomes of the stored
    // relative path. The second depends on canReset, the first does not.
    const ResolveCase& c = GetParam();
    MediaFixture f;
    for (const char* file : c.files)
        f.makeFile(QString::fromUtf8(file));
    const auto inTemp = [&](const char* p) { return f.path(QString::fromUtf8(p)); };
    MediaTestDocument document;
    // For a document that was never saved the URL stays as the test document made it, so there is
    // no folder to resolve against.
    if (*c.documentFile)
        document.file = QUrl::fromLocalFile(inTemp(c.documentFile));
    if (c.showsAutosave)
        document.autosave = document.file;
    // Turns the table's empty string into an absent value, so that "none stored" is not tested as
    // a stored empty path.
    const std::optional<QString> storedRelative =
        *c.relativePath ? std::optional<QString>(QString::fromUtf8(c.relativePath)) : std::nullopt;
    const std::optional<QUrl> expected =
        *c.expected ? std::optional<QUrl>(QUrl::fromLocalFile(inTemp(c.expected))) : std::nullopt;

    // Each turn makes its own media file, so what the first lookup did cannot affect the one with
    // resets allowed.
    for (const bool canReset : {false, true}) {
        SCOPED_TRACE(canReset ? "resets allowed" : "no resets");
        ZNMediaFile* media = f.media(inTemp(c.originalPath));
        media->setRelativePath(storedRelative);
        // The setup above may have left undo steps. They are dropped here so that the check at the
        // end sees only what the lookups did.
        f.forgetUndo();

        // This call also makes the media file remember the document, which the reads without
        // arguments below rely on.
        EXPECT_EQ(media->mediaAssetURLWithDocument(&document, canReset), expected);
        // The everyday reads use the remembered document and never change the paths.
        EXPECT_EQ(media->currentMediaFileURL(), expected);
        EXPECT_EQ(media->fileExists(), expected.has_value());
        if (canReset) {
            const std::optional<QString> after =
                *c.relativeAfterReset ? std::optional<QString>(QString::fromUtf8(c.relativeAfterReset)) : std::nullopt;
            EXPECT_EQ(media->relativePath(), after);
        } else {
            // Without permission to reset, even a stale path has to stay as it was stored.
            EXPECT_EQ(media->relativePath(), storedRelative);
        }
        // The absolute path is left alone in both turns, also when the file was found through the
        // relative one.
        EXPECT_EQ(media->originalPath(), inTemp(c.originalPath));
        EXPECT_FALSE(f.madeUndoStep()) << "bookkeeping of paths is not an edit";
    }
}

// In the row moved together, "../Movies/film.mov" against B/Projects gives B/Movies/film.mov,
// which exists, so the old absolute path under A does not matter. With the project in
// B/Deep/Projects the same text gives B/Deep/Movies/film.mov, where nothing is, so the absolute
// path wins and the relative one is cleared. A relative path is made only where none was stored
// and the file was found. Unsaved and autosaved documents give no folder to judge by, so their
// rows keep the stored path although resets are allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveMediaFile,
    ::testing::Values(
        ResolveCase{"absolute path only; the relative path is made from it",
                    {"A/Movies/film.mov"},
                    "A/Movies/film.mov",
                    "",
                    "A/Projects/p.znproj",
                    false,
                    "A/Movies/film.mov",
                    "../Movies/film.mov"},
        ResolveCase{"project and media moved together: the relative path finds the file",
                    {"B/Movies/film.mov"},
                    "A/Movies/film.mov",
                    "../Movies/film.mov",
                    "B/Projects/p.znproj",
                    false,
                    "B/Movies/film.mov",
                    "../Movies/film.mov"},
        ResolveCase{"project moved, media left in place: the absolute path finds it, the stale relative path goes",
                    {"A/Movies/film.mov"},
                    "A/Movies/film.mov",
                    "../Movies/film.mov",
                    "B/Deep/Projects/p.znproj",
                    false,
                    "A/Movies/film.mov",
                    ""},
        ResolveCase{"both paths point where the file was: missing",
                    {"C/film.mov"},
                    "A/Movies/film.mov",
                    "../Movies/film.mov",
                    "B/Projects/p.znproj",
                    false,
                    "",
                    ""},
        ResolveCase{"missing without relative path: nothing is made up",
                    {},
                    "A/Movies/film.mov",
                    "",
                    "A/Projects/p.znproj",
                    false,
                    "",
                    ""},
        ResolveCase{"a relative path beside the project",
                    {"B/film.mov"},
                    "A/film.mov",
                    "./film.mov",
                    "B/p.znproj",
                    false,
                    "B/film.mov",
                    "./film.mov"},
        ResolveCase{"an unsaved document tries the absolute path only",
                    {"A/Movies/film.mov", "B/Movies/film.mov"},
                    "A/Movies/film.mov",
                    "../Movies/film.mov",
                    "",
                    false,
                    "A/Movies/film.mov",
                    "../Movies/film.mov"},
        ResolveCase{"so does a document shown from its autosave",
                    {"B/Movies/film.mov"},
                    "A/Movies/film.mov",
                    "../Movies/film.mov",
                    "B/Projects/p.znproj",
                    true,
                    "",
                    "../Movies/film.mov"},
        ResolveCase{"a folder where the media was is not the media",
                    {"B/Movies/film.mov/inside"},
                    "A/film.mov",
                    "../Movies/film.mov",
                    "B/Projects/p.znproj",
                    false,
                    "",
                    ""}),
    test::PrintedCaseName());

TEST(ZNMediaFile, WithoutDocumentOnlyTheAbsolutePathCounts)
{
    MediaFixture f;
    f.makeFile(QStringLiteral("film.mov"));
    ZNMediaFile* media = f.media(f.path(QStringLiteral("film.mov")));
    // Leads nowhere on purpose. If it were tried or judged without a document, the lookup or the
    // stored value would change.
    media->setRelativePath(QStringLiteral("../nowhere.mov"));
    EXPECT_EQ(media->currentMediaFileURL(), QUrl::fromLocalFile(f.path(QStringLiteral("film.mov"))));
    // Resets are allowed here, yet without a document there is no folder to measure from, so the
    // relative path has to survive.
    EXPECT_EQ(media->mediaAssetURLWithDocument(nullptr, true), QUrl::fromLocalFile(f.path(QStringLiteral("film.mov"))));
    EXPECT_EQ(media->relativePath(), QStringLiteral("../nowhere.mov"));
}

TEST(ZNMediaFile, ForgetsADocumentThatClosed)
{
    MediaFixture f;
    f.makeFile(QStringLiteral("B/Movies/film.mov"));
    // No file is made under A, so a hit can only come from the relative path and the document in
    // B/Projects.
    ZNMediaFile* media = f.media(f.path(QStringLiteral("A/Movies/film.mov")));
    media->setRelativePath(QStringLiteral("../Movies/film.mov"));
    {
        // The document lives on the stack in this block, so the media file must let go of it when
        // the block ends or the reads below would use a dead object.
        MediaTestDocument document;
        document.file = QUrl::fromLocalFile(f.path(QStringLiteral("B/Projects/p.znproj")));
        // The lookup hands over the document, and fileExists() then succeeds without being given
        // one.
        ASSERT_TRUE(media->mediaAssetURLWithDocument(&document, false).has_value());
        EXPECT_TRUE(media->fileExists());
    }
    // Only the absolute path is left to try, and it points nowhere.
    EXPECT_FALSE(media->currentMediaFileURL().has_value());
    EXPECT_FALSE(media->fileExists());
}

TEST(ZNMediaFile, LogsAMissingPathOncePerPath)
{
    MediaFixture f;
    ZNMediaFile* media = f.media(f.path(QStringLiteral("gone.mov")));
    LogCapture log;
    // Repeated reads of the same missing path must not fill the log: three lookups leave one
    // message.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(media->mediaAssetURL().has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to find asset at")).size(), 1) << log.text().toStdString();
    // A different path counts as a new loss, so the total goes from one message to two.
    media->setOriginalPath(f.path(QStringLiteral("also-gone.mov")));
    EXPECT_FALSE(media->mediaAssetURL().has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to find asset at")).size(), 2);
}

TEST(ZNMediaFile, DescribesWhereTheFileIsOrShouldBe)
{
    MediaFixture f;
    // With no relative path stored, the text in brackets has just the absolute one. Once there is
    // one, it comes first and both are shown.
    ZNMediaFile* media = f.media(QStringLiteral("/nowhere/film.mov"));
    EXPECT_EQ(media->requiredFileLocationInfo(), QStringLiteral("film.mov (/nowhere/film.mov)"));
    media->setRelativePath(QStringLiteral("../film.mov"));
    EXPECT_EQ(media->requiredFileLocationInfo(), QStringLiteral("film.mov (../film.mov or /nowhere/film.mov)"));
    EXPECT_EQ(media->toolTip(), QStringLiteral("Missing film.mov (../film.mov or /nowhere/film.mov)"));
    EXPECT_EQ(media->color(), QColor(255, 0, 0));
    {
        LogCapture log;
        // For a file that cannot be found, filename() gives a fixed text and logs, although both
        // paths are set and requiredFileLocationInfo() can still name the file.
        EXPECT_EQ(media->filename(), QStringLiteral("No file location info exists!"));
        EXPECT_TRUE(log.contains(QStringLiteral("No file location info exists for")));
    }

    f.makeFile(QStringLiteral("there.mov"));
    // As soon as the file is found, the tooltip is the abbreviated path alone and the red is gone,
    // though the relative path is still the earlier one.
    media->setOriginalPath(f.path(QStringLiteral("there.mov")));
    EXPECT_EQ(media->toolTip(), ZNMediaFile::abbreviatingWithTildeInPath(f.path(QStringLiteral("there.mov"))));
    EXPECT_NE(media->color(), QColor(255, 0, 0));
}

// ---------------------------------------------------------------- frame rates and timecode

TEST(ZNMediaFile, NamesItsFrameRate)
{
    // A standard rate gets its short name, another positive rate is printed with six decimals, and
    // zero or less counts as unknown.
    const std::pair<float, const char*> cases[] = {
        {25.0f, "25 fps"}, {29.97f, "29.97 fps"}, {23.976f, "23.976 fps"}, {12.0f, "12.000000"}, // not a standard rate
        {0.0f, "N/A"},     {-1.0f, "N/A"},
    };
    MediaFixture f;
    ZNMediaFile* media = f.media();
    for (const auto& [rate, text] : cases) {
        SCOPED_TRACE(rate);
        media->setFrameRate(rate);
        EXPECT_EQ(media->framerateInfo().toStdString(), text);
    }
    // An unset rate reads the same as zero.
    media->setFrameRate(std::nullopt);
    EXPECT_EQ(media->framerateInfo(), QStringLiteral("N/A"));
}

TEST(ZNMediaFile, ChoosesTheCurrentRateFromTheStandardList)
{
    MediaFixture f;
    ZNMediaFile* media = f.media();
    int announced = 0;
    // Counts the Did phase alone, so one change that is reported in more than one phase still
    // counts once.
    f.context->addObserver(media, QStringLiteral("startOffsetTimecode"),
                           [&](ManagedObject&, const QString&, ChangePhase p) { announced += p == ChangePhase::Did; });
    // The option sets both the rate and the drop-frame flag, and the start offset's text depends
    // on both. Observers must still hear of a single change.
    media->setSelectedCurrentFrameRateOptionIndex(4); // "29.97 fps DF"
    EXPECT_FLOAT_EQ(*media->currentFrameRate(), 29.97f);
    EXPECT_EQ(media->dropFrames(), true);
    EXPECT_EQ(media->selectedCurrentFrameRateOptionIndex(), 4);
    EXPECT_EQ(announced, 1);

    media->setSelectedCurrentFrameRateOptionIndex(99); // out of range: the first standard rate
    EXPECT_FLOAT_EQ(*media->currentFrameRate(), 23.976f);
    // The fallback is a whole option and not just a rate: the flag left on by 29.97 DF is switched
    // off as well.
    EXPECT_EQ(media->dropFrames(), false);

    // A rate that is set directly need not be in the list, and then no option is selected.
    media->setCurrentFrameRate(12.0f);
    EXPECT_EQ(media->selectedCurrentFrameRateOptionIndex(), ZNMediaFile::kNotFound);

    LogCapture log;
    // An absent option is refused with a log entry, and the rate of 12 from above stays.
    media->setCurrentFrameRateOption(std::nullopt);
    EXPECT_FLOAT_EQ(*media->currentFrameRate(), 12.0f);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid current frame rate option")));

    // The same choice by key, as the settings window binds it.
    EXPECT_TRUE(media->setValue(QStringLiteral("selectedCurrentFrameRateOptionIndex"), 2));
    EXPECT_FLOAT_EQ(*media->currentFrameRate(), 25.0f);
    // Reading by key has to return the index that was written, here 2, the 25 fps option.
    EXPECT_EQ(media->value(QStringLiteral("selectedCurrentFrameRateOptionIndex")).toLongLong(), 2);
}

struct OffsetCase {
    const char* what;
    float rate;
    // Switches the reading of the text from hours, minutes, seconds and frames to feet and frames.
    bool feetAndFrames;
    const char* text;
    std::optional<double> seconds; // nothing: refused
};

TEST(ZNMediaFile, ReadsTheStartOffsetWithItsOwnTimecodeSettings)
{
    // At 24 fps "00:00:01:12" is 1 + 12/24 = 1.5 s. "1+08" is 16 + 8 = 24 frames, which is 1.0 s
    // at the same rate. At 25 fps the frame field runs from 0 to 24, so 25 is refused and not
    // carried into the next second.
    const OffsetCase cases[] = {
        {"one hour", 25.0f, false, "01:00:00:00", 3600.0},
        {"frames count at the media's rate, not the project's", 24.0f, false, "00:00:01:12", 1.5},
        {"feet and frames: a foot is 16 frames", 24.0f, true, "1+08", 1.0},
        {"a frame beyond the rate is refused", 25.0f, false, "00:00:00:25", std::nullopt},
        {"so is text that is no timecode", 25.0f, false, "soon", std::nullopt},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        MediaFixture f;
        MediaTestDocument document;
        // The refresh notification is sent in the name of the document, so the project needs to
        // know one.
        f.project->setZnDocument(&document);
        ZNMediaFile* media = f.media();
        media->setCurrentFrameRate(c.rate);
        media->setAsFeetAndFrames(c.feetAndFrames);
        // A value that no row gives as its result, so a refused text shows up as an offset of
        // exactly 7.0.
        media->setStartOffsetTime(7.0);
        std::vector<Notification> seen;
        std::vector<ScopedObserver> observers;
        // No sender is given, so notifications from the project and from the document's object
        // both arrive. The senders are compared further down.
        for (const char* name : {kZNInvalidTimeCodeFormatInputNotification, kZNRefreshUserInterfaceNotification})
            observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, [&](const Notification& n) { seen.push_back(n); }));

        media->setStartOffsetTimecode(QString::fromUtf8(c.text));

        EXPECT_DOUBLE_EQ(*media->startOffsetTime(), c.seconds.value_or(7.0));
        // Accepted text gives the refresh alone. Refused text gives the complaint first and then
        // the refresh. This is an ASSERT because the entries are read by position below.
        ASSERT_EQ(seen.size(), c.seconds ? 1u : 2u);
        if (!c.seconds) {
            EXPECT_EQ(seen[0].name, QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification));
            // The two notifications have different senders: the complaint comes from the project,
            // the refresh from the document's notification object.
            EXPECT_EQ(seen[0].sender, f.project);
            EXPECT_FALSE(seen[0].userInfo.value(QStringLiteral("message")).toString().isEmpty());
        }
        EXPECT_EQ(seen.back().name, QString::fromLatin1(kZNRefreshUserInterfaceNotification));
        EXPECT_EQ(seen.back().sender, document.notificationObject());
        EXPECT_TRUE(seen.back().userInfo.isEmpty());
    }
}

TEST(ZNMediaFile, MakesAFreshTimecodeOptionFromItsFlags)
{
    MediaFixture f;
    ZNMediaFile* media = f.media();
    media->setCurrentFrameRate(29.97f);
    media->setDropFrames(true);
    media->setStartOffsetTime(3600.0);
    const auto first = media->timeCodeOption();
    EXPECT_TRUE(first->dropFrames());
    // The semicolons mark drop-frame timecode. At this rate 3600 s reads as exactly one hour.
    EXPECT_EQ(media->startOffsetTimecode(), QStringLiteral("01;00;00;00"));
    media->setPullUp(true);
    const auto second = media->timeCodeOption();
    // The option is made anew and not changed in place, so code that still holds the first one
    // keeps the flags it was given.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->pullUp());
    EXPECT_TRUE(second->pullUp());
}

// ---------------------------------------------------------------- waveforms

TEST(ZNMediaFile, PicksTheWaveformOfALanguageElseTheDefaultOne)
{
    MediaFixture f;
    ZNLanguage* english = f.language(QStringLiteral("en"), QStringLiteral("English"));
    ZNLanguage* french = f.language(QStringLiteral("fr"), QStringLiteral("French"));
    ZNLanguage* german = f.language(QStringLiteral("de"), QStringLiteral("German"));
    ZNMediaFile* media = f.media();
    // The default track has no language linked to it, so it can only be chosen as the fallback.
    ZNWaveFormData* main = f.wave(media, 0, true);
    ZNWaveFormData* dub = f.wave(media, 1, false, french);
    ZNWaveFormData* other = f.wave(media, 2, false, german);

    EXPECT_EQ(media->waveFormDataWithPreferredLanguage(french), dub);
    EXPECT_EQ(media->waveFormDataWithPreferredLanguage(german), other);
    EXPECT_EQ(media->waveFormDataWithPreferredLanguage(english), main); // no English track
    EXPECT_EQ(media->waveFormDataWithPreferredLanguage(nullptr), main);
    EXPECT_EQ(media->defaultWaveFormData(), main);

    // From here on no track is the default, and the two lookups differ: the one by language finds
    // nothing, while defaultWaveFormData() takes the first by order and logs.
    main->setIsDefault(false);
    EXPECT_EQ(media->waveFormDataWithPreferredLanguage(english), nullptr);
    LogCapture log;
    EXPECT_EQ(media->defaultWaveFormData(), main) << "the first by order stands in";
    EXPECT_TRUE(log.contains(QStringLiteral("No default waveform ?")));

    // Without tracks there is nothing to stand in, so the result is null.
    EXPECT_EQ(f.media()->defaultWaveFormData(), nullptr);
}

TEST(ZNMediaFile, TheMediaInUseIsTheProjectsMedia)
{
    MediaFixture f;
    EXPECT_EQ(ZNMediaFile::usingMediaFileInContext(f.context.get()), nullptr);
    // A media file that exists but is not in use. The lookup has to pass over it and go by the
    // flag.
    f.media();
    ZNMediaFile* used = f.media();
    used->setInUse(true);
    EXPECT_EQ(ZNMediaFile::usingMediaFileInContext(f.context.get()), used);
}

// ---------------------------------------------------------------- repairs when read from a file

// One media file per row, saved as described and read back.
struct RepairCase {
    const char* what;
    // The media's own rate, as against the current rate below. The repair treats zero and absent
    // alike.
    std::optional<float> frameRate;
    std::optional<float> currentFrameRate;
    std::optional<QString> name;
    std::optional<QString> originalPath;
    // An absent offset is read back as 0.
    std::optional<double> offset;
    float frameRateAfter;
    float currentFrameRateAfter;
    const char* nameAfter;
};

TEST(ZNMediaFile, RepairsWhatItReadsFromAFile)
{
    // The own rate is settled first and the current rate follows from it. Own 0 with current 24
    // ends as 25 and 25, although 24 was usable by itself, while own 30 with no current rate gives
    // 30 for both. A name is taken from the path by cutting the last extension only, so
    // "film.final.mov" gives "film.final".
    const RepairCase cases[] = {
        {"unknown own rate: the current rate goes to 25 too",
         0.0f,
         24.0f,
         QStringLiteral("n"),
         {},
         5.0,
         25.0f,
         25.0f,
         "n"},
        {"no current rate: the own rate", 30.0f, std::nullopt, QStringLiteral("n"), {}, 5.0, 30.0f, 30.0f, "n"},
        {"nothing known: 25; no offset: 0",
         std::nullopt,
         std::nullopt,
         QStringLiteral("n"),
         {},
         std::nullopt,
         25.0f,
         25.0f,
         "n"},
        {"sound values stay", 23.976f, 25.0f, QStringLiteral("n"), {}, 5.0, 23.976f, 25.0f, "n"},
        {"no name: the file name without extension", 25.0f, 25.0f, std::nullopt, QStringLiteral("/m/film.final.mov"),
         5.0, 25.0f, 25.0f, "film.final"},
        {"no name and no path", 25.0f, 25.0f, std::nullopt, std::nullopt, 5.0, 25.0f, 25.0f, "No Name"},
    };
    MediaFixture f;
    const QString store = f.path(QStringLiteral("repairs.znproj"));
    {
        for (const RepairCase& c : cases) {
            ZNMediaFile* media = f.media();
            // The description serves as the key that finds this row's media file again after
            // reopening.
            media->setUuid(QString::fromUtf8(c.what));
            media->setFrameRate(c.frameRate);
            media->setCurrentFrameRate(c.currentFrameRate);
            media->setName(c.name);
            media->setOriginalPath(c.originalPath);
            media->setStartOffsetTime(c.offset);
        }
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(store, StoreFormat::SQLite, &error)) << error.message.toStdString();
    }
    ZNError openedError;
    // A second context reads the file, so the checks see what was stored and repaired and not the
    // objects still held by the first one.
    auto opened = ObjectContext::open(store, ZNProjectModel::sharedModel(), &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found =
            opened->fetch<ZNMediaFile>([&](const ZNMediaFile& m) { return m.uuid() == QString::fromUtf8(c.what); });
        // Guards front() below, and also shows that the descriptions are unique.
        ASSERT_EQ(found.size(), 1u);
        const ZNMediaFile* media = found.front();
        // -1 stands for a rate that is still unset, which no row expects, so a skipped repair
        // fails the check without dereferencing an empty optional.
        EXPECT_FLOAT_EQ(media->frameRate().value_or(-1.0f), c.frameRateAfter);
        EXPECT_FLOAT_EQ(media->currentFrameRate().value_or(-1.0f), c.currentFrameRateAfter);
        EXPECT_EQ(media->name().value_or(QString()).toStdString(), c.nameAfter);
        // Compares the optional itself with a number: an offset still unset is not equal to 0.0,
        // so the repair must really have written the zero.
        EXPECT_EQ(media->startOffsetTime(), c.offset.value_or(0.0));
    }
}

TEST(ZNMediaFile, AttachesAnOrphanToTheProjectWhenRead)
{
    MediaFixture f;
    const QString store = f.path(QStringLiteral("orphan.znproj"));
    ZNMediaFile* orphan = f.media();
    // Saved without a project, so the link found after opening can only come from the repair.
    orphan->setProject(nullptr);
    ZNError error;
    ASSERT_TRUE(f.context->saveAs(store, StoreFormat::SQLite, &error)) << error.message.toStdString();

    // Capturing begins before the store is opened, since the repair writes its message while the
    // data is being read.
    LogCapture log;
    auto opened = ObjectContext::open(store, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    const auto projects = opened->fetch<ZNProject>();
    // With exactly one project in the store there is no doubt about where the orphan belongs.
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(opened->fetch<ZNMediaFile>().front()->project(), projects.front());
    EXPECT_TRUE(log.contains(QStringLiteral("No Project With this line?")));
}

struct DefaultCase {
    const char* what;
    std::vector<std::pair<double, bool>> waves; // order, default
    // The order value of the track that must be the default after reading.
    double defaultOrderAfter;
};

TEST(ZNMediaFile, KeepsExactlyOneDefaultWaveformWhenRead)
{
    // With defaults at orders 3 and 1, the flag at 1 stays and the one at 3 goes, although 3 was
    // added first. With orders 2 and 5 and no default, 2 becomes the default. A single default at
    // 7 is not moved to the track at 0.
    const DefaultCase cases[] = {
        {"two defaults: the first by order stays", {{3, true}, {1, true}, {2, false}}, 1},
        {"no default: the first by order", {{2, false}, {5, false}}, 2},
        {"one default is left alone, wherever it is", {{0, false}, {7, true}}, 7},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        MediaFixture f;
        ZNMediaFile* media = f.media();
        for (const auto& [order, isDefault] : c.waves)
            f.wave(media, order, isDefault);
        const QString store = f.path(QStringLiteral("defaults.znproj"));
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(store, StoreFormat::SQLite, &error));
        auto opened = ObjectContext::open(store, ZNProjectModel::sharedModel(), nullptr);
        ASSERT_TRUE(opened);
        int defaults = 0;
        // The store has one media file, so the waveforms fetched here are exactly this row's
        // tracks.
        for (const ZNWaveFormData* w : opened->fetch<ZNWaveFormData>()) {
            if (w->isDefault().value_or(false)) {
                ++defaults;
                EXPECT_EQ(w->order(), c.defaultOrderAfter);
            }
        }
        // Needed besides the check in the loop, which would pass without having run if no default
        // were left.
        EXPECT_EQ(defaults, 1);
    }
}

// ---------------------------------------------------------------- project data

TEST(ZNMediaFile, WritesItsJsonDictionaryWithItsTracksInOrder)
{
    MediaFixture f;
    ZNLanguage* french = f.language(QStringLiteral("fr"), QStringLiteral("French"));
    ZNMediaFile* media = f.media(QStringLiteral("/m/film.mov"));
    media->setName(QStringLiteral("Film"));
    // Exported in seconds with the fraction kept: 1700000000500 ms becomes 1700000000.5.
    media->setCreatedAt(QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC));
    media->setDuration(12.5);
    media->setTotalDuration(13.0);
    media->setFrameRate(29.97f);
    media->setNaturalSize(QSizeF(1280, 720.3));
    // This flag comes out under the key "isDefault" in the media file's own dictionary.
    media->setInUse(true);
    media->setLanguageCode(QStringLiteral("en"));
    media->setRelativePath(QStringLiteral("../film.mov")); // not exported
    media->setStartOffsetTime(3600.0); // nor this
    // Added before the track with order 2, so the export has to sort. It then writes positions and
    // not the stored values: orders 2 and 5 become 0 and 1. The linked language appears as
    // "linkedLanguageCode", a key that a track without one does not get, while "languageCode"
    // stays empty.
    ZNWaveFormData* second = f.wave(media, 5, false, french);
    second->setName(QStringLiteral("French mix"));
    second->setNumberOfChannels(6);
    second->setChannelLayoutName(QStringLiteral("5.1"));
    second->setSamplingRate(48000.0);
    second->setDuration(12.5);
    second->setSubTypeDesc(QStringLiteral("aac "));
    // Much is left unset here on purpose: missing texts are written as empty strings and missing
    // numbers as 0, so those keys are still present.
    ZNWaveFormData* first = f.wave(media, 2, true);
    first->setName(QStringLiteral("Main"));
    first->setNumberOfChannels(2);
    first->setModifiedAfterSync(true);
    first->setWaveFormData(QByteArray(16, '\x05')); // not exported

    // Single-precision values appear as such: 29.97f and 720.3f are not 29.97 and 720.3.
    EXPECT_EQ(throughJson(media->intermediateDataInDictionary()), parseGolden(R"({
        "createdAt": 1700000000.5, "duration": 12.5, "totalDuration": 13,
        "extendedLanguageTag": "", "languageCode": "en", "name": "Film",
        "fps": 29.969999313354492, "width": 1280, "height": 720.2999877929688,
        "isDefault": true, "originalPath": "/m/film.mov", "subTypeDesc": "", "modifiedAfterSync": false,
        "waveData": [
            {"order": 0, "name": "Main", "channels": 2, "channelLayoutName": "", "duration": 0,
             "extendedLanguageTag": "", "isDefault": true, "languageCode": "", "samplingRate": 0,
             "subTypeDesc": "", "modifiedAfterSync": true},
            {"order": 1, "name": "French mix", "channels": 6, "channelLayoutName": "5.1", "duration": 12.5,
             "extendedLanguageTag": "", "isDefault": false, "languageCode": "", "samplingRate": 48000,
             "subTypeDesc": "aac ", "modifiedAfterSync": false, "linkedLanguageCode": "fr"}
        ]})"));

    // Without tracks there is no "waveData" at all.
    const QVariantMap bare = f.media()->intermediateDataInDictionary();
    // Checks that the key is absent, which a reader can tell from an empty list.
    EXPECT_FALSE(bare.contains(QStringLiteral("waveData")));
    EXPECT_EQ(bare.value(QStringLiteral("name")), QString());
}

} // namespace
} // namespace zn::test
