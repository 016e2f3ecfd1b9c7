/*
 * Exercises how recorded takes are placed, listed, flagged and carried between folders, using real
 * files in temporary folders. A project's name, path and key give its recording folder; the names
 * of the files there give the takes of a line; and recordings.json in the same folder holds what
 * the names cannot, such as the selected flag. When a project gets a new file, its takes and flags
 * are moved or copied to the new place. The names tie these steps together: a take's name starts
 * with the line's UUID, and a working name puts a dotted prefix before it.
 */
#include "DialogueRecording/ZNTakeBookkeeping.h"

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Document/Document.h"
#include "Platform/UserDefaults.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace zn;
using namespace zn::test;

namespace {

// The hyphens inside the UUID matter: a take's name is split at "_", while older working names use
// "-" throughout.
const QString kLine = QStringLiteral("1E3C5D1A-7B2F-4C8E-9A0D-3F6B8C2E1D4A");

// Creates the file, or cuts an existing one to the given bytes. ASSERT_TRUE returns from this
// helper alone, so after a failure the calling test is marked as failed but runs on.
void touch(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QString name(const char* rest)
{
    return kLine + QString::fromUtf8(rest);
}

} // namespace

TEST(ZNDialogueRecordingFilenameResolver, FindsTheRecordingFolderOfAProject)
{
    ScopedHome home;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    // Registered before the first lookup, because the first checks rely on the folder type that
    // holds when the user has chosen none.
    registerRecordingDefaults(defaults);
    const ZNRecordingFolderOwner saved{QStringLiteral("My Film"),
                                       dir.filePath(QStringLiteral("Project/My Film.znproj"))};
    // Same name and no path: the two unsaved owners differ in their key alone, which has to keep
    // their folders apart.
    const ZNRecordingFolderOwner unsaved{QStringLiteral("Untitled ZN2 Project"), QString(), QStringLiteral("k1")};
    const ZNRecordingFolderOwner otherUnsaved{QStringLiteral("Untitled ZN2 Project"), QString(), QStringLiteral("k2")};
    using R = ZNDialogueRecordingFilenameResolver;

    // Spaces become "_" in the folder's name: My Film gives My_Film. The lookup must also leave an
    // existing folder behind, which isDir() checks.
    std::optional<QString> folder = R::recordingFileRootPathForDocument(saved, defaults);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QStringLiteral("/My_Film/Recordings"))) << folder->toStdString();
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    folder = R::recordingFileRootPathForDocument(unsaved, defaults);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QStringLiteral("/Untitled_ZN2_Project-k1/Recordings")));
    // Each unsaved project keeps its takes apart from the others'.
    EXPECT_NE(R::recordingFileRootPathForDocument(otherUnsaved, defaults), folder);

    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), R::kUnderCustomRoot);
    // "~" stands for the home folder, here the one ScopedHome provides. Under a custom root the
    // project's folder holds the takes directly, with no Recordings level below it.
    defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), QStringLiteral("~/Takes"));
    EXPECT_EQ(R::recordingFileRootPathForDocument(saved, defaults),
              QDir(home.path()).filePath(QStringLiteral("Takes/My_Film")));
    // With no owner the lookup falls back to the root itself.
    EXPECT_EQ(R::recordingFileRootPathForDocument(std::nullopt, defaults),
              QDir(home.path()).filePath(QStringLiteral("Takes")));

    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), R::kBesideTheProject);
    // The folder that holds the .znproj file gets the Recordings folder, and the project's name
    // plays no part in it.
    EXPECT_EQ(R::recordingFileRootPathForDocument(saved, defaults), dir.filePath(QStringLiteral("Project/Recordings")));
    EXPECT_EQ(R::recordingFileRootPathForDocument(unsaved, defaults), std::nullopt); // never saved: none

    // A language code's "_" would add a part to the take's name.
    EXPECT_EQ(R::recommendedWorkingFilename(kLine, QStringLiteral("en_US"), QStringLiteral("m4a")),
              kLine + QStringLiteral("_en-US.m4a"));
}

// The takes of a line come from the folder's names: other lines, working names and transcoded
// companions are no takes; a name that does not split into four parts is listed by its path.
TEST(ZNTakeBookkeeping, ListsTheTakesOfALineFromTheFolder)
{
    QTemporaryDir dir;
    QDir folder(dir.path());
    // Seven names of the line go in and six takes come out, as the "-output" companion is dropped.
    // The two files made after them belong to another line and to an unfinished recording.
    for (const char* rest : {"_en_2021-03-04_15-05-06.wav", "_en_2021-03-04_15-05-07_Veritone.mp3",
                             "_en_2021-03-04_15-05-08_ .wav", "_fr_2021-03-04_15-05-06.aiff",
                             "_fr_2021-03-04_15-05-06-output.wav", ".wav", "_en_2021-03-04_15-05-09_Veri_tone.wav"})
        touch(folder.filePath(name(rest)));
    touch(folder.filePath(QStringLiteral("AAAAAAAA-0000_en_2021-03-04_15-05-06.wav")));
    touch(folder.filePath(QStringLiteral(".partial-") + name("-en-2021-03-04-15-05-10.wav").mid(0)));
    ZNTakeBookkeeping bookkeeping(dir.path());
    const std::vector<ZNRecordingFilePtr> takes = bookkeeping.takesOfLine(kLine);
    QStringList names;
    // Take name and file name are joined, so one comparison covers order, numbering, suffix and
    // file.
    for (const ZNRecordingFilePtr& take : takes)
        names << take->takeName + QLatin1Char(':') + QFileInfo(take->filepath).fileName().mid(kLine.size());
    // The order is that of the file names: "." sorts before "_", so the bare name comes first,
    // then en before fr. Numbers are given after the filtering: the "-output" file sorts before
    // the .aiff one, which is Take 6 all the same. Of the suffix Veri_tone just the part before
    // the "_" is shown.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Take 1:.wav"), QStringLiteral("Take 2:_en_2021-03-04_15-05-06.wav"),
                                  QStringLiteral("Take 3 (Veritone):_en_2021-03-04_15-05-07_Veritone.mp3"),
                                  QStringLiteral("Take 4:_en_2021-03-04_15-05-08_ .wav"), // a blank suffix
                                  QStringLiteral("Take 5 (Veri):_en_2021-03-04_15-05-09_Veri_tone.wav"),
                                  QStringLiteral("Take 6:_fr_2021-03-04_15-05-06.aiff")}));
    // The bare name has no parts to read, so the take has neither uuid nor time and is identified
    // by its path.
    EXPECT_TRUE(takes[0]->uuid.isEmpty());
    EXPECT_FALSE(takes[0]->recordedAt.isValid());
    EXPECT_EQ(takes[1]->uuid, kLine);
    EXPECT_EQ(takes[1]->languageCode, QStringLiteral("en"));
    EXPECT_EQ(takes[1]->recordedAt, QDateTime(QDate(2021, 3, 4), QTime(15, 5, 6)));
    EXPECT_TRUE(ZNTakeBookkeeping(QString()).takesOfLine(kLine).empty());
}

TEST(ZNTakeBookkeeping, KeepsTheFlagsInRecordingsJson)
{
    QTemporaryDir dir;
    touch(dir.filePath(name("_en_2021-03-04_15-05-06.wav")));
    touch(dir.filePath(name("_en_2021-03-04_15-05-07.wav")));
    touch(dir.filePath(name("_en_2021-03-04_15-05-07-output.wav")));
    ZNTakeBookkeeping bookkeeping(dir.path());
    bookkeeping.load();
    // Nothing has been saved yet, so load() finds no entries; sync() then fills the table from the
    // folder, one entry per take.
    bookkeeping.sync();
    EXPECT_EQ(bookkeeping.table().value(kLine).toMap().size(), 2); // the companion is no take
    std::vector<ZNRecordingFilePtr> takes = bookkeeping.takesOfLine(kLine);
    takes[1]->selected = true;
    ASSERT_TRUE(bookkeeping.updateMultiple(takes));

    // A second instance shares nothing with the first, so the flag it reads must have come from
    // the file.
    ZNTakeBookkeeping reread(dir.path());
    reread.load();
    const std::vector<ZNRecordingFilePtr> again = reread.takesOfLine(kLine);
    EXPECT_FALSE(again[0]->selected);
    EXPECT_TRUE(again[1]->selected);
    // The file is whole JSON, and no working file is left beside it.
    QFile json(dir.filePath(QStringLiteral("recordings.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(json.readAll()).isObject());
    // Three audio files and recordings.json make 4. Hidden files are counted, so a dotted working
    // file left by the save would make it 5.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // Deleting a take removes its companions, not its entry.
    touch(again[1]->waveformDataCacheFilepath(), "x");
    ZNError error;
    // The take, its -output.wav companion and the waveform cache written just above all exist
    // before this call, so the checks after it can tell removal from absence.
    ASSERT_TRUE(reread.remove(*again[1], &error));
    EXPECT_FALSE(QFileInfo::exists(again[1]->filepath));
    EXPECT_FALSE(QFileInfo::exists(again[1]->waveformDataCacheFilepath()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(name("_en_2021-03-04_15-05-07-output.wav"))));
    EXPECT_TRUE(reread.table().value(kLine).toMap().contains(QFileInfo(again[1]->filepath).fileName()));
}

// A malformed recordings.json is set aside, not overwritten by the next save.
TEST(ZNTakeBookkeeping, SetsAMalformedFileAside)
{
    QTemporaryDir dir;
    // The text breaks off in the middle of "true", as an interrupted write would leave it.
    const QByteArray broken = "{\"" + kLine.toUtf8() + "\": {\"a.wav\": {\"selected\": tru";
    touch(dir.filePath(QStringLiteral("recordings.json")), broken);
    ZNTakeBookkeeping bookkeeping(dir.path());
    bookkeeping.load();
    EXPECT_TRUE(bookkeeping.table().isEmpty());
    // Saving right after the failed load is the critical moment: the empty table goes to
    // recordings.json, so the old bytes must be in the .bad file by then.
    ASSERT_TRUE(bookkeeping.save());
    QFile bad(dir.filePath(QStringLiteral("recordings.json.bad")));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), broken);
}

// A missing file reads as "<missing>" and not as empty, so a comparison can tell a lost take from
// an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Takes follow their project to its new recording folder with their Keep choices, never
// replacing what is there: moved for a first save, copied for a Save As, which leaves the old
// project its own.
TEST(ZNTakeFolderMove, CarriesTheTakesAndTheirKeepChoices)
{
    const QString kept = name("_en_2021-03-04_15-05-06.wav");
    const QString other = name("_en_2021-03-04_15-05-07.wav");
    const QString partial = QStringLiteral(".partial-") + name("_en_2021-03-04_15-05-08.wav");
    // ok is what carry() has to return; the last two fields say which takes the old folder still
    // has afterwards.
    struct Case {
        const char* what;
        bool copy;
        bool destinationExists; // holds its own take under the name of `kept`
        bool ok;
        bool sourceKeepsKept;
        bool sourceKeepsOther;
    };
    // A clash makes a move fail, since one take has to stay behind, yet the other take still
    // moves. For a copy the same clash counts as success: the old folder keeps its takes in either
    // case.
    const Case cases[] = {
        {"first save: the folder moves", false, false, true, false, false},
        {"Save As: a copy, the old project keeps its takes", true, false, true, true, true},
        {"move into a folder with a take of that name: it stays", false, true, false, true, false},
        {"copy into a folder with a take of that name: it stays", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("Untitled/Recordings"));
        const QString to = dir.filePath(QStringLiteral("Letters/Recordings"));
        ASSERT_TRUE(QDir().mkpath(from));
        touch(QDir(from).filePath(kept), "take one");
        touch(QDir(from).filePath(other), "take two");
        touch(QDir(from).filePath(partial), "half a take");
        ZNTakeBookkeeping source(from);
        // Both choices are true here and the destination's is false, so the flag read at the end
        // tells whose choice survived.
        source.setTable({{kLine, QVariantMap{{kept, QVariantMap{{QStringLiteral("selected"), true}}},
                                             {other, QVariantMap{{QStringLiteral("selected"), true}}}}}});
        ASSERT_TRUE(source.save());
        if (c.destinationExists) {
            ASSERT_TRUE(QDir().mkpath(to));
            touch(QDir(to).filePath(kept), "another take");
            ZNTakeBookkeeping destination(to);
            destination.setTable({{kLine, QVariantMap{{kept, QVariantMap{{QStringLiteral("selected"), false}}}}}});
            ASSERT_TRUE(destination.save());
        }

        ZNError error;
        EXPECT_EQ(ZNTakeFolderMove::carry(from, to, c.copy, &error), c.ok) << error.message.toStdString();
        EXPECT_EQ(error.message.isEmpty(), c.ok);
        EXPECT_EQ(contents(QDir(to).filePath(kept)), c.destinationExists ? "another take" : "take one");
        EXPECT_EQ(contents(QDir(to).filePath(other)), "take two");
        // An unfinished recording travels with the takes in all four cases.
        EXPECT_EQ(contents(QDir(to).filePath(partial)), "half a take");
        EXPECT_EQ(QFileInfo::exists(QDir(from).filePath(kept)), c.sourceKeepsKept);
        EXPECT_EQ(QFileInfo::exists(QDir(from).filePath(other)), c.sourceKeepsOther);
        // No name with ".incoming" may remain, whether the call succeeded or not.
        EXPECT_EQ(QDir(to).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".incoming")), QStringList());

        // Read from disk by a new instance, so carry() itself must have saved the merged choices.
        ZNTakeBookkeeping carried(to);
        carried.load();
        const QVariantMap line = carried.table().value(kLine).toMap();
        // The destination's own choice wins over the incoming one.
        EXPECT_EQ(line.value(kept).toMap().value(QStringLiteral("selected")).toBool(), !c.destinationExists);
        EXPECT_TRUE(line.value(other).toMap().value(QStringLiteral("selected")).toBool());
    }
}

// The folders come from the project's names before and after, by the user's choice of place.
TEST(ZNTakeFolderMove, FollowsAProjectFromItsUntitledFolder)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    registerRecordingDefaults(defaults);
    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                        ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
    defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("Takes")));
    // This must be the name the resolver builds from the unsaved project's name and key, or
    // follow() would find nothing to move: Untitled ZN2 Project with k1 gives
    // Untitled_ZN2_Project-k1.
    const QString untitled = dir.filePath(QStringLiteral("Takes/Untitled_ZN2_Project-k1"));
    ASSERT_TRUE(QDir().mkpath(untitled));
    touch(QDir(untitled).filePath(name("_en_2021-03-04_15-05-06.wav")), "take one");

    // In order: old path and name, new path and name, the key of the unsaved project, and whether
    // to copy. The old path is empty on a first save.
    ZNProjectFileMove save{QString(),
                           QStringLiteral("Untitled ZN2 Project"),
                           dir.filePath(QStringLiteral("Letters.znproj")),
                           QStringLiteral("Letters"),
                           QStringLiteral("k1"),
                           false};
    ZNError error;
    ASSERT_TRUE(ZNTakeFolderMove::follow(save, defaults, &error)) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(untitled));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("Takes/Letters/")) + name("_en_2021-03-04_15-05-06.wav")),
              "take one");

    // The key is still passed, but with an old path given the takes come from Letters, not from
    // the untitled folder that the first move removed.
    ZNProjectFileMove saveAs{dir.filePath(QStringLiteral("Letters.znproj")),
                             QStringLiteral("Letters"),
                             dir.filePath(QStringLiteral("Letters 2.znproj")),
                             QStringLiteral("Letters 2"),
                             QStringLiteral("k1"),
                             true};
    ASSERT_TRUE(ZNTakeFolderMove::follow(saveAs, defaults, &error)) << error.message.toStdString();
    for (const char* folder : {"Takes/Letters/", "Takes/Letters_2/"})
        EXPECT_EQ(contents(dir.filePath(QString::fromUtf8(folder)) + name("_en_2021-03-04_15-05-06.wav")), "take one")
            << folder;
}

// The take a working name stands for, in this build's names and in earlier builds' (every "_" as "-").
TEST(ZNPartialTakeRecovery, ReadsTheTakeNameOfAWorkingName)
{
    struct Case {
        QString working;
        QString take;
    };
    // In the older form the hyphens of the UUID, the language code and the date look just like the
    // separators. What settles it is the UUID in front and the six numbers before the suffix:
    // -en-US-2021-03-04-15-05-06 gives language en-US, date 2021-03-04 and time 15-05-06. A name
    // that is not the working name of a take gives an empty result.
    const Case cases[] = {
        {QStringLiteral(".partial-") + name("_en-US_2021-03-04_15-05-06.wav"), name("_en-US_2021-03-04_15-05-06.wav")},
        {QStringLiteral(".partial-") + name("-en-US-2021-03-04-15-05-06.aiff"),
         name("_en-US_2021-03-04_15-05-06.aiff")},
        {QStringLiteral(".partial-") + name("-fr-2021-03-04-15-05-06.m4a"), name("_fr_2021-03-04_15-05-06.m4a")},
        {QStringLiteral(".partial-notes.txt"), QString()},
        {name("_en_2021-03-04_15-05-06.wav"), QString()}, // a take, no working name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working.toStdString());
        EXPECT_EQ(ZNPartialTakeRecovery::takeNameOf(c.working), c.take);
    }
}
