#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/ObjectGraph/detail/GraphIO.h"
#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const char* formatName(StoreFormat f)
{
    return f == StoreFormat::SQLite ? "SQLite" : f == StoreFormat::Binary ? "Binary" : "XML";
}

class StoreTest : public ::testing::TestWithParam<StoreFormat> {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Saves a sample graph in the format under test; answers its dump.
    std::string saveSample(const QString& file, ObjectContext& context)
    {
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

    auto opened = ObjectContext::open(path(QStringLiteral("p.project")), model);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    EXPECT_EQ(dumpGraph(**opened), written);
    EXPECT_EQ((*opened)->storeFormat(), GetParam()) << "the format comes from the content";
    EXPECT_FALSE((*opened)->hasChanges());

    // And on through every other format.
    for (StoreFormat next : {StoreFormat::SQLite, StoreFormat::Binary, StoreFormat::XML}) {
        SCOPED_TRACE(formatName(next));
        ZNError error;
        const QString file = path(QStringLiteral("again.%1").arg(int(next)));
        ASSERT_TRUE((*opened)->saveAs(file, next, &error)) << error.message.toStdString();
        auto again = ObjectContext::open(file, model);
        ASSERT_TRUE(again) << again.error().message.toStdString();
        EXPECT_EQ(dumpGraph(**again), written);
    }
}

TEST_P(StoreTest, ObjectIdsSurviveSaveAndReopen)
{
    ObjectContext context(model);
    saveSample(QStringLiteral("ids"), context);
    QStringList uris;
    for (TLine* l : context.fetch<TLine>())
        uris << l->objectId().uriRepresentation();
    const QString projectUri = context.fetch<TProject>().front()->objectId().uriRepresentation();

    auto opened = ObjectContext::open(path(QStringLiteral("ids")), model);
    ASSERT_TRUE(opened);
    ObjectContext& reopened = **opened;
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

    awakeLog().clear();
    auto opened = ObjectContext::open(path(QStringLiteral("awake")), model);
    ASSERT_TRUE(opened);
    QStringList expected{QStringLiteral("fetch:TProject:1")};
    for (TScene* s : (*opened)->fetch<TScene>())
        expected << QStringLiteral("fetch:TScene:%1").arg(s->idNumber());
    std::vector<qint64> lineIds;
    for (TLine* l : (*opened)->fetch<TLine>())
        lineIds.push_back(l->idNumber());
    std::sort(lineIds.begin(), lineIds.end());
    for (qint64 id : lineIds)
        expected << QStringLiteral("fetch:TLine:%1").arg(id);
    EXPECT_EQ(awakeLog(), expected) << "entities in model order, objects by id";
    for (TLine* l : (*opened)->fetch<TLine>())
        if (l->idNumber() == unflagged) {
            EXPECT_EQ(l->get(TNode::Show), std::optional<bool>(true));
        }
    EXPECT_FALSE((*opened)->hasChanges()) << "load repairs are not edits";
}

TEST_P(StoreTest, AnInterruptedSaveLeavesTheOldFileWhole)
{
    ObjectContext context(model);
    const QString file = path(QStringLiteral("keep.project"));
    const std::string saved = saveSample(QStringLiteral("keep.project"), context);
    const QByteArray bytes = readAll(file);

    context.fetch<TLine>().front()->setStart(1234.0);
    qint64 newFileSize = 0;
    context.setBeforeReplaceHook([&](const QString& temp) {
        newFileSize = QFileInfo(temp).size();
        return false; // the crash
    });
    ZNError error;
    EXPECT_FALSE(context.save(&error));
    EXPECT_GT(newFileSize, 0) << "stopped with the new file written";
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
    EXPECT_EQ(readAll(file), bytes);
    auto opened = ObjectContext::open(file, model);
    ASSERT_TRUE(opened);
    EXPECT_EQ(dumpGraph(**opened), saved);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.project")})
        << "no temporary file is left beside it";
    EXPECT_TRUE(context.hasChanges());
}

TEST_P(StoreTest, ASaveThatCannotStartFailsCleanly)
{
    ObjectContext context(model);
    buildSampleGraph(context, 1, 1);
    ZNError error;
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
        auto opened = ObjectContext::open(cut, model);
        ASSERT_FALSE(opened);
        const int code = opened.error().code;
        EXPECT_TRUE(code == int(ObjectGraphError::Truncated) || code == int(ObjectGraphError::NotOurs))
            << opened.error().message.toStdString();
        EXPECT_TRUE(opened.error().message.contains(QStringLiteral("“cut”")));
    }
}

TEST_P(StoreTest, RollbackReturnsToTheSavedGraph)
{
    ObjectContext context(model);
    const std::string saved = saveSample(QStringLiteral("rb"), context);
    TLine* line = context.fetch<TLine>().front();
    line->setStart(-1.0);
    context.insert<TScene>();
    ZNError error;
    ASSERT_TRUE(context.rollback(&error)) << error.message.toStdString();
    EXPECT_EQ(dumpGraph(context), saved);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_TRUE(line->isDeleted()) << "objects held from before stay valid, flagged deleted";
}

TEST_P(StoreTest, AMissingRequiredValueStopsTheSaveBeforeAnythingIsWritten)
{
    ObjectContext context(model);
    auto* project = buildSampleGraph(context, 1, 1);
    project->setting()->set(TSetting::Fps, std::optional<float>());
    ZNError error;
    EXPECT_FALSE(context.saveAs(path(QStringLiteral("p")), GetParam(), &error));
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::MissingValue));
    EXPECT_TRUE(error.message.contains(QStringLiteral("fps"))) << error.message.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreTest,
                         ::testing::Values(StoreFormat::SQLite, StoreFormat::Binary, StoreFormat::XML),
                         [](const auto& info) { return std::string(formatName(info.param)); });

// ---------------------------------------------------------------- bad files

class BadFileTest : public ::testing::Test {
protected:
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

QByteArray xmlStore(const char* uuid, const QByteArray& objects)
{
    return QByteArray("<zarnel-object-graph schemaVersion=\"1\" storeUUID=\"") + uuid
           + "\" nextObjectNumber=\"1\">" + objects + "</zarnel-object-graph>";
}

// An empty graph in the binary store under the given schema version.
QByteArray binaryStore(const QCborValue& version)
{
    const QByteArray body =
        QCborValue(QCborArray{QStringLiteral("zarnel-object-graph"), version, QString::fromLatin1(kUuid), 1, QCborArray()})
            .toCbor();
    return detail::binaryStoreHeader(body) + body;
}

// Scenes 1..count, each the parent of the next; the first one's parent is scene `top` (0: none).
QByteArray nodeChain(int count, int top)
{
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

TEST_F(BadFileTest, ScenesNestedAsDeepAsAScriptCouldBeLoad)
{
    const QString p = dir.filePath(QStringLiteral("nested.xml"));
    writeAll(p, xmlStore(kUuid, nodeChain(200, 0)));
    auto opened = ObjectContext::open(p, model);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    EXPECT_EQ((*opened)->count(FetchRequest{.entityName = QStringLiteral("TScene")}), 200u);
}

TEST_F(BadFileTest, EachKindOfBadFileGetsItsOwnError)
{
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
    auto edited = [this](StoreFormat format, const char* name, const std::function<void(QByteArray&)>& edit) {
        const QString p = save(format, QString::fromLatin1(name));
        QByteArray bytes = readAll(p);
        edit(bytes);
        writeAll(p, bytes);
        return p;
    };
    auto newer = [this](StoreFormat format, const char* name) {
        ObjectContext context(makeTestModel(3));
        buildSampleGraph(context, 1, 1);
        ZNError error;
        EXPECT_TRUE(context.saveAs(dir.filePath(QString::fromLatin1(name)), format, &error));
        return dir.filePath(QString::fromLatin1(name));
    };
    const std::vector<Case> cases = {
        {"missing", [this] { return dir.filePath(QStringLiteral("nothing here")); }, ObjectGraphError::FileNotFound},
        {"empty file", [&] { return file("empty", {}); }, ObjectGraphError::NotOurs},
        {"a PNG", [&] { return file("png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); }, ObjectGraphError::NotOurs},
        {"plain text", [&] { return file("txt", "Scene 1\nANNA: Hello\n"); }, ObjectGraphError::NotOurs},
        {"another XML", [&] { return file("other.xml", "<?xml version=\"1.0\"?><plist><dict/></plist>"); }, ObjectGraphError::NotOurs},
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
         [&] { return edited(StoreFormat::XML, "tag.xml", [](QByteArray& b) { b.replace("</object>", "</objekt>"); }); },
         ObjectGraphError::Corrupt},
        {"XML with a text where a number belongs",
         [&] {
             return edited(StoreFormat::XML, "kind.xml", [](QByteArray& b) {
                 const qsizetype at = b.indexOf("name=\"take\">");
                 b.insert(at + 12, "x");
             });
         },
         ObjectGraphError::Corrupt},
        {"XML with a link to a missing object",
         [&] {
             return edited(StoreFormat::XML, "link.xml", [](QByteArray& b) {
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
        {"XML in which a scene is its own parent",
         [&] { return file("self.xml", xmlStore(kUuid, nodeChain(1, 1))); }, ObjectGraphError::Corrupt},
        {"XML with scenes nested past any script",
         [&] { return file("deep.xml", xmlStore(kUuid, nodeChain(1100, 0))); }, ObjectGraphError::Corrupt},
        {"SQLite from a newer version", [&] { return newer(StoreFormat::SQLite, "new.sqlite"); }, ObjectGraphError::NewerSchema},
        {"binary from a newer version", [&] { return newer(StoreFormat::Binary, "new.bin"); }, ObjectGraphError::NewerSchema},
        {"XML from a newer version", [&] { return newer(StoreFormat::XML, "new.xml"); }, ObjectGraphError::NewerSchema},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = c.make();
        auto opened = ObjectContext::open(p, model);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, static_cast<int>(c.expected)) << opened.error().message.toStdString();
        EXPECT_FALSE(opened.error().message.isEmpty());
    }
}

TEST_F(BadFileTest, AnOlderStoreIsMigratedThroughTheHook)
{
    const QString p = save(StoreFormat::SQLite, QStringLiteral("v1"));
    auto opened = ObjectContext::open(p, makeTestModel(2));
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    for (TLine* l : (*opened)->fetch<TLine>()) {
        const QVariant loop = l->value(QStringLiteral("loop"));
        ASSERT_TRUE(loop.isValid()) << "filled by the hook";
        EXPECT_EQ(loop.toLongLong(), qint64(l->get(TLine::Reel).value_or(0)) * 10);
    }
    EXPECT_FALSE((*opened)->hasChanges());
}

// ---------------------------------------------------------------- lazy values

TEST_F(BadFileTest, LargeValuesStayInTheFileUntilReadAndSurviveSaves)
{
    const QString p = save(StoreFormat::SQLite, QStringLiteral("lazy"));
    QByteArray expected(4096, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i * 7);
    {
        // Saved in place and under a new name before ever being read: still all there.
        auto opened = ObjectContext::open(p, model);
        ASSERT_TRUE(opened);
        ZNError error;
        ASSERT_TRUE((*opened)->save(&error));
        ASSERT_TRUE((*opened)->saveAs(dir.filePath(QStringLiteral("moved")), StoreFormat::SQLite, &error));
        QFile::remove(p);
        EXPECT_EQ((*opened)->fetch<TWave>().front()->get(TWave::Samples), std::optional(expected));
    }
    {
        // The file goes away before the value was read: it reads absent, and a save elsewhere
        // refuses rather than writing a project without its waveform.
        auto opened = ObjectContext::open(dir.filePath(QStringLiteral("moved")), model);
        ASSERT_TRUE(opened);
        QFile::remove(dir.filePath(QStringLiteral("moved")));
        EXPECT_EQ((*opened)->fetch<TWave>().front()->get(TWave::Samples), std::nullopt);
        ZNError error;
        EXPECT_FALSE((*opened)->saveAs(dir.filePath(QStringLiteral("copy")), StoreFormat::Binary, &error));
        EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::WriteFailed));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("copy"))));
    }
}

} // namespace
} // namespace zn::test
