// The object graph at the size of a large project: 10,000 filmed lines, 20,000 spoken lines,
// 150,000 words, 200 characters and a 2-hour waveform (57.6 MB), with the model's shape
// (an abstract script node with three kinds, links up and down the tree, a lazy blob).
// Compared with plain SQLite writing and reading the same rows (the floor for any store).
//
// Run: build/tests/bench/Platform/ObjectGraph/ObjectGraphBench [--benchmark_filter=...]

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace zn {
namespace {

class BProject;
class BCharacter;
class BLanguage;

class BNode : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<bool> Show{"show"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToOne<BNode> Parent{"parent"};
    static inline const ToMany<BNode> Child{"child"};
    static inline const ToOne<BProject> Project{"project"};
};
class BScene : public BNode {
public:
    static inline const Attribute<double> Start{"start"};
};
class BFilmedLine : public BNode {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<double> Duration{"duration"};
    static inline const Attribute<bool> Done{"done"};
    static inline const Attribute<qint32> IndexOfScreenPosition{"indexOfScreenPosition"};
    static inline const Attribute<QString> OnScreenNote{"onScreenNote"};
    static inline const ToOne<BCharacter> Character{"character"};
};
class BSpokenLine : public BNode {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<double> End{"end"};
    static inline const ToOne<BLanguage> Language{"language"};
};
class BWord : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<double> StartFraction{"startFraction"};
    static inline const Attribute<double> EndFraction{"endFraction"};
    static inline const Attribute<qint32> Index{"index"};
    static inline const ToOne<BSpokenLine> SpokenLine{"spokenLine"};
};
class BCharacter : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<QString> ColorHex{"colorHex"};
    static inline const ToMany<BFilmedLine> Lines{"lines"};
    static inline const ToOne<BProject> Project{"project"};
};
class BLanguage : public ManagedObject {
public:
    static inline const Attribute<QString> Code{"code"};
    static inline const ToMany<BSpokenLine> SpokenLines{"spokenLines"};
};
class BWave : public ManagedObject {
public:
    static inline const Attribute<QByteArray> Samples{"waveFormData"};
    static inline const Attribute<double> Duration{"duration"};
};
class BProject : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const ToMany<BNode> Nodes{"scriptNode"};
    static inline const ToMany<BCharacter> Characters{"characters"};
};

std::shared_ptr<ObjectModel> benchModel()
{
    auto m = std::make_shared<ObjectModel>(1);
    m->entity<BProject>("BProject")
        .attribute(BProject::Name)
        .toMany(BProject::Nodes, "BNode", "project", DeleteRule::Cascade)
        .toMany(BProject::Characters, "BCharacter", "project", DeleteRule::Cascade);
    m->entity<BNode>("BNode")
        .abstract()
        .attribute(BNode::Name)
        .attribute(BNode::Uuid)
        .attribute(BNode::Show)
        .attribute(BNode::CreatedAt)
        .attribute(BNode::ModifiedAfterSync)
        .toOne(BNode::Parent, "BNode", "child")
        .toMany(BNode::Child, "BNode", "parent", DeleteRule::Cascade)
        .toOne(BNode::Project, "BProject", "scriptNode");
    m->entity<BScene>("BScene", "BNode").attribute(BScene::Start);
    m->entity<BFilmedLine>("BFilmedLine", "BNode")
        .attribute(BFilmedLine::Start)
        .attribute(BFilmedLine::Duration)
        .attribute(BFilmedLine::Done)
        .attribute(BFilmedLine::IndexOfScreenPosition)
        .attribute(BFilmedLine::OnScreenNote)
        .toOne(BFilmedLine::Character, "BCharacter", "lines");
    m->entity<BSpokenLine>("BSpokenLine", "BNode")
        .attribute(BSpokenLine::Start)
        .attribute(BSpokenLine::End)
        .toOne(BSpokenLine::Language, "BLanguage", "spokenLines");
    m->entity<BWord>("BWord")
        .attribute(BWord::Name)
        .attribute(BWord::Uuid)
        .attribute(BWord::StartFraction)
        .attribute(BWord::EndFraction)
        .attribute(BWord::Index)
        .toOne(BWord::SpokenLine, "BSpokenLine");
    m->entity<BCharacter>("BCharacter")
        .attribute(BCharacter::Name)
        .attribute(BCharacter::Uuid)
        .attribute(BCharacter::ColorHex)
        .toMany(BCharacter::Lines, "BFilmedLine", "character", DeleteRule::Nullify)
        .toOne(BCharacter::Project, "BProject", "characters");
    m->entity<BLanguage>("BLanguage").attribute(BLanguage::Code).toMany(BLanguage::SpokenLines, "BSpokenLine", "language");
    m->entity<BWave>("BWave").attribute(BWave::Samples, {.loadsLazily = true}).attribute(BWave::Duration);
    m->finalize();
    return m;
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void buildLargeProject(ObjectContext& c)
{
    auto* project = c.insert<BProject>();
    project->set(BProject::Name, std::optional(QStringLiteral("Feature, reel 1 to 6")));
    std::vector<BCharacter*> characters;
    for (int i = 0; i < 200; ++i) {
        auto* ch = c.insert<BCharacter>();
        ch->set(BCharacter::Name, std::optional(QStringLiteral("CHARACTER %1").arg(i)));
        ch->set(BCharacter::Uuid, std::optional(uuid()));
        ch->set(BCharacter::ColorHex, std::optional(QStringLiteral("#%1").arg(i * 4099 % 0xFFFFFF, 6, 16, QLatin1Char('0'))));
        ch->set(BCharacter::Project, project);
        characters.push_back(ch);
    }
    BLanguage* languages[2];
    for (int i = 0; i < 2; ++i) {
        languages[i] = c.insert<BLanguage>();
        languages[i]->set(BLanguage::Code, std::optional(QString::fromLatin1(i ? "fr" : "en")));
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    auto node = [&](BNode* n, const QString& name, BNode* parent) {
        n->set(BNode::Name, std::optional(name));
        n->set(BNode::Uuid, std::optional(uuid()));
        n->set(BNode::Show, std::optional(true));
        n->set(BNode::CreatedAt, std::optional(now));
        n->set(BNode::ModifiedAfterSync, std::optional(false));
        n->set(BNode::Project, project);
        if (parent)
            n->set(BNode::Parent, parent);
    };
    int words = 0;
    for (int s = 0; s < 250; ++s) {
        auto* scene = c.insert<BScene>();
        node(scene, QStringLiteral("Scene %1").arg(s + 1, 4, 10, QLatin1Char('0')), nullptr);
        scene->set(BScene::Start, std::optional(s * 28.8));
        for (int l = 0; l < 40; ++l) {
            const int n = s * 40 + l;
            const double start = n * 0.72;
            auto* filmed = c.insert<BFilmedLine>();
            node(filmed, QStringLiteral("(off) laughs, then turns to the door %1").arg(n), scene);
            filmed->set(BFilmedLine::Start, std::optional(start));
            filmed->set(BFilmedLine::Duration, std::optional(0.65));
            filmed->set(BFilmedLine::Done, std::optional(n % 3 == 0));
            filmed->set(BFilmedLine::IndexOfScreenPosition, std::optional<qint32>(n % 5));
            if (n % 4 == 0)
                filmed->set(BFilmedLine::OnScreenNote, std::optional(QStringLiteral("ITV")));
            filmed->set(BFilmedLine::Character, characters[static_cast<std::size_t>(n % 200)]);
            for (int lang = 0; lang < 2; ++lang) {
                auto* spoken = c.insert<BSpokenLine>();
                node(spoken, QStringLiteral("I never said she stole my money, line %1 in %2").arg(n).arg(lang), filmed);
                spoken->set(BSpokenLine::Start, std::optional(start));
                spoken->set(BSpokenLine::End, std::optional(start + 0.65));
                spoken->set(BSpokenLine::Language, languages[lang]);
                const int count = (n * 2 + lang) % 2 ? 8 : 7; // 7.5 words per spoken line
                for (int w = 0; w < count; ++w, ++words) {
                    auto* word = c.insert<BWord>();
                    word->set(BWord::Name, std::optional(QStringLiteral("word%1").arg(w)));
                    word->set(BWord::Uuid, std::optional(uuid()));
                    word->set(BWord::StartFraction, std::optional(w / double(count)));
                    word->set(BWord::EndFraction, std::optional((w + 1) / double(count)));
                    word->set(BWord::Index, std::optional<qint32>(w));
                    word->set(BWord::SpokenLine, spoken);
                }
            }
        }
    }
    auto* wave = c.insert<BWave>();
    QByteArray samples(57'600'000, '\0'); // 2 hours at 8 kHz, one byte per sample
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>((i * 37) & 0x7f);
    wave->set(BWave::Samples, std::optional(samples));
    wave->set(BWave::Duration, std::optional(7200.0));
}

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<ObjectModel> model = benchModel();
    std::unique_ptr<ObjectContext> context;
    QString sqlitePath;
    QString binaryPath;

    static Fixture& get()
    {
        static Fixture f;
        return f;
    }
    Fixture()
    {
        context = std::make_unique<ObjectContext>(model);
        buildLargeProject(*context);
        sqlitePath = dir.filePath(QStringLiteral("large.znproj"));
        binaryPath = dir.filePath(QStringLiteral("large.znprojb"));
        ZNError error;
        if (!context->saveAs(sqlitePath, StoreFormat::SQLite, &error))
            qFatal("save failed: %s", qPrintable(error.message));
        auto opened = ObjectContext::open(sqlitePath, model);
        if (!opened || !(*opened)->saveAs(binaryPath, StoreFormat::Binary, &error))
            qFatal("binary save failed");
    }
};

long residentKB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_OpenSqlite(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        auto opened = ObjectContext::open(f.sqlitePath, f.model);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
}

void BM_SaveSqlite(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QString path = f.dir.filePath(QStringLiteral("saved.znproj"));
    ZNError error;
    for (auto _ : state)
        if (!f.context->saveAs(path, StoreFormat::SQLite, &error))
            state.SkipWithError("save failed");
}

void BM_OpenBinary(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        auto opened = ObjectContext::open(f.binaryPath, f.model);
        if (!opened)
            state.SkipWithError("open failed");
    }
}

void BM_SaveBinary(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QString path = f.dir.filePath(QStringLiteral("saved.znprojb"));
    ZNError error;
    for (auto _ : state)
        if (!f.context->saveAs(path, StoreFormat::Binary, &error))
            state.SkipWithError("save failed");
}

void BM_ChildCopy(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        auto child = f.context->createChildContext();
        benchmark::DoNotOptimize(child);
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
}

void BM_ThousandEditsWithUndo(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    auto undo = std::make_shared<UndoManager>();
    f.context->setUndoManager(undo);
    const auto lines = f.context->fetch<BFilmedLine>();
    double v = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 1000; ++i)
            lines[i * 7]->set(BFilmedLine::Start, std::optional(v += 0.001));
        state.PauseTiming();
        undo->removeAllActions();
        f.context->processPendingChanges();
        state.ResumeTiming();
    }
    f.context->setUndoManager(nullptr);
}

void BM_LoadedGraphMemory(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        const long before = residentKB();
        const std::size_t heapBefore = mallinfo2().uordblks;
        auto opened = ObjectContext::open(f.sqlitePath, f.model);
        const std::size_t heapAfter = mallinfo2().uordblks;
        const long after = residentKB();
        // The heap in use is exact; resident growth can hide pages reused from earlier runs.
        state.counters["heapMB"] = double(heapAfter - heapBefore) / (1024.0 * 1024.0);
        state.counters["residentMB"] = double(after - before) / 1024.0;
        benchmark::DoNotOptimize(opened);
    }
}

// ---------------------------------------------------------------- the floor: plain SQLite

struct Cell {
    enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
    qint64 n = 0;
    double d = 0;
    QString text;
    QByteArray bytes;
    static Cell integer(qint64 v) { Cell c; c.kind = Integer; c.n = v; return c; }
    static Cell real(double v) { Cell c; c.kind = Real; c.d = v; return c; }
    static Cell string(QString v) { Cell c; c.kind = Text; c.text = std::move(v); return c; }
    static Cell blob(QByteArray v) { Cell c; c.kind = Blob; c.bytes = std::move(v); return c; }
};
struct Table {
    QString name;
    QStringList columns;
    std::vector<std::vector<Cell>> rows;
};

// The same rows the store writes, taken out of the graph once.
const std::vector<Table>& plainRows()
{
    static const std::vector<Table> tables = [] {
        Fixture& f = Fixture::get();
        std::vector<Table> out;
        for (const EntityDescription* e : f.model->entities()) {
            if (e->isAbstract())
                continue;
            Table t{e->name(), {QStringLiteral("zn_id")}, {}};
            for (const auto& a : e->attributes())
                t.columns << a.name;
            for (const auto& r : e->relationships())
                if (!r.toMany)
                    t.columns << r.name;
            FetchRequest request{e->name()};
            request.includesSubentities = false;
            for (ManagedObject* o : f.context->fetch(request)) {
                std::vector<Cell> row{Cell::integer(o->idNumber())};
                for (const auto& a : e->attributes()) {
                    const QVariant v = o->value(a.name);
                    if (!v.isValid())
                        row.emplace_back();
                    else if (a.type == AttributeType::String)
                        row.push_back(Cell::string(v.toString()));
                    else if (a.type == AttributeType::Binary)
                        row.push_back(Cell::blob(v.toByteArray()));
                    else if (a.type == AttributeType::Double || a.type == AttributeType::Float)
                        row.push_back(Cell::real(v.toDouble()));
                    else if (a.type == AttributeType::Date)
                        row.push_back(Cell::integer(v.toDateTime().toMSecsSinceEpoch()));
                    else
                        row.push_back(Cell::integer(v.toLongLong()));
                }
                for (const auto& r : e->relationships()) {
                    if (r.toMany)
                        continue;
                    auto* target = o->value(r.name).value<ManagedObject*>();
                    row.push_back(target ? Cell::integer(target->idNumber()) : Cell());
                }
                t.rows.push_back(std::move(row));
            }
            out.push_back(std::move(t));
        }
        return out;
    }();
    return tables;
}

void plainInsert(const QString& path)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    for (const Table& t : plainRows()) {
        QStringList defs = t.columns, params;
        defs[0] += QStringLiteral(" INTEGER PRIMARY KEY");
        for (int i = 1; i <= t.columns.size(); ++i)
            params << QStringLiteral("?%1").arg(i);
        sqlite3_exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, defs.join(',')).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(t.name, params.join(',')).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        for (const auto& row : t.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int c = static_cast<int>(i) + 1;
                const Cell& v = row[i];
                switch (v.kind) {
                case Cell::Integer: sqlite3_bind_int64(s, c, v.n); break;
                case Cell::Real: sqlite3_bind_double(s, c, v.d); break;
                case Cell::Text: sqlite3_bind_text16(s, c, v.text.utf16(), int(v.text.size() * 2), SQLITE_STATIC); break;
                case Cell::Blob: sqlite3_bind_blob64(s, c, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_STATIC); break;
                case Cell::Null: sqlite3_bind_null(s, c); break;
                }
            }
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
}

void BM_PlainSqliteInsert(benchmark::State& state)
{
    const QString path = Fixture::get().dir.filePath(QStringLiteral("plain.sqlite"));
    plainRows();
    for (auto _ : state)
        plainInsert(path);
}

// Reads every row and column into memory (the blob left in the file, as the store does).
void BM_PlainSqliteSelect(benchmark::State& state)
{
    const QString path = Fixture::get().dir.filePath(QStringLiteral("plain.sqlite"));
    plainInsert(path);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::vector<std::vector<Cell>> all;
        for (const Table& t : plainRows()) {
            QStringList columns = t.columns;
            if (t.name == QLatin1String("BWave"))
                columns[1] += QStringLiteral(" IS NOT NULL");
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, QStringLiteral("SELECT %1 FROM %2").arg(columns.join(','), t.name).toUtf8().constData(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::vector<Cell> row;
                row.reserve(columns.size());
                for (int c = 0; c < columns.size(); ++c) {
                    switch (sqlite3_column_type(s, c)) {
                    case SQLITE_INTEGER: row.push_back(Cell::integer(sqlite3_column_int64(s, c))); break;
                    case SQLITE_FLOAT: row.push_back(Cell::real(sqlite3_column_double(s, c))); break;
                    case SQLITE_TEXT:
                        row.push_back(Cell::string(QString::fromUtf16(
                            static_cast<const char16_t*>(sqlite3_column_text16(s, c)), sqlite3_column_bytes16(s, c) / 2)));
                        break;
                    default: row.emplace_back(); break;
                    }
                }
                all.push_back(std::move(row));
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        benchmark::DoNotOptimize(all);
    }
}

BENCHMARK(BM_OpenSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainSqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThousandEditsWithUndo)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_LoadedGraphMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace zn

// Our own main: the undo manager's turn grouping needs a Qt application.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
