/*
 * Tests how object graphs are saved to and opened from SQLite, binary and XML stores, comparing
 * text dumps of a graph before and after the trip. One group runs the same cases for each format
 * through a test parameter, one opens edited or hand-written files and compares error codes, one
 * looks at the directory and file around a save, and one alters saved databases through SQL. Tests
 * of threaded reads first take a serial read as the reference, then read the same file again. The
 * thread tuning is global, so a scope object sets it and puts it back, and the reference has to be
 * read under its own setting.
 */
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"
#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace zn::test {
namespace {

// An unreadable file and an empty one both give an empty array, so comparing two results says
// something only where one of them is known to hold bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertion returns from this helper only: a failed open is recorded, but the calling test
// goes on. An existing file is truncated and written again in place, so it stays the same file on
// disk, which the test of in-place changes relies on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Besides trace messages, this names the instances of the parameterised tests, where the test
// library takes only letters, digits and underscores. A value that is neither of the first two
// formats is called XML, so a new format needs a branch here or two instances would share a name.
const char* formatName(StoreFormat f)
{
    return f == StoreFormat::SQLite ? "SQLite" : f == StoreFormat::Binary ? "Binary" : "XML";
}

// Reads of .znproj files spread over threads from this many rows on (1: any file), by up to
// this many threads (1: a serial read), while it lives.
class ParallelRead {
public:
    // The member initialiser takes the old tuning before the body overwrites it, and the
    // destructor puts that value back. Scopes may therefore nest as long as they end in reverse
    // order. Copying is deleted because a copy would restore the old values a second time, perhaps
    // over a newer setting.
    ParallelRead(qint64 minRows, int threads) : m_saved(detail::parallelReadTuning())
    {
        detail::parallelReadTuning() = {minRows, threads};
    }
    ~ParallelRead() { detail::parallelReadTuning() = m_saved; }
    ParallelRead(const ParallelRead&) = delete;
    ParallelRead& operator=(const ParallelRead&) = delete;

private:
    detail::ParallelReadTuning m_saved;
};

// The graph's dump and, per entity, its objects' numbers in the order a fetch gives them.
std::string readBack(ObjectContext& context)
{
    // The dump comes first and the lists of numbers follow, each starting with a newline, the
    // entity's name and a colon. A caller can therefore cut the string at the first list to get
    // the dump back. Subentities are left out of each fetch so that an object is listed under its
    // own entity and not again under a parent entity.
    std::string out = dumpGraph(context);
    for (const EntityDescription* e : context.model().entities()) {
        FetchRequest request{e->name()};
        request.includesSubentities = false;
        out += "\n" + e->name().toStdString() + ":";
        for (ManagedObject* o : context.fetch(request))
            out += " " + std::to_string(o->idNumber());
    }
    return out;
}

// Opens path, answering what was read or the error.
std::string openAndReadBack(const QString& path, const std::shared_ptr<ObjectModel>& model)
{
    // A failure becomes a text starting with "error", holding the code and the message. Two reads
    // can then be compared as plain strings whether they worked or not, which is how the threaded
    // reads are held to the same error as the serial one.
    ZNError error;
    auto opened = ObjectContext::open(path, model, &error);
    return opened ? readBack(*opened) : "error " + std::to_string(error.code) + ": " + error.message.toStdString();
}

// The test library builds a new fixture for each test, so each has a temporary directory and a
// model of its own, and the directory goes with the fixture. Contexts within one test share the
// model, so a file is normally opened with the model it was saved under.
class StoreTest : public ::testing::TestWithParam<StoreFormat> {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Saves a sample graph in the format under test; answers its dump.
    std::string saveSample(const QString& file, ObjectContext& context)
    {
        // Checks with EXPECT because the fatal ASSERT macros need a function that returns void.
        // After a failed save the error is recorded, the dump is still returned and the test runs
        // on.
        buildSampleGraph(context);
        ZNError error;
        EXPECT_TRUE(context.saveAs(path(file), GetParam(), &error)) << error.message.toStdString();
        return dumpGraph(context);
    }
    QTemporaryDir dir;
    std::shared_ptr<ObjectModel> model = makeTestModel();
};

TEST_P(StoreTest, RoundTripsAGeneratedGraphExactly)
{
    ObjectContext context(model);
    const std::string written = saveSample(QStringLiteral("p.project"), context);
    EXPECT_FALSE(context.hasChanges());

    ZNError openedError;
    auto opened = ObjectContext::open(path(QStringLiteral("p.project")), model, &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    EXPECT_EQ(dumpGraph(*opened), written);
    EXPECT_EQ(opened->storeFormat(), GetParam()) << "the format comes from the content";
    EXPECT_FALSE(opened->hasChanges());

    // And on through every other format.
    for (StoreFormat next : {StoreFormat::SQLite, StoreFormat::Binary, StoreFormat::XML}) {
        SCOPED_TRACE(formatName(next));
        ZNError error;
        // The file name holds only the format's number and no known extension, so the open that
        // follows has to tell the format from the bytes. Each format under test is written on to
        // all three, its own included, which makes nine combinations over the whole suite.
        const QString file = path(QStringLiteral("again.%1").arg(int(next)));
        ASSERT_TRUE(opened->saveAs(file, next, &error)) << error.message.toStdString();
        ZNError againError;
        auto again = ObjectContext::open(file, model, &againError);
        ASSERT_TRUE(again) << againError.message.toStdString();
        EXPECT_EQ(dumpGraph(*again), written);
    }
}

TEST_P(StoreTest, ObjectIdsSurviveSaveAndReopen)
{
    ObjectContext context(model);
    saveSample(QStringLiteral("ids"), context);
    // The ids are kept as text and looked up in another context, so nothing that lives only in the
    // first context's memory can help the lookup. The entity is checked as well, since a number
    // alone could lead to some other object.
    QStringList uris;
    for (TLine* l : context.fetch<TLine>())
        uris << l->objectId().uriRepresentation();
    const QString projectUri = context.fetch<TProject>().front()->objectId().uriRepresentation();

    auto opened = ObjectContext::open(path(QStringLiteral("ids")), model, nullptr);
    ASSERT_TRUE(opened);
    ObjectContext& reopened = *opened;
    for (const QString& uri : uris) {
        ManagedObject* o = reopened.objectForURI(uri);
        ASSERT_NE(o, nullptr) << uri.toStdString();
        EXPECT_EQ(o->entity().name(), QStringLiteral("TLine"));
    }
    EXPECT_EQ(reopened.objectForURI(projectUri), reopened.fetch<TProject>().front());

    // New objects never take a number an object had, even a deleted one's.
    qint64 highest = 0;
    for (ManagedObject* o : context.fetch(FetchRequest{QStringLiteral("TWave")}))
        highest = std::max(highest, o->idNumber());
    auto* added = reopened.insert<TLine>();
    EXPECT_GT(added->idNumber(), highest);
}

TEST_P(StoreTest, AwakeFromFetchRunsOnceInModelOrderAndRepairsQuietly)
{
    ObjectContext context(model);
    buildSampleGraph(context, 1, 2);
    // A line stored without a show flag, repaired on load.
    const qint64 unflagged = context.fetch<TLine>().front()->idNumber();
    context.fetch<TLine>().front()->set(TNode::Show, std::optional<bool>());
    ZNError error;
    ASSERT_TRUE(context.saveAs(path(QStringLiteral("awake")), GetParam(), &error));

    // The log is shared by all contexts, so it is emptied after the graph has been built and
    // saved. What it holds at the comparison is then what the open added.
    awakeLog().clear();
    auto opened = ObjectContext::open(path(QStringLiteral("awake")), model, nullptr);
    ASSERT_TRUE(opened);
    QStringList expected{QStringLiteral("fetch:TProject:1")};
    for (TScene* s : opened->fetch<TScene>())
        expected << QStringLiteral("fetch:TScene:%1").arg(s->idNumber());
    std::vector<qint64> lineIds;
    for (TLine* l : opened->fetch<TLine>())
        lineIds.push_back(l->idNumber());
    // A fetch without sort descriptors need not come in number order, while the awake calls are
    // expected in that order, so the lines' numbers are sorted before their entries are added.
    std::sort(lineIds.begin(), lineIds.end());
    for (qint64 id : lineIds)
        expected << QStringLiteral("fetch:TLine:%1").arg(id);
    EXPECT_EQ(awakeLog(), expected) << "entities in model order, objects by id";
    // The repaired line is found by its number, because the opened context has objects of its own.
    // The attribute was stored empty, so an optional holding true can only have been put there on
    // load.
    for (TLine* l : opened->fetch<TLine>())
        if (l->idNumber() == unflagged) {
            EXPECT_EQ(l->get(TNode::Show), std::optional<bool>(true));
        }
    EXPECT_FALSE(opened->hasChanges()) << "load repairs are not edits";
}

// A read makes its objects many to an allocation: each object, and each value block a task's
// copy or a cache holds, must still live and change on its own, whatever goes first.
TEST_P(StoreTest, ObjectsReadFromAFileLiveAndChangeOnTheirOwn)
{
    ObjectContext context(model);
    const std::string saved = saveSample(QStringLiteral("read"), context);
    // Each call gives a context independent of the others, read afresh from the one saved file.
    // The test uses this to have several graphs alive at once and to let them go in different
    // orders.
    const auto reopen = [&] { return ObjectContext::open(path(QStringLiteral("read")), model, nullptr); };
    auto opened = reopen();
    ASSERT_TRUE(opened);
    auto undo = std::make_shared<UndoManager>();
    opened->setUndoManager(undo);
    drainEvents();

    // Every object's values as read, held the way a cache holds them.
    struct Held {
        // The values are the handle under test, and expected holds separate copies of them taken
        // right after the read. At the end, with the context gone, the handle is compared with the
        // copies.
        detail::AttributeValues values;
        std::vector<QVariant> expected;
    };
    std::vector<Held> held;
    for (const EntityDescription* e : model->entities()) {
        if (e->isAbstract())
            continue;
        FetchRequest request{e->name()};
        request.includesSubentities = false;
        for (ManagedObject* o : opened->fetch(request)) {
            Held h{o->holdValues(), {}};
            // A lazily loaded attribute is noted as an invalid QVariant, which the comparison at
            // the end skips. The copies are stored in the order of attributes() while the values
            // are looked up by each attribute's index, and the final loop uses one position for
            // both. It therefore relies on the attributes being listed in index order.
            for (const AttributeDescription& a : e->attributes())
                h.expected.push_back(a.options.loadsLazily ? QVariant() : h.values[static_cast<std::size_t>(a.index)]);
            held.push_back(std::move(h));
        }
    }
    // Guards the test itself: if the fetches gave next to nothing, the comparison at the end would
    // pass without having checked much.
    ASSERT_GT(held.size(), 20u);

    // A write after the read: the object takes values of its own, the held ones stay as read.
    auto lines = opened->fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    // Held before the two writes. If a write changed the block in place, the object would still
    // have these values and the check below would fail. The second line shows that writing to one
    // object leaves the neighbour made in the same read alone.
    const auto kept = lines[0]->holdValues();
    lines[0]->setStart(4321.0);
    lines[0]->setName(QStringLiteral("written after the read"));
    EXPECT_EQ(lines[0]->start(), std::optional(4321.0));
    EXPECT_FALSE(lines[0]->stillHasValues(kept));
    EXPECT_TRUE(lines[1]->stillHasValues(lines[1]->holdValues()));
    // The one undo() further down has to bring back the dump taken here and not the graph as it
    // was read. The edits above must therefore not share an undo step with the deletions below,
    // and the events are drained between the two.
    drainEvents();
    const std::string written = dumpGraph(*opened);

    // Deleting objects made together, and undoing it.
    ZNError error;
    ASSERT_TRUE(opened->deleteObject(opened->fetch<TScene>().front(), &error)) << error.message.toStdString();
    ASSERT_TRUE(opened->deleteObject(lines[1], &error)) << error.message.toStdString();
    drainEvents();
    EXPECT_NE(dumpGraph(*opened), written);
    undo->undo();
    EXPECT_EQ(dumpGraph(*opened), written);

    // A task's copy shares the values, and keeps them when the graph it came from goes first.
    std::unique_ptr<ObjectContext> copy = opened->createChildContext();
    EXPECT_EQ(dumpGraph(*copy), written);
    opened->setUndoManager(nullptr);
    // The context goes while the child copy, the held values and the undo manager are still alive.
    // Nothing they reach may belong to the context alone. The two reads that follow allocate a lot
    // at once, so memory released too early is likely to be overwritten and to show up in the
    // comparisons.
    opened.reset();
    // Fresh reads take the memory let go of, if it was.
    auto again = reopen();
    auto third = reopen();
    ASSERT_TRUE(again && third);
    EXPECT_EQ(dumpGraph(*again), saved);
    EXPECT_EQ(dumpGraph(*copy), written);
    // Runs after the source graph has gone and two others have been read. Invalid entries are
    // passed over: they are lazily loaded attributes or ones that had no value.
    for (const Held& h : held) {
        for (std::size_t i = 0; i < h.expected.size(); ++i) {
            if (h.expected[i].isValid()) {
                EXPECT_EQ(h.values[i], h.expected[i]);
            }
        }
    }
    copy.reset();
    EXPECT_EQ(dumpGraph(*third), saved);
}

TEST_P(StoreTest, AProjectReadByManyThreadsIsTheOneASerialReadGives)
{
    ObjectContext context(model);
    buildSampleGraph(context, 7, 350); // more lines than one range of numbers a thread reads
    ZNError error;
    ASSERT_TRUE(context.saveAs(path(QStringLiteral("large")), GetParam(), &error)) << error.message.toStdString();
    // As it came through the format under test, then as a .znproj.
    auto opened = ObjectContext::open(path(QStringLiteral("large")), model, &error);
    ASSERT_TRUE(opened) << error.message.toStdString();
    ASSERT_TRUE(opened->saveAs(path(QStringLiteral("large.znproj")), StoreFormat::SQLite, &error))
        << error.message.toStdString();
    const QString file = path(QStringLiteral("large.znproj"));
    std::string serial;
    {
        ParallelRead off(std::numeric_limits<qint64>::max(), 1);
        serial = openAndReadBack(file, model);
    }
    // The lists of numbers begin at the first entity, TProject, so the text before it is the plain
    // dump. Comparing that with the graph in memory proves the serial read right before it serves
    // as the reference below. Had the open failed, the marker would not be found, the whole error
    // text would be compared and the check would fail.
    EXPECT_EQ(serial.substr(0, serial.find("\nTProject:")), dumpGraph(context));
    for (int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        ParallelRead on(1, threads);
        EXPECT_EQ(openAndReadBack(file, model), serial);
        // Objects made on other threads live on in a task's copy after the graph read goes, while
        // fresh reads take the memory let go of.
        auto read = ObjectContext::open(file, model, &error);
        ASSERT_TRUE(read) << error.message.toStdString();
        std::unique_ptr<ObjectContext> copy = read->createChildContext();
        read.reset();
        EXPECT_EQ(openAndReadBack(file, model), serial);
        EXPECT_EQ(readBack(*copy), serial);
    }
    // Two reads at once (a project read for a merge, say): one has the reading threads, the
    // other reads on its own.
    ParallelRead on(1, 4);
    std::string elsewhere;
    // The other thread writes only its own string, and this thread looks at it only after join().
    // The tuning is set before the thread starts and restored at the end of the test, so both
    // reads run under the same setting.
    std::thread other([&] { elsewhere = openAndReadBack(file, model); });
    const std::string here = openAndReadBack(file, model);
    other.join();
    EXPECT_EQ(here, serial);
    EXPECT_EQ(elsewhere, serial);
}

TEST_P(StoreTest, AnInterruptedSaveLeavesTheOldFileWhole)
{
    ObjectContext context(model);
    const QString file = path(QStringLiteral("keep.project"));
    const std::string saved = saveSample(QStringLiteral("keep.project"), context);
    const QByteArray bytes = readAll(file);

    context.fetch<TLine>().front()->setStart(1234.0);
    qint64 newFileSize = 0;
    // The hook gets the path of the new file once it is written but before it takes the old one's
    // place. Returning false stops the save there, which is reported as a failed write. Returning
    // true lets it go on, as a later test does.
    context.setBeforeReplaceHook([&](const QString& temp) {
        newFileSize = QFileInfo(temp).size();
        return false; // the crash
    });
    ZNError error;
    EXPECT_FALSE(context.save(&error));
    EXPECT_GT(newFileSize, 0) << "stopped with the new file written";
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
    EXPECT_EQ(readAll(file), bytes);
    auto opened = ObjectContext::open(file, model, nullptr);
    ASSERT_TRUE(opened);
    EXPECT_EQ(dumpGraph(*opened), saved);
    // Hidden files are listed too, because a save's temporary file has a name starting with a dot
    // and an ordinary listing would not show it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.project")})
        << "no temporary file is left beside it";
    EXPECT_TRUE(context.hasChanges());
}

TEST_P(StoreTest, ASaveThatCannotStartFailsCleanly)
{
    ObjectContext context(model);
    buildSampleGraph(context, 1, 1);
    ZNError error;
    // The folder does not exist, so no file can be created in it. The context has never been
    // saved, which is why its path must still be empty afterwards.
    EXPECT_FALSE(context.saveAs(path(QStringLiteral("no such folder/p")), GetParam(), &error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
    EXPECT_TRUE(context.storePath().isEmpty()) << "a failed Save As does not move the document";
    EXPECT_TRUE(context.hasChanges());
}

TEST_P(StoreTest, EveryTruncationIsRefused)
{
    ObjectContext context(model);
    saveSample(QStringLiteral("whole"), context);
    const QByteArray bytes = readAll(path(QStringLiteral("whole")));
    const QString cut = path(QStringLiteral("cut"));
    // SQLite files are cut at page boundaries by a full disk; the others anywhere.
    const qsizetype step = GetParam() == StoreFormat::SQLite ? 4096 : 1 + bytes.size() / 300;
    for (qsizetype n = 0; n < bytes.size(); n += step) {
        SCOPED_TRACE(n);
        writeAll(cut, bytes.left(n));
        ZNError openedError;
        auto opened = ObjectContext::open(cut, model, &openedError);
        ASSERT_FALSE(opened);
        const int code = openedError.code;
        // Two codes are allowed because a very short piece may no longer show whose file it was,
        // while a longer one is known to be a store that ends too soon. Any other code, Corrupt
        // included, fails the test.
        EXPECT_TRUE(code == int(ObjectGraphError::Truncated) || code == int(ObjectGraphError::NotOurs))
            << openedError.message.toStdString();
        EXPECT_TRUE(openedError.message.contains(QStringLiteral("“cut”")));
    }
}

TEST_P(StoreTest, RollbackReturnsToTheSavedGraph)
{
    ObjectContext context(model);
    const std::string saved = saveSample(QStringLiteral("rb"), context);
    // This pointer is used again after the rollback. The rollback makes the graph anew instead of
    // resetting the old objects, so the old one must stay readable and report itself deleted.
    TLine* line = context.fetch<TLine>().front();
    line->setStart(-1.0);
    context.insert<TScene>();
    ZNError error;
    ASSERT_TRUE(context.rollback(&error)) << error.message.toStdString();
    EXPECT_EQ(dumpGraph(context), saved);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_TRUE(line->isDeleted()) << "objects held from before stay valid, flagged deleted";
    // Looking up each object by its id must give the very object the fetch gave. An index still
    // pointing at the objects from before the rollback would fail here.
    for (TLine* reread : context.fetch<TLine>())
        EXPECT_EQ(context.objectWithId(reread->objectId()), reread);
}

// Two copies of one project, each its own context on the same file: a save never replaces a
// version it did not read or write itself, until told to.
TEST_P(StoreTest, ASaveOverAnotherCopysSaveIsRefusedUntilAccepted)
{
    const QString file = path(QStringLiteral("shared.project"));
    ObjectContext first(model);
    saveSample(QStringLiteral("shared.project"), first);
    ZNError error;
    auto second = ObjectContext::open(file, model, &error);
    ASSERT_TRUE(second) << error.message.toStdString();
    EXPECT_FALSE(first.storeChangedOnDisk());

    second->fetch<TLine>().front()->setStart(2.0);
    ASSERT_TRUE(second->save(&error)) << error.message.toStdString();
    // Kept so that the refused save can be shown to have left every byte of the other copy's
    // version as it was.
    const QByteArray secondsVersion = readAll(file);
    EXPECT_FALSE(second->storeChangedOnDisk()) << "its own save is no change";
    EXPECT_TRUE(first.storeChangedOnDisk());

    first.fetch<TLine>().front()->setStart(1.0);
    int willSave = 0;
    // The observer listens to the first context only, so saves by the second are not counted. The
    // count must still be zero after the refusal, which shows that the check of the file comes
    // before the notification that lets others prepare for a save.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectContextWillSaveNotification), &first, [&](const Notification&) { ++willSave; }));
    EXPECT_FALSE(first.save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ChangedOnDisk));
    EXPECT_TRUE(error.message.contains(QStringLiteral("shared.project"))) << error.message.toStdString();
    EXPECT_EQ(willSave, 0) << "refused before anything is prepared for the save";
    EXPECT_EQ(readAll(file), secondsVersion);
    EXPECT_TRUE(first.hasChanges());

    // Accepting lets this context replace the version it has not read. The file then holds 1.0
    // from the first copy, and the 2.0 saved by the second is lost, which is what accepting means.
    first.acceptStoreOnDisk();
    ASSERT_TRUE(first.save(&error)) << error.message.toStdString();
    EXPECT_EQ(ObjectContext::open(file, model, nullptr)->fetch<TLine>().front()->start(), std::optional<double>(1.0));
    EXPECT_TRUE(second->storeChangedOnDisk()) << "and now the other copy is the one to ask";

    // Saved by another copy while this one writes: the rename is refused, the other's file kept.
    second->acceptStoreOnDisk();
    first.fetch<TLine>().front()->setStart(3.0);
    second->fetch<TLine>().front()->setStart(4.0);
    // The other context saves completely inside this one's hook, after the check at the start of
    // the save and before the rename. Since the hook returns true, only a second check just before
    // the rename can notice. The file must end up with 3.0 from the save in between and not 4.0
    // from the one that was refused.
    second->setBeforeReplaceHook([&](const QString&) {
        ZNError firstError;
        EXPECT_TRUE(first.save(&firstError)) << firstError.message.toStdString();
        return true;
    });
    EXPECT_FALSE(second->save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ChangedOnDisk));
    EXPECT_EQ(ObjectContext::open(file, model, nullptr)->fetch<TLine>().front()->start(), std::optional<double>(3.0));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("shared.project")})
        << "no temporary file is left beside it";
}

// Changed in place by another program (same file, new content and time), or moved away: the
// save neither replaces the other version nor writes a stale copy where the project was, until
// told to.
TEST_P(StoreTest, AFileRewrittenInPlaceCountsAsChangedAndAMovedOneAsGone)
{
    const QString file = path(QStringLiteral("touched.project"));
    ObjectContext context(model);
    saveSample(QStringLiteral("touched.project"), context);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    // The bytes are read before the file is opened for writing, so it gets back exactly its own
    // content. With the same file, size and bytes, only the time is left to tell that somebody
    // wrote it.
    writeAll(file, readAll(file)); // the same inode, the same size
    // As a program does a second later: the clock need not have moved since the save.
    const struct timespec later[2] = {{before.st_atim.tv_sec + 1, 0}, {before.st_mtim.tv_sec + 1, 0}};
    // The seconds go up by one and the fraction is set to zero. A file saved at 100.7 is then
    // marked 101.0, which is later whatever the fraction was. Without this, a rewrite within one
    // tick of the file system's clock could leave the time as it was.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), later, 0), 0);
    EXPECT_TRUE(context.storeChangedOnDisk());
    ZNError error;
    EXPECT_FALSE(context.save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ChangedOnDisk));

    context.acceptStoreOnDisk();
    const QString moved = path(QStringLiteral("moved.project"));
    ASSERT_TRUE(QFile::rename(file, moved));
    // Changed and gone are separate answers: with no file at the path there is no other version to
    // protect, so only the second one is true. The save is refused all the same, with a code of
    // its own, so that the user can be asked the right question.
    EXPECT_FALSE(context.storeChangedOnDisk());
    EXPECT_TRUE(context.storeGoneFromDisk());
    EXPECT_FALSE(context.save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::GoneFromDisk));
    EXPECT_TRUE(error.message.contains(QStringLiteral("moved"))) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    // Moved while the save writes: the new file is not put where the project was.
    ASSERT_TRUE(QFile::rename(moved, file));
    // The hook moves the project away itself and passes on the result of the move. The save is
    // thus told to go on and has to find out on its own that its target has left since it started.
    context.setBeforeReplaceHook([&](const QString&) { return QFile::rename(file, moved); });
    EXPECT_FALSE(context.save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::GoneFromDisk));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Without this the next save would call the hook again. The file is no longer at its old path,
    // so the move would fail, the hook would return false and the save would be stopped.
    context.setBeforeReplaceHook({});

    context.acceptStoreOnDisk(); // the user's answer: save it where it was
    ASSERT_TRUE(context.save(&error)) << error.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
}

// A file is known for the project it holds by its header alone: copies share the id, another
// project does not, and a file that is no store has none. A store followed to where its file was
// moved saves there, checked against the file it last wrote as before.
TEST_P(StoreTest, AFilesProjectIsKnownByItsStoreIdAndAMovedStoreIsSavedWhereItWent)
{
    ObjectContext context(model);
    saveSample(QStringLiteral("one.project"), context);
    const QString file = path(QStringLiteral("one.project"));
    EXPECT_EQ(ObjectContext::storeUUIDOf(file), context.storeUUID());
    ObjectContext other(model);
    saveSample(QStringLiteral("other.project"), other);
    EXPECT_EQ(ObjectContext::storeUUIDOf(path(QStringLiteral("other.project"))), other.storeUUID());
    EXPECT_NE(other.storeUUID(), context.storeUUID());
    writeAll(path(QStringLiteral("text.project")), "INT. KITCHEN - NIGHT\n");
    EXPECT_EQ(ObjectContext::storeUUIDOf(path(QStringLiteral("text.project"))), QString());
    EXPECT_EQ(ObjectContext::storeUUIDOf(path(QStringLiteral("none.project"))), QString());
    // Cut at 40 bytes, the file may or may not still hold its whole id, depending on the format.
    // Either answer is accepted, but a partial or different id is not, since the file would then
    // be taken for another project.
    QByteArray cut = readAll(file);
    cut.truncate(40);
    writeAll(path(QStringLiteral("cut.project")), cut);
    const QString fromCut = ObjectContext::storeUUIDOf(path(QStringLiteral("cut.project")));
    EXPECT_TRUE(fromCut.isEmpty() || fromCut == context.storeUUID()) << fromCut.toStdString();

    const QString moved = path(QStringLiteral("moved.project"));
    ASSERT_TRUE(QFile::rename(file, moved));
    // Changes only where the context looks for its file. What it remembers of the file it last
    // wrote stays in force, which is why the moved file counts neither as gone nor as changed.
    context.followStoreTo(moved);
    EXPECT_FALSE(context.storeGoneFromDisk());
    EXPECT_FALSE(context.storeChangedOnDisk());
    ZNError error;
    ASSERT_TRUE(context.save(&error)) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file)) << "nothing written where it was";
    EXPECT_EQ(ObjectContext::storeUUIDOf(moved), context.storeUUID());
    // Saved there by another program since: asked about, as on its own path.
    const QString written = path(QStringLiteral("written.project"));
    // The copy exists beside the original before that is removed, so it is a different file on
    // disk although the bytes are equal. Renaming it into place imitates a program that saves by
    // replacing the file, and the context must not be satisfied by equal content.
    ASSERT_TRUE(QFile::copy(moved, written));
    ASSERT_TRUE(QFile::remove(moved));
    ASSERT_TRUE(QFile::rename(written, moved));
    EXPECT_TRUE(context.storeChangedOnDisk());
    EXPECT_FALSE(context.save(&error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ChangedOnDisk));
}

TEST_P(StoreTest, AMissingRequiredValueStopsTheSaveBeforeAnythingIsWritten)
{
    ObjectContext context(model);
    auto* project = buildSampleGraph(context, 1, 1);
    // An empty optional takes the value away, and fps is required. The project comes straight from
    // the function that builds the graph, so its setting can be reached without a fetch.
    project->setting()->set(TSetting::Fps, std::optional<float>());
    ZNError error;
    EXPECT_FALSE(context.saveAs(path(QStringLiteral("p")), GetParam(), &error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::MissingValue));
    EXPECT_TRUE(error.message.contains(QStringLiteral("fps"))) << error.message.toStdString();
    // Hidden files count here as well, so the check also rules out a temporary file that was
    // started and left behind. The values have to be checked before any file is created.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_P(StoreTest, SeveralMissingValuesAreNamedInOneError)
{
    ObjectContext context(model);
    auto* project = buildSampleGraph(context, 1, 1);
    project->setting()->set(TSetting::Fps, std::optional<float>());
    // These two settings belong to no project and have no fps either. With the one emptied above
    // that makes three errors, so objects that nothing links to are checked too.
    context.insert<TSetting>();
    context.insert<TSetting>();
    ZNError error;
    EXPECT_FALSE(context.saveAs(path(QStringLiteral("p")), GetParam(), &error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::MissingValue));
    EXPECT_EQ(error.message, QStringLiteral("There are 3 validation errors:-A TSetting has no “fps”.\n"
                                            "A TSetting has no “fps”.\nA TSetting has no “fps”.\n"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Runs each StoreTest case three times, once per format, with the format's name at the end of the
// test's name so that a failure shows at once which store it came from.
INSTANTIATE_TEST_SUITE_P(Formats, StoreTest,
                         ::testing::Values(StoreFormat::SQLite, StoreFormat::Binary, StoreFormat::XML),
                         [](const auto& testCase) { return std::string(formatName(testCase.param)); });

// ---------------------------------------------------------------- bad files

class BadFileTest : public ::testing::Test {
protected:
    // The context is gone when this returns, so the caller has only the file to work with. As the
    // function returns a value, a failed save is recorded and the path is returned even so.
    QString save(StoreFormat format, const QString& name)
    {
        ObjectContext context(model);
        buildSampleGraph(context, 1, 2);
        ZNError error;
        EXPECT_TRUE(context.saveAs(dir.filePath(name), format, &error));
        return dir.filePath(name);
    }
    QTemporaryDir dir;
    std::shared_ptr<ObjectModel> model = makeTestModel();
};

constexpr const char* kUuid = "0D6E3C52-7A41-4C1B-9E55-2F0A0B1C2D3E";

// The id goes in unescaped, so that a test can pass one that is no UUID. The next object number
// stays 1 whatever objects are given, and a chain of 200 scenes still opens with it. The reader
// therefore cannot rely on that attribute alone for the highest number in use.
QByteArray xmlStore(const char* uuid, const QByteArray& objects)
{
    return QByteArray("<zarnel-object-graph schemaVersion=\"1\" storeUUID=\"") + uuid + "\" nextObjectNumber=\"1\">" +
           objects + "</zarnel-object-graph>";
}

// An empty graph in the binary store under the given schema version.
QByteArray binaryStore(const QCborValue& version)
{
    // The body is an array of five parts: the format's name, the schema version, the store id, the
    // next object number and the list of entities. The header is worked out from the finished
    // body, so the two agree and the version is the only thing a reader can object to.
    const QByteArray body = QCborValue(QCborArray{QStringLiteral("zarnel-object-graph"), version,
                                                  QString::fromLatin1(kUuid), 1, QCborArray()})
                                .toCbor();
    return detail::binaryStoreHeader(body) + body;
}

// Scenes 1..count, each the parent of the next; the first one's parent is scene `top` (0: none).
QByteArray nodeChain(int count, int top)
{
    // The argument top decides whether the chain is sound. With (2, 2), scene 1 names 2 as its
    // parent and scene 2 names 1, which closes a circle. With (1, 1), one scene is its own parent.
    // With top 0, scene 1 gets no link and the chain has a root.
    QByteArray out;
    for (int id = 1; id <= count; ++id) {
        const int parent = id == 1 ? top : id - 1;
        out += "<object entity=\"TScene\" id=\"" + QByteArray::number(id) + "\">";
        if (parent)
            out += "<to-one name=\"parent\" id=\"" + QByteArray::number(parent) + "\"/>";
        out += "</object>";
    }
    return out;
}

// Scenes under the given numbers, each with the parent it names (0: none), in the binary store.
QByteArray binaryScenes(const std::vector<std::pair<qint64, qint64>>& scenes, qint64 nextId)
{
    // A row starts with the object's number, followed by one field for each name listed for the
    // entity, here only the parent. The scenes come as a list and not as a map, so the caller
    // decides their order in the file and can also repeat a number.
    QCborArray rows;
    for (const auto& [id, parent] : scenes)
        rows.append(QCborArray{id, parent ? QCborValue(parent) : QCborValue(nullptr)});
    const QCborArray entity{QStringLiteral("TScene"), QCborArray(), QCborArray{QStringLiteral("parent")}, QCborArray(),
                            rows};
    // One array braced alone would be copied, not nested, by clang: each is wrapped in a value.
    const QByteArray body = QCborValue(QCborArray{QStringLiteral("zarnel-object-graph"), 1, QString::fromLatin1(kUuid),
                                                  nextId, QCborArray{QCborValue(entity)}})
                                .toCbor();
    return detail::binaryStoreHeader(body) + body;
}

TEST_F(BadFileTest, ObjectsAreFoundByNumberHoweverFarApartTheNumbersAre)
{
    // Numbers close together and numbers far past what the file's size suggests; links between
    // them either way.
    const qint64 far = qint64(1) << 40;
    const QString p = dir.filePath(QStringLiteral("apart.bin"));
    // Scene 2 links to 5,000,000, that one to 2^40, and the last one back to 1. Some links lead to
    // rows further on in the file and one to an earlier row, so links can be resolved only once
    // all rows are known.
    writeAll(p, binaryScenes({{1, 0}, {2, 5'000'000}, {5'000'000, far}, {far, 1}}, far + 1));
    ZNError openedError;
    auto opened = ObjectContext::open(p, model, &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    auto scene = [&](qint64 id) {
        return opened->objectWithId(ObjectId{QString::fromLatin1(kUuid), QStringLiteral("TScene"), id});
    };
    const std::pair<qint64, qint64> links[] = {{2, 5'000'000}, {5'000'000, far}, {far, 1}};
    for (const auto& [id, parent] : links) {
        SCOPED_TRACE(id);
        ASSERT_NE(scene(id), nullptr);
        EXPECT_EQ(scene(id)->get(TNode::Parent), scene(parent));
    }
    EXPECT_EQ(scene(1)->get(TNode::Parent), nullptr);
    EXPECT_EQ(scene(3), nullptr);
    // Numbers are shared by all entities, so a number in use by an object of another entity must
    // not be found under this one.
    EXPECT_EQ(opened->objectWithId(ObjectId{QString::fromLatin1(kUuid), QStringLiteral("TLine"), 1}), nullptr)
        << "the number is a scene's";

    // The index by number follows what happens after the open.
    auto* made = opened->insert<TScene>();
    // The file gives 2^40 + 1 as its next number, so a new object has to start there and not in
    // one of the large gaps below it.
    EXPECT_GT(made->idNumber(), far);
    EXPECT_EQ(scene(made->idNumber()), made);
    ZNError error;
    ASSERT_TRUE(opened->deleteObject(scene(5'000'000), &error));
    EXPECT_EQ(scene(5'000'000), nullptr);

    // One repeat is a small number and the other lies far beyond the rest. If the reader keeps
    // close and distant numbers in different ways, each way has to notice a repeat.
    for (qint64 repeated : {qint64(2), far}) {
        SCOPED_TRACE(repeated);
        writeAll(p, binaryScenes({{1, 0}, {2, 0}, {far, 0}, {repeated, 0}}, far + 1));
        EXPECT_FALSE(ObjectContext::open(p, model, &openedError));
        EXPECT_EQ(openedError.code, static_cast<int>(ObjectGraphError::Corrupt));
    }
}

// One scene whose name, start and an attribute the model does not know are written by the
// given functions, in the binary store.
QByteArray binarySceneWith(const std::function<void(QCborStreamWriter&)>& name,
                           const std::function<void(QCborStreamWriter&)>& start,
                           const std::function<void(QCborStreamWriter&)>& unknown)
{
    // Written through the stream writer because a value tree would choose the encoding itself,
    // while these tests need control over the bytes. The layout is the one binaryScenes() writes.
    // The row has four fields: the number 1, then whatever the three functions write for name,
    // start and the attribute the model does not know, which the reader has to step over.
    QByteArray body;
    QCborStreamWriter w(&body);
    w.startArray(5);
    w.append(QLatin1String("zarnel-object-graph"));
    w.append(1);
    w.append(QLatin1String(kUuid));
    w.append(2);
    w.startArray(1);
    w.startArray(5);
    w.append(QLatin1String("TScene"));
    w.startArray(3);
    for (const char* attribute : {"name", "start", "retired"})
        w.append(QLatin1String(attribute));
    w.endArray();
    w.startArray(0);
    w.endArray();
    w.startArray(0);
    w.endArray();
    w.startArray(1);
    w.startArray(4);
    w.append(1);
    name(w);
    start(w);
    unknown(w);
    w.endArray();
    w.endArray();
    w.endArray();
    w.endArray();
    w.endArray();
    return detail::binaryStoreHeader(body) + body;
}

TEST_F(BadFileTest, BinaryValuesInEveryEncodingAreReadAndDamageIsRefused)
{
    using Write = std::function<void(QCborStreamWriter&)>;
    const Write text = [](QCborStreamWriter& w) { w.append(QStringLiteral("Scène")); };
    const Write real = [](QCborStreamWriter& w) { w.append(2.5); };
    const Write nothing = [](QCborStreamWriter& w) { w.append(nullptr); };
    // Writes past the stream writer, straight to its buffer, so the writer does not count these
    // bytes as an item. That leaves the output as intended, because an array begun with a length
    // has no end mark and closing it writes nothing. The bytes are captured by value, since the
    // function runs only when its case is reached.
    auto raw = [](QByteArray bytes) { return Write([bytes](QCborStreamWriter& w) { w.device()->write(bytes); }); };
    // Makes an array holding an array and so on, depth times, with a zero in the middle. A depth
    // of 500 must open and 20000 must be refused, so the reader's limit lies somewhere between and
    // has to act before the nesting uses up the stack.
    auto nested = [](int depth) {
        return Write([depth](QCborStreamWriter& w) {
            for (int i = 0; i < depth; ++i)
                w.startArray(1);
            w.append(0);
            for (int i = 0; i < depth; ++i)
                w.endArray();
        });
    };
    struct Case {
        const char* what;
        Write name, start, unknown;
        bool opens;
    };
    // Cases whose bytes contain a zero give their length, because a QByteArray made from a plain
    // literal stops at the first zero. Each case damages one field at most, so the other two show
    // that nothing else is at fault.
    const std::vector<Case> cases = {
        {"plain values", text, real, nothing, true},
        {"a text in chunks", raw("\x7f\x62Sc\x64\xc3\xa8ne\xff"), real, nothing, true},
        {"a half-precision number", text, raw(QByteArray("\xf9\x41\x00", 3)), nothing, true},
        {"a single-precision number", text, raw(QByteArray("\xfa\x40\x20\x00\x00", 5)), nothing, true},
        {"an unknown value that is a map, a tag and chunks", text, real,
         raw(QByteArray("\xa2\x01\x9f\x02\xff\xc1\x1a\x00\x01\x00\x00\x5f\x41\x00\xff", 15)), true},
        {"an unknown value nested deep but not too deep", text, real, nested(500), true},
        {"an unknown value nested past any project", text, real, nested(20000), false},
        {"a text that is not UTF-8", raw("\x62\xc3\x28"), real, nothing, false},
        {"a text running past the end", raw("\x7a\x7f\xff\xff\xff"), real, nothing, false},
        {"a chunk of the wrong kind", raw(QByteArray("\x7f\x41\x00\xff", 4)), real, nothing, false},
        {"a number that is a text", text, text, nothing, false},
        {"a stray break", text, raw("\xff"), nothing, false},
        {"a reserved head", text, raw("\x1c"), nothing, false},
    };
    const QString p = dir.filePath(QStringLiteral("values.bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(p, binarySceneWith(c.name, c.start, c.unknown));
        ZNError openedError;
        auto opened = ObjectContext::open(p, model, &openedError);
        // Compares the outcome with the case's own expectation, so a wrongly accepted file fails
        // as surely as a wrongly refused one. The header is computed from the damaged body and
        // agrees with it, so the refusal has to come from reading the values. Every case that
        // opens must give the same name and start as the plain one, however they were encoded.
        ASSERT_EQ(bool(opened), c.opens) << openedError.message.toStdString();
        if (!opened) {
            EXPECT_EQ(openedError.code, static_cast<int>(ObjectGraphError::Corrupt));
            continue;
        }
        TScene* scene = opened->fetch<TScene>().front();
        EXPECT_EQ(scene->get(TNode::Name), QStringLiteral("Scène"));
        EXPECT_EQ(scene->get(TScene::Start), 2.5);
    }
}

TEST_F(BadFileTest, ScenesNestedAsDeepAsAScriptCouldBeLoad)
{
    const QString p = dir.filePath(QStringLiteral("nested.xml"));
    // Scene 1 has no parent and each of the others lies in the one before. The table of bad files
    // has a chain of 1100 that must be refused, so the allowed depth lies between the two.
    writeAll(p, xmlStore(kUuid, nodeChain(200, 0)));
    ZNError openedError;
    auto opened = ObjectContext::open(p, model, &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    EXPECT_EQ(opened->count(FetchRequest{.entityName = QStringLiteral("TScene")}), 200u);
}

TEST_F(BadFileTest, EachKindOfBadFileGetsItsOwnError)
{
    // The file is made by a function so that it is written just before it is opened, with the
    // case's description already in the trace should making it fail.
    struct Case {
        const char* what;
        std::function<QString()> make;
        ObjectGraphError expected;
    };
    auto file = [this](const char* name, const QByteArray& bytes) {
        const QString p = dir.filePath(QString::fromLatin1(name));
        writeAll(p, bytes);
        return p;
    };
    // Starts from a properly saved file and changes only what the given function touches, so that
    // the error can be put down to that one change.
    auto edited = [this](StoreFormat format, const char* name, const std::function<void(QByteArray&)>& edit) {
        const QString p = save(format, QString::fromLatin1(name));
        QByteArray bytes = readAll(p);
        edit(bytes);
        writeAll(p, bytes);
        return p;
    };
    // Saves with the model at version 3 and returns the path. The fixture's model is older, so the
    // file is sound in itself and may be refused only for its version.
    auto newer = [this](StoreFormat format, const char* name) {
        ObjectContext context(makeTestModel(3));
        buildSampleGraph(context, 1, 1);
        ZNError error;
        EXPECT_TRUE(context.saveAs(dir.filePath(QString::fromLatin1(name)), format, &error));
        return dir.filePath(QString::fromLatin1(name));
    };
    // The expected codes keep four situations apart: no file, a file of another kind, a store of
    // ours that is damaged, and a store from a newer schema. In the last of these the user's file
    // is whole, so it must not be called corrupt. The version past any int is 2^32 + 1: cut to 32
    // bits it would be 1 and the file would be taken for a current one. The largest 64-bit object
    // number is refused because no number is left for the next object.
    const std::vector<Case> cases = {
        {"missing", [this] { return dir.filePath(QStringLiteral("nothing here")); }, ObjectGraphError::FileNotFound},
        {"empty file", [&] { return file("empty", {}); }, ObjectGraphError::NotOurs},
        {"a PNG", [&] { return file("png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); },
         ObjectGraphError::NotOurs},
        {"plain text", [&] { return file("txt", "Scene 1\nANNA: Hello\n"); }, ObjectGraphError::NotOurs},
        {"another XML", [&] { return file("other.xml", "<?xml version=\"1.0\"?><plist><dict/></plist>"); },
         ObjectGraphError::NotOurs},
        {"another SQLite database",
         [&] {
             // A real database of someone else's: our metadata table is missing.
             ObjectContext c(model);
             ZNError e;
             const QString p = dir.filePath(QStringLiteral("foreign.sqlite"));
             EXPECT_TRUE(c.saveAs(p, StoreFormat::SQLite, &e));
             QByteArray bytes = readAll(p);
             // The schema's texts are UTF-16: rename our table in place.
             const QString from = QStringLiteral("zn_metadata"), to = QStringLiteral("xx_metadata");
             // The size is in UTF-16 units, hence twice as many bytes: the 11 characters of the
             // name make 22. Both names have the same length, so replacing one by the other moves
             // nothing else in the database, and it stays a valid file that merely lacks our
             // table.
             const QByteArray a(reinterpret_cast<const char*>(from.utf16()), from.size() * 2);
             const QByteArray b(reinterpret_cast<const char*>(to.utf16()), to.size() * 2);
             EXPECT_GE(bytes.indexOf(a), 0);
             bytes.replace(a, b);
             writeAll(p, bytes);
             return p;
         },
         ObjectGraphError::NotOurs},
        {"SQLite with a damaged page",
         [&] { return edited(StoreFormat::SQLite, "damaged.sqlite", [](QByteArray& b) { b[4096] = '\x7f'; }); },
         ObjectGraphError::Corrupt},
        {"binary with a flipped byte",
         [&] { return edited(StoreFormat::Binary, "flip.bin", [](QByteArray& b) { b[b.size() / 2] ^= 0x20; }); },
         ObjectGraphError::Corrupt},
        {"binary with bytes appended",
         [&] { return edited(StoreFormat::Binary, "long.bin", [](QByteArray& b) { b.append("junk"); }); },
         ObjectGraphError::Corrupt},
        {"XML with a broken tag",
         [&] {
             return edited(StoreFormat::XML, "tag.xml", [](QByteArray& b) { b.replace("</object>", "</objekt>"); });
         },
         ObjectGraphError::Corrupt},
        {"XML with a text where a number belongs",
         [&] {
             return edited(StoreFormat::XML, "kind.xml", [](QByteArray& b) {
                 // The text searched for is 12 characters long, so the insertion lands at the
                 // start of the value and a take of 7 would become x7.
                 const qsizetype at = b.indexOf("name=\"take\">");
                 b.insert(at + 12, "x");
             });
         },
         ObjectGraphError::Corrupt},
        {"XML with a link to a missing object",
         [&] {
             return edited(StoreFormat::XML, "link.xml", [](QByteArray& b) {
                 // The text searched for is 26 characters long, so the digit goes in front of the
                 // parent's number. A parent of 3 becomes 93, which is higher than any number in
                 // so small a graph.
                 const qsizetype at = b.indexOf("<to-one name=\"parent\" id=\"");
                 b.insert(at + 26, "9");
             });
         },
         ObjectGraphError::Corrupt},
        {"XML whose store id is not a UUID (it goes into object URIs)",
         [&] { return file("id.xml", xmlStore("a/b", "<object entity=\"TScene\" id=\"1\"/>")); },
         ObjectGraphError::Corrupt},
        {"XML with an object number that leaves no next one",
         [&] { return file("last.xml", xmlStore(kUuid, "<object entity=\"TScene\" id=\"9223372036854775807\"/>")); },
         ObjectGraphError::Corrupt},
        {"binary whose version is a floating-point number", [&] { return file("double.bin", binaryStore(1.0)); },
         ObjectGraphError::Corrupt},
        {"binary whose version is past any int (not version 1 again)",
         [&] { return file("wide.bin", binaryStore(qint64(1) << 32 | 1)); }, ObjectGraphError::NewerSchema},
        {"XML in which a scene is its own grandparent",
         [&] { return file("cycle.xml", xmlStore(kUuid, nodeChain(2, 2))); }, ObjectGraphError::Corrupt},
        {"XML in which a scene is its own parent", [&] { return file("self.xml", xmlStore(kUuid, nodeChain(1, 1))); },
         ObjectGraphError::Corrupt},
        {"XML with scenes nested past any script",
         [&] { return file("deep.xml", xmlStore(kUuid, nodeChain(1100, 0))); }, ObjectGraphError::Corrupt},
        {"SQLite from a newer version", [&] { return newer(StoreFormat::SQLite, "new.sqlite"); },
         ObjectGraphError::NewerSchema},
        {"binary from a newer version", [&] { return newer(StoreFormat::Binary, "new.bin"); },
         ObjectGraphError::NewerSchema},
        {"XML from a newer version", [&] { return newer(StoreFormat::XML, "new.xml"); }, ObjectGraphError::NewerSchema},
    };
    // ASSERT stops at the first file that opens by mistake, while a wrong code lets the remaining
    // cases run. Each error must also carry a message, as that is what the user gets to see.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = c.make();
        ZNError openedError;
        auto opened = ObjectContext::open(p, model, &openedError);
        ASSERT_FALSE(opened);
        EXPECT_EQ(openedError.code, static_cast<int>(c.expected)) << openedError.message.toStdString();
        EXPECT_FALSE(openedError.message.isEmpty());
    }
}

TEST_F(BadFileTest, AnOlderStoreIsMigratedThroughTheHook)
{
    const QString p = save(StoreFormat::SQLite, QStringLiteral("v1"));
    ZNError openedError;
    // The file was saved under the default model and is opened under version 2, which has an
    // attribute the file does not contain.
    auto opened = ObjectContext::open(p, makeTestModel(2), &openedError);
    ASSERT_TRUE(opened) << openedError.message.toStdString();
    for (TLine* l : opened->fetch<TLine>()) {
        // The hook fills loop with ten times the reel, so a reel of 3 gives 30 and a line without
        // a reel gives 0. The expected value is worked out from each line, which shows that the
        // hook saw the attributes already stored. The value is read by name, as an attribute that
        // only the newer model has.
        const QVariant loop = l->value(QStringLiteral("loop"));
        ASSERT_TRUE(loop.isValid()) << "filled by the hook";
        EXPECT_EQ(loop.toLongLong(), qint64(l->get(TLine::Reel).value_or(0)) * 10);
    }
    EXPECT_FALSE(opened->hasChanges());
}

// ---------------------------------------------------------------- lazy values

TEST_F(BadFileTest, LargeValuesStayInTheFileUntilReadAndSurviveSaves)
{
    const QString p = save(StoreFormat::SQLite, QStringLiteral("lazy"));
    // The same bytes the sample graph puts in its first wave: multiples of 7 cut to one byte, so
    // that position 37 holds 259 - 256 = 3.
    QByteArray expected(4096, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i * 7);
    {
        // Saved in place and under a new name before ever being read: still all there.
        auto opened = ObjectContext::open(p, model, nullptr);
        ASSERT_TRUE(opened);
        ZNError error;
        ASSERT_TRUE(opened->save(&error));
        ASSERT_TRUE(opened->saveAs(dir.filePath(QStringLiteral("moved")), StoreFormat::SQLite, &error));
        // The original goes before the samples have been read even once. Both saves must have
        // carried them along unread, and the context must still reach them after its first file
        // has lost its name.
        QFile::remove(p);
        EXPECT_EQ(opened->fetch<TWave>().front()->get(TWave::Samples), std::optional(expected));
    }
}

// Values of megabytes come back byte for byte, whether the saved graph held them in memory or
// still left them in the file it came from.
TEST_F(BadFileTest, LargeValuesComeBackWhole)
{
    // The 5 bytes over three megabytes keep the size from being a multiple of any round block
    // size, so a short last piece is tested too. In the pattern, i * 31 alone repeats every 256
    // bytes. Adding i / 4099 shifts it as it goes on: position 0 holds 0 and position 8192 holds
    // 1, so a block that is repeated or put in the wrong place shows up.
    QByteArray large(3 * (1 << 20) + 5, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 + i / 4099);
    ObjectContext context(model);
    buildSampleGraph(context, 1, 2);
    context.fetch<TWave>().front()->set(TWave::Samples, std::optional(large));
    ZNError error;
    const QString first = dir.filePath(QStringLiteral("first.znproj"));
    const QString second = dir.filePath(QStringLiteral("second.znproj"));
    ASSERT_TRUE(context.saveAs(first, StoreFormat::SQLite, &error)) << error.message.toStdString();
    auto opened = ObjectContext::open(first, model, &error);
    ASSERT_TRUE(opened) << error.message.toStdString();
    // The opened context has not been asked for the samples, so this save has to bring them over
    // from the first file. The save before it wrote them from memory.
    ASSERT_TRUE(opened->saveAs(second, StoreFormat::SQLite, &error)) << error.message.toStdString();
    auto reopened = ObjectContext::open(second, model, &error);
    ASSERT_TRUE(reopened) << error.message.toStdString();
    EXPECT_EQ(reopened->fetch<TWave>().front()->get(TWave::Samples), std::optional(large));
    EXPECT_EQ(dumpGraph(*reopened), dumpGraph(context));
}

// Large values are read from the file they were opened from however that file is renamed,
// moved or replaced meanwhile: every save of the open project still holds the waveform.
TEST_F(BadFileTest, AProjectMovedAwayWhileOpenStillSavesItsLargeValues)
{
    QByteArray expected(4096, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i * 7);
    // The file is moved by one function and saved by another, so the ways of losing it combine
    // freely with the ways of saving. savedTo names the file to open afterwards: the old name for
    // a save in place, the new one otherwise.
    struct Case {
        const char* what;
        std::function<void(const QString& file)> move;
        std::function<bool(ObjectContext&, ZNError*)> save;
        QString savedTo; // file name, in dir
    };
    auto renamed = [this](const QString& file) {
        ASSERT_TRUE(QFile::rename(file, dir.filePath(QStringLiteral("renamed"))));
    };
    auto moved = [this](const QString& file) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
        ASSERT_TRUE(QFile::rename(file, dir.filePath(QStringLiteral("elsewhere/p"))));
    };
    auto removed = [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); };
    auto saveAs = [this](const char* name, StoreFormat format) {
        // The name and format are captured by value because the returned function runs long after
        // this call has ended.
        return [this, name, format](ObjectContext& c, ZNError* e) {
            return c.saveAs(dir.filePath(QString::fromLatin1(name)), format, e);
        };
    };
    // Where it was, as the user chose once told the file had gone.
    auto inPlace = [](ObjectContext& c, ZNError* e) {
        // Without accepting first, the save would be refused with GoneFromDisk, since the file is
        // no longer where the context expects it.
        c.acceptStoreOnDisk();
        return c.save(e);
    };
    const std::vector<Case> cases = {
        {"renamed, then saved", renamed, inPlace, QStringLiteral("p")},
        {"renamed, then saved as .znproj", renamed, saveAs("as.znproj", StoreFormat::SQLite),
         QStringLiteral("as.znproj")},
        {"renamed, then saved as .znprojb", renamed, saveAs("as.znprojb", StoreFormat::Binary),
         QStringLiteral("as.znprojb")},
        {"moved to another folder, then saved", moved, inPlace, QStringLiteral("p")},
        {"deleted, then saved as XML", removed, saveAs("as.xml", StoreFormat::XML), QStringLiteral("as.xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = save(StoreFormat::SQLite, QStringLiteral("p"));
        ZNError openedError;
        auto opened = ObjectContext::open(p, model, &openedError);
        ASSERT_TRUE(opened);
        c.move(p);
        // An edit to something other than the samples, made after the move. The samples themselves
        // remain unread until the save needs them.
        opened->fetch<TLine>().front()->setStart(99.0);
        ZNError error;
        ASSERT_TRUE(c.save(*opened, &error)) << error.message.toStdString();
        ZNError reopenedError;
        auto reopened = ObjectContext::open(dir.filePath(c.savedTo), model, &reopenedError);
        ASSERT_TRUE(reopened) << reopenedError.message.toStdString();
        EXPECT_EQ(reopened->fetch<TWave>().front()->get(TWave::Samples), std::optional(expected));
        // And once more from the saved file, which now holds the values.
        ASSERT_TRUE(opened->save(&error)) << error.message.toStdString();
        EXPECT_EQ(opened->fetch<TWave>().front()->get(TWave::Samples), std::optional(expected));
        // Both contexts are reset before the directory is emptied, so that nothing still works
        // with the files being removed. The next case then starts from an empty directory and
        // saves a new project under the same name.
        opened->reset();
        reopened->reset();
        for (const QFileInfo& entry :
             QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
    }
}

// ---------------------------------------------------------------- where and how a save writes

class SaveFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A project saved at name, opened again, with one edit waiting to be saved.
    std::unique_ptr<ObjectContext> openEdited(const QString& name, StoreFormat format = StoreFormat::SQLite)
    {
        {
            // This context lives only in the inner block, so from then on the project is known
            // through its file alone. On failure a null pointer is returned with the error already
            // recorded. The edit to 77.0 is the value a later check looks for to see that a save
            // took effect.
            ObjectContext context(model);
            buildSampleGraph(context, 1, 2);
            ZNError error;
            EXPECT_TRUE(context.saveAs(path(name), format, &error)) << error.message.toStdString();
        }
        ZNError openedError;
        auto opened = ObjectContext::open(path(name), model, &openedError);
        EXPECT_TRUE(opened) << openedError.message.toStdString();
        if (!opened)
            return nullptr;
        opened->fetch<TLine>().front()->setStart(77.0);
        return opened;
    }
    double firstStart(const QString& file)
    {
        // Returns -1 both when the file does not open and when the line has no start. No test with
        // this fixture stores that value, so the caller's comparison fails in either case.
        ZNError openedError;
        auto opened = ObjectContext::open(file, model, &openedError);
        EXPECT_TRUE(opened) << openedError.message.toStdString();
        return opened ? opened->fetch<TLine>().front()->start().value_or(-1) : -1;
    }
    QStringList entries() const
    {
        // Lists hidden entries for the sake of temporary files, and system entries because links
        // that lead nowhere are listed only as such. Sorting by name lets the result be compared
        // with a fixed list.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir dir;
    std::shared_ptr<ObjectModel> model = makeTestModel();
};

TEST_F(SaveFileTest, StaleTemporariesOfThisProjectGoWhenItIsOpenedOrSaved)
{
    for (const bool bySave : {false, true}) {
        SCOPED_TRACE(bySave ? "saved" : "opened");
        auto context = openEdited(QStringLiteral("p.znproj"));
        // A temporary name is a dot, the project's file name, another dot and six letters or
        // digits. The names to be kept each differ in a single way: another project, seven
        // characters, no leading dot, or a file that is locked.
        const QStringList left = {QStringLiteral(".p.znproj.a1B2c3"), QStringLiteral(".p.znproj.ZZZZZZ")};
        const QStringList kept = {
            QStringLiteral(".other.znproj.a1B2c3"), // another project's
            QStringLiteral(".p.znproj.a1B2c3d"), // not our pattern
            QStringLiteral("p.znproj.a1B2c3"), // not hidden
            QStringLiteral(".p.znproj.Live00"), // a save still writing it
        };
        for (const QString& name : left + kept)
            writeAll(path(name), "left over");
        QFile live(path(QStringLiteral(".p.znproj.Live00")));
        ASSERT_TRUE(live.open(QIODevice::ReadOnly));
        // The lock belongs to this open handle, so the context meets it as a conflict when it
        // opens the same file for itself, even within one process. That is how a temporary still
        // being written is told from one left behind. LOCK_NB makes a failure show at once instead
        // of waiting.
        ASSERT_EQ(::flock(live.handle(), LOCK_EX | LOCK_NB), 0);
        if (bySave) {
            ZNError error;
            ASSERT_TRUE(context->save(&error)) << error.message.toStdString();
        } else {
            ASSERT_TRUE(ObjectContext::open(path(QStringLiteral("p.znproj")), model, nullptr));
        }
        QStringList expected = kept + QStringList{QStringLiteral("p.znproj")};
        expected.sort();
        EXPECT_EQ(entries(), expected);
        // Closing gives up the lock. The kept files are then removed by hand, so that the second
        // round starts with the same directory as the first.
        live.close();
        for (const QString& name : kept)
            QFile::remove(path(name));
    }
}

TEST_F(SaveFileTest, ASymlinkedProjectIsSavedThroughToItsTarget)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    auto context = openEdited(QStringLiteral("real/p.znproj"));
    // Relative, and a link to a link.
    ASSERT_EQ(::symlink("real/p.znproj", QFile::encodeName(path(QStringLiteral("link1"))).constData()), 0);
    // The chain is link2 to link1 to the project in the folder real. The first target is relative
    // and holds from the link's own folder, not from the working directory. A save that resolved
    // only one step, or renamed onto the path it was given, would replace a link by a file.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("link1")), path(QStringLiteral("link2"))));
    auto viaLink = ObjectContext::open(path(QStringLiteral("link2")), model, nullptr);
    ASSERT_TRUE(viaLink);
    viaLink->fetch<TLine>().front()->setStart(55.0);
    ZNError error;
    ASSERT_TRUE(viaLink->save(&error)) << error.message.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link1"))).isSymLink());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link2"))).isSymLink());
    EXPECT_EQ(firstStart(path(QStringLiteral("real/p.znproj"))), 55.0);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("link1"), QStringLiteral("link2"), QStringLiteral("real")}));
    // The temporary file has to be made beside the real project, since a rename works only within
    // one file system, and it must be gone from that folder too.
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("p.znproj")});
}

TEST_F(SaveFileTest, AReadOnlyProjectIsRefusedAndOtherPermissionsAreKept)
{
    for (const StoreFormat format : {StoreFormat::SQLite, StoreFormat::Binary}) {
        SCOPED_TRACE(static_cast<int>(format));
        const QString file = path(QStringLiteral("p.znproj"));
        auto context = openEdited(QStringLiteral("p.znproj"), format);
        // Replacing a file by renaming needs permission to write to the folder, not to the file,
        // so the system would let this save through. The context has to look at the file's own
        // permission to refuse it.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        const QByteArray before = readAll(file);
        ZNError error;
        EXPECT_FALSE(context->save(&error));
        EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
        EXPECT_TRUE(error.message.contains(QStringLiteral("“p.znproj”"))) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(QStringLiteral("read-only"))) << error.message.toStdString();
        EXPECT_EQ(readAll(file), before);
        EXPECT_TRUE(context->hasChanges());

        // The same context, with the same waiting edit, must now succeed, so a change of
        // permissions alone does not count as another program's version. The new file has to take
        // over mode 0640, which it would not get by chance from the way temporary files are
        // usually created. The mask 07777 drops the bits that tell the kind of file.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        ASSERT_TRUE(context->save(&error)) << error.message.toStdString();
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(firstStart(file), 77.0);
        QFile::remove(file);
    }
}

// A file size limit stands in for a full disk: both stop the write with the system's reason.
TEST_F(SaveFileTest, AFailedWriteNamesTheProjectAndTheCause)
{
    struct Limit {
        explicit Limit(rlim_t bytes)
        {
            // Only the soft limit is lowered. The hard limit stays, so the destructor may raise
            // the soft one again without special rights. Going over the limit sends SIGXFSZ, which
            // would end the process by default. Once the signal is ignored, the write fails with
            // EFBIG instead.
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit lower = saved;
            lower.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &lower);
            previous = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~Limit()
        {
            // The limit and the signal handler apply to the whole process, so both are put back as
            // soon as the scope ends, before any other file is written.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        rlimit saved{};
        void (*previous)(int) = nullptr;
    };
    // The expected text comes from strerror itself, so the comparison holds in whatever language
    // the system gives its messages.
    const QString cause = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const StoreFormat format : {StoreFormat::SQLite, StoreFormat::Binary, StoreFormat::XML}) {
        SCOPED_TRACE(static_cast<int>(format));
        ObjectContext context(model);
        buildSampleGraph(context, 1, 1);
        context.fetch<TWave>().front()->set(TWave::Samples, std::optional(QByteArray(1 << 20, 'x')));
        ZNError error;
        {
            // The limit is 65536 bytes and the samples alone take 1048576, so the save must run
            // into it in each format. The scope covers nothing but the save.
            const Limit limit(64 * 1024);
            EXPECT_FALSE(context.saveAs(path(QStringLiteral("big.znproj")), format, &error));
        }
        EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
        EXPECT_TRUE(error.message.contains(QStringLiteral("“big.znproj”"))) << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(cause)) << error.message.toStdString();
        EXPECT_FALSE(error.message.contains(QStringLiteral("Unknown"))) << error.message.toStdString();
        EXPECT_TRUE(entries().isEmpty()) << entries().join(u' ').toStdString();
    }
}

// ---------------------------------------------------------------- crafted SQLite files

// A saved project whose SQL schema is then changed by hand.
class CraftedSqliteTest : public ::testing::Test {
protected:
    QString crafted(const char* name, const char* sql, int scenes = 1, int linesPerScene = 2)
    {
        const QString file = dir.filePath(QString::fromLatin1(name));
        {
            // The context is closed before SQLite opens the file on its own, so the two never work
            // on it at the same time.
            ObjectContext context(model);
            buildSampleGraph(context, scenes, linesPerScene);
            ZNError error;
            EXPECT_TRUE(context.saveAs(file, StoreFormat::SQLite, &error));
        }
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        char* message = nullptr;
        // Runs all statements in the text one after another, and an empty text does nothing.
        // SQLite allocates the message, so it is released with sqlite3_free(), which takes a null
        // pointer as well. A statement that fails is recorded, and the path is returned all the
        // same.
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return file;
    }
    std::string readSerially(const QString& file)
    {
        // A threshold no table can reach and a limit of one thread both rule out a threaded read.
        // The earlier tuning is back when this returns, so the caller sets up its threads
        // afterwards.
        ParallelRead off(std::numeric_limits<qint64>::max(), 1);
        return openAndReadBack(file, model);
    }
    QTemporaryDir dir;
    std::shared_ptr<ObjectModel> model = makeTestModel();
};

// Each would hang the open, or fill memory or the disk, if it were read.
TEST_F(CraftedSqliteTest, SchemaObjectsAProjectNeverHasAreRefused)
{
    // The line table's columns, for views that stand in for it.
    const std::string columns =
        "zn_id, NULL AS name, NULL AS show, NULL AS \"order\", NULL AS start, NULL AS done, NULL AS frameRate, "
        "NULL AS reel, NULL AS take, NULL AS note, NULL AS parent, NULL AS project, NULL AS character";
    struct Case {
        const char* what;
        std::string sql;
    };
    // The views offer every column the real table has, so only their being views can give them
    // away. The cross join takes 1000 rows three times over, which makes 1000000000 rows. The
    // blobs of the next case would need two billion bytes for each row. The last case shows that
    // even a plain index is refused: what counts is the kind of schema object, not its cost.
    const std::vector<Case> cases = {
        {"a recursive view", "DROP TABLE TLine; CREATE VIEW TLine AS WITH RECURSIVE n(zn_id) AS (SELECT 1 UNION ALL "
                             "SELECT zn_id + 1 FROM n) "
                             "SELECT " +
                                 columns + " FROM n;"},
        {"a cross join",
         "DROP TABLE TLine; CREATE TABLE l(x); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT "
         "1000) "
         "INSERT INTO l SELECT x FROM n; CREATE VIEW TLine AS SELECT a.x * 1000000 + b.x * 1000 + c.x AS " +
             columns + " FROM l a, l b, l c;"},
        {"rows of zero blobs",
         "DROP TABLE TLine; CREATE VIEW TLine AS WITH RECURSIVE n(zn_id) AS (SELECT 1 UNION ALL SELECT zn_id + 1 FROM "
         "n "
         "LIMIT 100000) SELECT zn_id, zeroblob(1000000000) AS name, NULL AS show, NULL AS \"order\", NULL AS start, "
         "NULL AS done, NULL AS frameRate, NULL AS reel, NULL AS take, zeroblob(1000000000) AS note, NULL AS parent, "
         "NULL AS project, NULL AS character FROM n;"},
        {"a trigger", "CREATE TABLE t(x); CREATE TRIGGER grow AFTER INSERT ON t BEGIN INSERT INTO t VALUES (1); END;"},
        {"a computed column", "DROP TABLE TTag; CREATE TABLE TTag (zn_id INTEGER PRIMARY KEY, "
                              "name AS (zeroblob(1000000000)));"},
        {"an index of our own making", "CREATE INDEX byStart ON TLine(start);"},
    };
    for (const Case& c : cases) {
        // The description is put in the trace before the file is made, so that a mistake in the
        // SQL of a case is reported under its name too.
        SCOPED_TRACE(c.what);
        const QString file = crafted("crafted.znproj", c.sql.c_str());
        ZNError openedError;
        auto opened = ObjectContext::open(file, model, &openedError);
        ASSERT_FALSE(opened);
        EXPECT_EQ(openedError.code, static_cast<int>(ObjectGraphError::Corrupt)) << openedError.message.toStdString();
        QFile::remove(file);
    }
}

// Damage anywhere in a large table, read in ranges by several threads, stops the read with the
// error a serial read gives: the first in file order. Tables a save never makes are read whole.
TEST_F(CraftedSqliteTest, DamageInATableReadByManyThreadsGivesTheErrorASerialReadGives)
{
    // The number of the line at this place in the file.
    const auto line = [](int place) {
        // Gives a subquery and not a number, as the numbers are known only to the database. Places
        // count from zero in number order. The files here are built with 7 scenes of 350 lines,
        // which makes 2450 lines, so the highest place used, 2300, still exists.
        return "(SELECT zn_id FROM TLine ORDER BY zn_id LIMIT 1 OFFSET " + std::to_string(place) + ")";
    };
    struct Case {
        const char* what;
        std::string sql;
        // Part of the error either read gives, where the damaged row's own column is to blame.
        const char* says = nullptr;
    };
    // In the case with damage in two ranges, the row further on has a bad start and the earlier
    // one a bad take. The error must name take, whichever thread finishes first. The row that is
    // both repeated and damaged must be reported for its number, so the number is checked before
    // the values. Cases without an expected text only need the two reads to agree.
    const std::vector<Case> cases = {
        {"a value of the wrong kind late in a large table",
         "UPDATE TLine SET start = 'x' WHERE zn_id = " + line(2300) + ";", "“start” of object"},
        {"damage in two ranges of one table and in a later table",
         "UPDATE TLine SET start = 'x' WHERE zn_id = " + line(2000) +
             "; UPDATE TLine SET take = 'y' WHERE zn_id = " + line(1100) + "; UPDATE TTag SET name = x'00';",
         "“take” of object"},
        {"a blob where a text is declared", "UPDATE TTag SET name = x'00' WHERE zn_id = (SELECT max(zn_id) FROM TTag);",
         "“name” of object"},
        {"a link that is not one", "UPDATE TLine SET parent = 'x' WHERE zn_id = " + line(1500) + ";",
         "“parent” of object"},
        {"a number below any object's", "UPDATE TLine SET zn_id = -5 WHERE zn_id = " + line(900) + ";"},
        {"a number a later table repeats",
         "UPDATE TTag SET zn_id = (SELECT max(zn_id) FROM TLine) WHERE zn_id = (SELECT max(zn_id) FROM TTag);"},
        {"a repeated number on a row that is damaged too",
         "UPDATE TTag SET zn_id = (SELECT max(zn_id) FROM TLine), name = x'00' WHERE zn_id = (SELECT max(zn_id) FROM "
         "TTag);",
         "is invalid or repeated"},
        {"a table without numbers after a damaged one",
         "ALTER TABLE TTag RENAME COLUMN zn_id TO number; UPDATE TLine SET take = 'y' WHERE zn_id = " + line(1700) +
             ";"},
        {"a table without numbers", "ALTER TABLE TTag RENAME COLUMN zn_id TO number;"},
        {"a table keyed another way, whole",
         "CREATE TABLE t AS SELECT * FROM TLine; DROP TABLE TLine; ALTER TABLE t RENAME TO TLine;"},
        {"a table keyed another way, with a number that is text",
         "CREATE TABLE t AS SELECT * FROM TLine; DROP TABLE TLine; ALTER TABLE t RENAME TO TLine; "
         "UPDATE TLine SET zn_id = 'abc' WHERE zn_id = " +
             line(2000) + ";"},
        {"a file in WAL mode, whose read lock holds no writer off", "PRAGMA journal_mode = WAL;"},
        {"a table without a row id",
         "CREATE TABLE t (zn_id INTEGER PRIMARY KEY, name, show, \"order\", start, done, frameRate, reel, take, note, "
         "parent, project, character) WITHOUT ROWID; INSERT INTO t SELECT * FROM TLine; DROP TABLE TLine; "
         "ALTER TABLE t RENAME TO TLine; UPDATE TLine SET zn_id = 1.5 WHERE zn_id = " +
             line(1000) + ";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = crafted("crafted.znproj", c.sql.c_str(), 7, 350);
        // Read before the threads are switched on below. Had both reads run under the same tuning,
        // the comparison would prove nothing.
        const std::string serial = readSerially(file);
        if (c.says) {
            EXPECT_NE(serial.find(c.says), std::string::npos) << serial;
        }
        ParallelRead on(1, 4);
        EXPECT_EQ(openAndReadBack(file, model), serial);
        QFile::remove(file);
    }
}

// Numbers as far apart as numbers go make a table of a few rows span more numbers than any file
// holds rows: it is read as a serial read reads it, not split in ranges by the numbers.
TEST_F(CraftedSqliteTest, NumbersFarApartAreReadByManyThreadsAsASerialReadReadsThem)
{
    struct Case {
        const char* what;
        const char* sql;
        bool opens;
    };
    // 4611686018427387904 is 2^62. From its negative to itself the distance is 2^63, one more than
    // a signed 64-bit number can hold, so working out the span by plain subtraction would
    // overflow. The last case stretches the span as far as it goes. Cases with a negative number,
    // or with the largest one, do not open, and the error must again be the serial one.
    const Case cases[] = {
        {"a tag numbered far past the rest", "INSERT INTO TTag (zn_id, name) VALUES (4611686018427387904, 'far');",
         true},
        {"a line numbered far past the rest, in a table read in ranges",
         "INSERT INTO TLine (zn_id, name) VALUES (4611686018427387904, 'far');", true},
        {"the largest number there is", "INSERT INTO TTag (zn_id, name) VALUES (9223372036854775807, 'last');", false},
        {"numbers far below and far above zero",
         "INSERT INTO TTag (zn_id, name) VALUES (-4611686018427387904, 'below'), (4611686018427387904, 'above');",
         false},
        {"the smallest and the largest numbers there are",
         "INSERT INTO TTag (zn_id, name) VALUES (-9223372036854775807 - 1, 'first'), (9223372036854775807, 'last');",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = crafted("crafted.znproj", c.sql, 7, 350);
        const std::string serial = readSerially(file);
        // Looks for "error" at the very start of the text only, so the word inside a project's own
        // content would not count. This settles that the case opens or fails as intended before
        // the threaded reads are compared with it.
        EXPECT_EQ(serial.rfind("error", 0) != 0, c.opens) << serial.substr(0, 200);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            ParallelRead on(1, threads);
            EXPECT_EQ(openAndReadBack(file, model), serial);
        }
        QFile::remove(file);
    }
}

// While it lives, every connection to a file after the first is refused the file's lock, as a
// writer waiting for the file refuses readers that come after it. Once the first connection has
// asked the file's journal mode (a read asks it as it spreads over threads), it reads nothing
// until a later connection has been refused: that reading thread has taken a share of the read
// by then, so the first connection cannot have read everything before a thread came, however
// late the threads start. Its reads before then, while no reading thread can have been asked to
// come, wait for nothing.
class LaterConnectionsLockedOut {
public:
    // Copies the real file system layer and replaces only its name and its open function, so
    // everything else works as usual. It is registered as the default because the code under test
    // names no layer of its own. The counters are static, as SQLite calls plain functions that
    // carry no object, so they start afresh here and only one instance may live at a time.
    LaterConnectionsLockedOut() : m_vfs(*s_real)
    {
        m_vfs.zName = "laterConnectionsLockedOut";
        m_vfs.xOpen = &open;
        s_opened = 0;
        s_refused = 0;
        s_spreading = false;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Connections opened through this object keep using it, so all of them must be closed before
    // it goes.
    ~LaterConnectionsLockedOut() { sqlite3_vfs_unregister(&m_vfs); }
    LaterConnectionsLockedOut(const LaterConnectionsLockedOut&) = delete;
    LaterConnectionsLockedOut& operator=(const LaterConnectionsLockedOut&) = delete;
    static int refused()
    {
        std::lock_guard lock(s_mutex);
        return s_refused;
    }

private:
    // The real layer does the opening. Journals and other side files, and opens that fail, are
    // passed through unchanged: only main database files are counted, so that the first one
    // counted is the connection that opened the project.
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int rc = s_real->xOpen(s_real, name, file, flags, outFlags);
        if (rc != SQLITE_OK || !(flags & SQLITE_OPEN_MAIN_DB))
            return rc;
        if (s_opened++ == 0) {
            // SQLite finds a file's operations through a table of function pointers. A copy of
            // that table is changed and put in its place, and it is static because it has to last
            // as long as the file stays open. The original read and control functions are kept
            // aside so that the replacements can call them.
            static sqlite3_io_methods first;
            first = *file->pMethods;
            s_realRead = first.xRead;
            s_realFileControl = first.xFileControl;
            first.xFileControl = [](sqlite3_file* f, int op, void* argument) {
                if (op == SQLITE_FCNTL_PRAGMA &&
                    sqlite3_stricmp(static_cast<char**>(argument)[1], "journal_mode") == 0) {
                    std::lock_guard lock(s_mutex);
                    s_spreading = true;
                    s_giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                }
                return s_realFileControl(f, op, argument);
            };
            first.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
                // Bounded, so a reader that never starts threads fails the test rather than
                // hanging it.
                std::unique_lock lock(s_mutex);
                if (s_spreading)
                    s_refusal.wait_until(lock, s_giveUp, [] { return s_refused > 0; });
                lock.unlock();
                return s_realRead(f, buffer, amount, offset);
            };
            file->pMethods = &first;
            return rc;
        }
        static sqlite3_io_methods later;
        later = *file->pMethods;
        // Answers busy without touching the file, so these connections never get as far as reading
        // a row. Each attempt counts, repeated ones included, which is why the test asks only for
        // more than zero. The waiting reader is woken after the mutex has been released, so it
        // does not wake up only to wait for it.
        later.xLock = [](sqlite3_file*, int) {
            {
                std::lock_guard lock(s_mutex);
                ++s_refused;
            }
            s_refusal.notify_all();
            return SQLITE_BUSY;
        };
        file->pMethods = &later;
        return rc;
    }
    // Looked up while the program starts, before any object of this class has put itself in as the
    // default. Looked up later, it could find this class's own layer, and open would call itself
    // without end.
    static inline sqlite3_vfs* const s_real = sqlite3_vfs_find(nullptr);
    static inline int (*s_realRead)(sqlite3_file*, void*, int, sqlite3_int64) = nullptr;
    static inline int (*s_realFileControl)(sqlite3_file*, int, void*) = nullptr;
    static inline std::atomic<int> s_opened{0};
    static inline std::mutex s_mutex; // guards s_spreading, s_refused and s_giveUp
    static inline std::condition_variable s_refusal;
    static inline bool s_spreading = false;
    static inline int s_refused = 0;
    static inline std::chrono::steady_clock::time_point s_giveUp;
    sqlite3_vfs m_vfs;
};

// A reading thread that cannot read its share on a connection of its own leaves it to the
// connection that opened the file, which can: the read is the one a serial read gives.
TEST_F(CraftedSqliteTest, AReadingThreadLockedOutOfTheFileLeavesItsShareToTheOpeningConnection)
{
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"a whole project", ""},
        {"a project damaged in its last table", "UPDATE TTag SET name = x'00';"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = crafted("crafted.znproj", c.sql, 7, 350);
        // The serial reference has to be read before the lock-out is set up. Otherwise its
        // connection would be counted as the first one, and the read under test would be locked
        // out from the start.
        const std::string serial = readSerially(file);
        ParallelRead on(1, 4);
        // Made last and therefore removed first, at the end of each round. The context opened on
        // the next line is closed before that call returns, so no connection is left that still
        // uses the layer.
        LaterConnectionsLockedOut lockedOut;
        EXPECT_EQ(openAndReadBack(file, model), serial);
        // Without this check the test could pass with no reading thread ever coming to the file,
        // and the handing back of a share would go untested.
        EXPECT_GT(LaterConnectionsLockedOut::refused(), 0) << "no reading thread came to the file";
        QFile::remove(file);
    }
}

} // namespace
} // namespace zn::test
