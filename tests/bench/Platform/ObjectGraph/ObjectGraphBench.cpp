// The object graph at the size of a large project, in the project's own model: 10,000 filmed
// lines, 20,000 spoken lines, 150,000 words, 200 characters (each scene listing the 40 of its
// lines) and a 2-hour waveform (57.6 MB).
// Compared with plain SQLite writing and reading the same rows (the floor for any store).
// Resident memory of a freshly opened project is measured in a process of its own, so pages
// the allocator kept from earlier runs do not hide it.
//
// Run: build/tests/bench/Platform/ObjectGraph/ObjectGraphBench [--benchmark_filter=...]

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace zn {
namespace {

// Builds the graph in memory without saving it. The counts multiply out from the loops: 250 scenes
// of 40 filmed lines give 10,000, two languages give 20,000 spoken lines, and 7 + 8 words per
// filmed line give 150,000 words. Changing a loop bound changes what the benchmarks' figures mean,
// so they can then no longer be compared with earlier ones.
void buildLargeProject(ObjectContext& c)
{
    auto* project = c.insert<ZNProject>();
    project->setName(QStringLiteral("Feature, reel 1 to 6"));
    ZNLanguage* languages[2];
    for (int i = 0; i < 2; ++i) {
        languages[i] = c.insert<ZNLanguage>();
        languages[i]->setCode(QString::fromLatin1(i ? "fr" : "en"));
        languages[i]->setName(QString::fromLatin1(i ? "French" : "English"));
        languages[i]->setIsDefault(i == 0);
    }
    std::vector<ZNCharacter*> characters;
    for (int i = 0; i < 200; ++i) {
        auto* ch = c.insert<ZNCharacter>();
        ch->setName(QStringLiteral("CHARACTER %1").arg(i));
        ch->setOrder(i);
        // Six lower-case hex digits padded with zeros: character 1 gives 4099, which is "#001003".
        // The largest product, 199 * 4099 = 815701, is below the modulus, so no two characters
        // share a colour.
        ch->set(ZNCharacter::ColorHex,
                std::optional(QStringLiteral("#%1").arg(i * 4099 % 0xFFFFFF, 6, 16, QLatin1Char('0'))));
        characters.push_back(ch);
    }
    const QStringList words = QStringLiteral("I never said she stole my money again").split(u' ');
    for (int s = 0; s < 250; ++s) {
        auto* scene = c.insert<ZNScene>();
        scene->setProject(project);
        scene->setName(QStringLiteral("Scene %1").arg(s + 1, 4, 10, QLatin1Char('0')));
        // A scene lasts as long as its lines: 40 lines of 0.72 s are 28.8 s, so scene s starts
        // exactly where its first line, number s * 40, does.
        scene->setStart(s * 28.8);
        for (int l = 0; l < 40; ++l) {
            // The line's number in the whole project, 0 to 9999. It sets the start, n * 0.72, so
            // the lines fill the 7200 s that the waveform lasts. Taken modulo 200 it also picks
            // the character: scene 0 has characters 0 to 39, scene 4 has 160 to 199, and scene 5
            // begins again at 0. No character comes twice in one scene.
            const int n = s * 40 + l;
            auto* filmed = c.insert<ZNFilmedLine>();
            filmed->setProject(project);
            filmed->setParent(scene);
            filmed->setName(QStringLiteral("(off) laughs, then turns to the door %1").arg(n));
            filmed->set(ZNFilmedLine::Start, std::optional(n * 0.72));
            // As the script editor assigns a character: the scene lists it too. A project the
            // application saved always has these entries (opening adds any missing).
            ZNCharacter* character = characters[static_cast<std::size_t>(n % 200)];
            scene->addSceneCharacterOptionForCharacterIfRequired(character);
            filmed->setCharacter(character);
            for (int lang = 0; lang < 2; ++lang) {
                auto* spoken = c.insert<ZNSpokenLine>();
                spoken->setProject(project);
                spoken->setParent(filmed);
                spoken->setLanguage(languages[lang]);
                // Cuts the eight-word sentence to seven words for the first language and keeps it
                // whole for the second. The count must not exceed the number of words in the
                // sentence, since text[w] is indexed up to it.
                const int count = lang ? 8 : 7; // 7.5 words per spoken line
                const QStringList text = words.mid(0, count);
                spoken->setName(text.join(u' '));
                spoken->setStartOffset(0.0);
                spoken->setDuration(0.65);
                // Character offset of the word in the spoken line's name. The words are joined by
                // one space, so each step adds the word's length plus 1: "I" is at 0, "never" at
                // 2, "said" at 8.
                qint64 location = 0;
                for (int w = 0; w < count; ++w) {
                    auto* word = c.insert<ZNWord>();
                    word->setSpokenLine(spoken);
                    word->setName(text[w]);
                    word->setLocation(location);
                    word->setLength(text[w].size());
                    // Start and duration are fractions of the spoken line, not seconds: in a line
                    // of 8 words, word 2 starts at 0.25 and takes 0.125, and the last one ends at
                    // 1.
                    word->setNormalStart(w / double(count));
                    word->setNormalDuration(1.0 / count);
                    location += text[w].size() + 1;
                }
            }
        }
    }
    auto* wave = c.insert<ZNWaveFormData>();
    QByteArray samples(57'600'000, '\0'); // 2 hours at 8 kHz, one byte per sample
    // A pattern rather than zeros, so that the large value has varying bytes: 0, 37, 74, 111, 20
    // and so on, within 0 to 127 and repeating every 128 samples.
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>((i * 37) & 0x7f);
    wave->setWaveFormData(samples);
    wave->set(ZNWaveFormData::Duration, std::optional(7200.0));
    wave->set(ZNWaveFormData::Language, languages[0]);
    c.processPendingChanges();
}

// The project shared by the benchmarks: the graph in memory and the two files saved from it. A
// benchmark that changes the context leaves the change to those that run after it. The directory
// is declared first and so destroyed last, after the context.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<const ObjectModel> model = ZNProjectModel::sharedModel();
    std::unique_ptr<ObjectContext> context;
    QString sqlitePath;
    QString binaryPath;

    // Builds the project on the first call and returns the same one from then on. The benchmarks
    // call it before their measured loop, so whichever runs first does not count the building in
    // its time.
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
        // The binary file is written from the reopened SQLite file, not from the graph just built,
        // so both files describe a project that has been through a save and an open. The same
        // reopened context then serves for the check below.
        auto opened = ObjectContext::open(sqlitePath, model, nullptr);
        if (!opened || !opened->saveAs(binaryPath, StoreFormat::Binary, &error))
            qFatal("binary save failed");
        // Waking makes what a saved project would hold but this one lacks: it must find nothing.
        if (opened->fetch<ZNSceneCharacterOption>().size() != context->fetch<ZNSceneCharacterOption>().size())
            qFatal("the benchmark's project is not as the application saves it");
    }
};

// The second figure in statm is the resident size in pages, so it is multiplied by the page size:
// 25,600 pages of 4096 bytes are 100 MB. If the file cannot be read, the result is 0.
double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Copies the fixture's two files under their own names, because the fixture's directory is removed
// when the process ends. The folder has to exist, and a file of the same name already in it is
// kept, since QFile::copy does not overwrite.
void writeProject(const QString& folder)
{
    Fixture& f = Fixture::get();
    for (const QString& file : {f.sqlitePath, f.binaryPath})
        QFile::copy(file, QDir(folder).filePath(QFileInfo(file).fileName()));
}

// In a process of its own (see main): resident memory before and after opening the file, and
// the peak.
void measureOpen(const QString& path)
{
    // Taken before the model is first asked for, so the difference printed at the end covers the
    // model as well as the opened project, but not the Qt application main has already made.
    const double before = residentMB();
    ZNError openedError;
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &openedError);
    if (!opened)
        qFatal("open failed: %s", qPrintable(openedError.message));
    // The peak of this process alone (getrusage would count the parent's from before exec).
    double peak = 0;
    // The kernel gives VmHWM in kB, after a label of six characters. std::stod skips the blanks
    // before the number and stops at the unit, so "204800 kB" becomes 200 MB.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stod(line.substr(6)) / 1024.0;
    // The opened context is still alive here, so its memory is in the figure. BM_LoadedGraphMemory
    // splits this output at the single space and takes the growth first and the peak second; both
    // sides must keep that order.
    std::printf("%f %f\n", residentMB() - before, peak);
}

// The context is destroyed at the end of each iteration, inside the measure, so the time is for
// opening the project and freeing it again.
void BM_OpenSqlite(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        auto opened = ObjectContext::open(f.sqlitePath, f.model, nullptr);
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
}

// Saves the graph the fixture holds in memory, to the same path each time: from the second
// iteration on, a file is already there.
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
        auto opened = ObjectContext::open(f.binaryPath, f.model, nullptr);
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

// A copy taken (the main thread's part: taken_ms) and made by its first use, ready to read.
// First arg 1: without the words, as the loop counts copy the project. Second arg 1: made on
// another thread, as a task makes it, where every object wakes from its values.
void BM_ChildCopy(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QStringList leftOut = state.range(0) ? QStringList{QStringLiteral("ZNWord")} : QStringList();
    // The longest taking of the run rather than the mean, since one long stop of the main thread
    // is what a user would notice.
    double takenMs = 0.0;
    for (auto _ : state) {
        QElapsedTimer taking;
        taking.start();
        auto child = f.context->createChildContext(leftOut);
        takenMs = std::max(takenMs, double(taking.nsecsElapsed()) / 1e6);
        // Asking for the count is the first use that makes the copy. The thread is joined at once,
        // so the wall time covers the whole copy plus starting the thread. The library's CPU
        // column follows the benchmark's own thread, so with the second argument at 1 the wall
        // time is the one to read.
        if (state.range(1))
            std::thread([&] { benchmark::DoNotOptimize(child->count<ZNProject>()); }).join();
        else
            benchmark::DoNotOptimize(child->count<ZNProject>());
        // Freeing the copy is left out of the measure by resetting it here, while the timer is
        // paused; otherwise it would be freed at the end of the iteration with the timer running.
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
    state.counters["taken_ms"] = takenMs;
}

// Changes the shared graph for good: the new starts stay in the fixture's context after this
// benchmark. The number of rows and the kind of value in them stay as they were.
void BM_ThousandEditsWithUndo(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    auto undo = std::make_shared<UndoManager>();
    f.context->setUndoManager(undo);
    const auto lines = f.context->fetch<ZNFilmedLine>();
    double v = 0;
    for (auto _ : state) {
        // Every seventh line is changed, so the last index is 999 * 7 = 6993 and the project needs
        // at least 6994 filmed lines. The value grows with each edit, so no line is given the same
        // start twice.
        for (std::size_t i = 0; i < 1000; ++i)
            lines[i * 7]->set(ZNFilmedLine::Start, std::optional(v += 0.001));
        state.PauseTiming();
        undo->removeAllActions();
        f.context->processPendingChanges();
        state.ResumeTiming();
    }
    // The context is shared and outlives this benchmark, so it is detached from the undo manager
    // made here; the edits of later benchmarks then register nothing with it.
    f.context->setUndoManager(nullptr);
}

// Starts this same executable with --measure-open and reads the two figures it prints. Getting the
// fixture first makes sure the file exists before the child opens it. The time the library reports
// is that of running the whole child process; the result is in the counters.
void BM_LoadedGraphMemory(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QString path = state.range(0) ? f.binaryPath : f.sqlitePath;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure-open"), path});
        if (!child.waitForFinished(120'000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        // QList::value gives an empty array for a missing figure, which shows up as 0 in the
        // counter.
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        state.counters["residentMB"] = figures.value(0).toDouble();
        state.counters["peakMB"] = figures.value(1).toDouble();
    }
}

// ---------------------------------------------------------------- the floor: plain SQLite

struct Cell {
    // Says which of the fields below holds the value; the others keep their defaults. A Cell made
    // without arguments is a database NULL, which is what row.emplace_back() relies on.
    enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
    qint64 n = 0;
    double d = 0;
    QString text;
    QByteArray bytes;
    static Cell integer(qint64 v)
    {
        Cell c;
        c.kind = Integer;
        c.n = v;
        return c;
    }
    static Cell real(double v)
    {
        Cell c;
        c.kind = Real;
        c.d = v;
        return c;
    }
    static Cell string(QString v)
    {
        Cell c;
        c.kind = Text;
        c.text = std::move(v);
        return c;
    }
    static Cell blob(QByteArray v)
    {
        Cell c;
        c.kind = Blob;
        c.bytes = std::move(v);
        return c;
    }
};
// One table to write: the cells of a row stand in the order of the columns, with the object's id
// first. A name containing "__" marks a table of many-to-many pairs, and plainInsert depends on
// that mark.
struct Table {
    QString name;
    QStringList columns;
    std::vector<std::vector<Cell>> rows;
};

// The same rows the store writes, taken out of the graph once.
const std::vector<Table>& plainRows()
{
    // Collected once, on the first call. A benchmark that times the floor has to cause that call
    // before its loop, or its first iteration would also pay for walking the whole graph.
    static const std::vector<Table> tables = [] {
        Fixture& f = Fixture::get();
        std::vector<Table> out;
        for (const EntityDescription* e : f.model->entities()) {
            if (e->isAbstract())
                continue;
            Table t{e->name(), {QStringLiteral("zn_id")}, {}};
            // Large values last, as the store lays them out: a column past one is reached only
            // through the large value's pages.
            std::vector<const AttributeDescription*> small, large;
            for (const auto& a : e->attributes())
                (a.options.loadsLazily ? large : small).push_back(&a);
            // The column order is id, small attributes, to-one relationships, large attributes.
            // The rows below are filled by loops in the same order, and the two have to be changed
            // together, or values land in the wrong columns.
            for (const AttributeDescription* a : small)
                t.columns << a->name;
            for (const auto& r : e->relationships())
                if (!r.toMany)
                    t.columns << r.name;
            for (const AttributeDescription* a : large)
                t.columns << a->name;
            FetchRequest request{e->name()};
            // Each object goes only into the table of its own entity. With subentities included,
            // an object would be written again in the table of its parent entity.
            request.includesSubentities = false;
            for (ManagedObject* o : f.context->fetch(request)) {
                std::vector<Cell> row{Cell::integer(o->idNumber())};
                // Turns one attribute into the cell SQLite will store: a missing value becomes
                // NULL, a date its milliseconds since 1970, and a type not named here, such as a
                // flag or an integer, an integer.
                auto addValue = [&row, o](const AttributeDescription& a) {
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
                };
                for (const AttributeDescription* a : small)
                    addValue(*a);
                for (const auto& r : e->relationships()) {
                    if (r.toMany)
                        continue;
                    auto* target = o->value(r.name).value<ManagedObject*>();
                    row.push_back(target ? Cell::integer(target->idNumber()) : Cell());
                }
                for (const AttributeDescription* a : large)
                    addValue(*a);
                t.rows.push_back(std::move(row));
            }
            out.push_back(std::move(t));
            for (const auto& r : e->relationships()) {
                // A to-many whose inverse is to-one is already stored as a column on the other
                // side. When both sides are to-many, only the one whose name sorts first gets a
                // table: of "a" and its inverse "b", "a" is written and "b" skipped. A to-many
                // without an inverse always gets its table.
                if (!r.toMany || (r.inverse && !r.inverse->toMany) || (r.inverse && r.name > r.inverse->name))
                    continue; // rebuilt from the other side, as the store does
                Table members{
                    e->name() + QStringLiteral("__") + r.name, {QStringLiteral("zn_id"), QStringLiteral("member")}, {}};
                for (ManagedObject* o : f.context->fetch(request))
                    for (ManagedObject* m : o->value(r.name).value<ObjectList>())
                        members.rows.push_back({Cell::integer(o->idNumber()), Cell::integer(m->idNumber())});
                out.push_back(std::move(members));
            }
        }
        return out;
    }();
    return tables;
}

// Names as SQL identifiers: some columns ("order", "index") are keywords.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QStringList quoted(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << quoted(n);
    return out;
}

// A floor that quietly left a table out would flatter it: any failure stops the benchmark.
void check(sqlite3* db, int rc, int expected, const QString& what)
{
    if (rc != expected)
        qFatal("plain SQLite: %s: %s", qPrintable(what), sqlite3_errmsg(db));
}

// Writes the rows to a new file, removing an old one first so that the CREATE TABLE statements do
// not meet existing tables. It runs as one transaction, because committing each of the rows by
// itself would swamp the cost of writing them.
void plainInsert(const QString& path)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    // Without the library's locks, as the store opens its files.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The encoding can only be chosen before the database has content, so it comes first. It
    // matches the UTF-16 text bound below, which on a little-endian machine is then stored without
    // conversion.
    sqlite3_exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr,
                 nullptr, nullptr);
    for (const Table& t : plainRows()) {
        QStringList defs = quoted(t.columns), params;
        // As INTEGER PRIMARY KEY the id is SQLite's own row key and needs no separate index. The
        // pair tables go without it, because there the same id comes once for each member.
        if (!t.name.contains(QStringLiteral("__")))
            defs[0] += QStringLiteral(" INTEGER PRIMARY KEY");
        for (int i = 1; i <= t.columns.size(); ++i)
            params << QStringLiteral("?%1").arg(i);
        check(db,
              sqlite3_exec(
                  db, QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(t.name), defs.join(',')).toUtf8().constData(),
                  nullptr, nullptr, nullptr),
              SQLITE_OK, t.name);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quoted(t.name), params.join(',')).toUtf8();
        check(db, sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr), SQLITE_OK, t.name);
        for (const auto& row : t.rows) {
            // SQLite numbers parameters from 1, hence the index plus 1. Bindings survive
            // sqlite3_reset, so a row must bind each of its columns, NULL included, or it would
            // repeat the value of the row before.
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int c = static_cast<int>(i) + 1;
                const Cell& v = row[i];
                switch (v.kind) {
                case Cell::Integer:
                    sqlite3_bind_int64(s, c, v.n);
                    break;
                case Cell::Real:
                    sqlite3_bind_double(s, c, v.d);
                    break;
                case Cell::Text:
                    // The length is in bytes, two for each UTF-16 unit: "never" is 10.
                    // SQLITE_STATIC makes SQLite read the string where it lies, which works
                    // because the cells belong to the static tables and stay unchanged through the
                    // step.
                    sqlite3_bind_text16(s, c, v.text.utf16(), int(v.text.size() * 2), SQLITE_STATIC);
                    break;
                case Cell::Blob:
                    sqlite3_bind_blob64(s, c, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_STATIC);
                    break;
                case Cell::Null:
                    sqlite3_bind_null(s, c);
                    break;
                }
            }
            check(db, sqlite3_step(s), SQLITE_DONE, t.name);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // With synchronous=OFF, SQLite leaves the pages with the operating system. Syncing the file
    // here makes the measured time include getting them to the disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
}

void BM_PlainSqliteInsert(benchmark::State& state)
{
    const QString path = Fixture::get().dir.filePath(QStringLiteral("plain.sqlite"));
    // Called for its effect alone: the rows are collected before the loop starts.
    plainRows();
    for (auto _ : state)
        plainInsert(path);
}

// Reads every row and column into memory (the blob left in the file, as the store does).
void plainSelect(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Holds the rows of all tables until the end, so the floor pays for the memory of a whole
    // project, as an opened one does, and for freeing it on return.
    std::vector<std::vector<Cell>> all;
    for (const Table& t : plainRows()) {
        QStringList columns = quoted(t.columns);
        // Whether it is there, from the row's header: "IS NOT NULL" would read the whole value.
        if (const qsizetype i = t.columns.indexOf(QStringLiteral("waveFormData")); i > 0)
            columns[i] = QStringLiteral("typeof(%1) <> 'null'").arg(columns[i]);
        sqlite3_stmt* s = nullptr;
        check(db,
              sqlite3_prepare_v2(
                  db, QStringLiteral("SELECT %1 FROM %2").arg(columns.join(','), quoted(t.name)).toUtf8().constData(),
                  -1, &s, nullptr),
              SQLITE_OK, t.name);
        int rc;
        // The loop ends on any code but SQLITE_ROW, and the check after it accepts only
        // SQLITE_DONE, so a read that broke off halfway is not taken for a short table.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::vector<Cell> row;
            row.reserve(columns.size());
            for (int c = 0; c < columns.size(); ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    row.push_back(Cell::integer(sqlite3_column_int64(s, c)));
                    break;
                case SQLITE_FLOAT:
                    row.push_back(Cell::real(sqlite3_column_double(s, c)));
                    break;
                case SQLITE_TEXT:
                    // The byte count is halved because fromUtf16 wants the length in UTF-16 units.
                    row.push_back(Cell::string(QString::fromUtf16(
                        static_cast<const char16_t*>(sqlite3_column_text16(s, c)), sqlite3_column_bytes16(s, c) / 2)));
                    break;
                default:
                    row.emplace_back();
                    break;
                }
            }
            all.push_back(std::move(row));
        }
        check(db, rc, SQLITE_DONE, t.name);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(all);
}

void BM_PlainSqliteSelect(benchmark::State& state)
{
    const QString path = Fixture::get().dir.filePath(QStringLiteral("plain.sqlite"));
    // Writes the file itself, so the benchmark also works when a filter runs it alone; this
    // collects the rows as well, outside the measure.
    plainInsert(path);
    for (auto _ : state)
        plainSelect(path);
}

// A store operation and its floor alternating in one loop, so that the machine's load falls on
// both alike. Reports the medians of each side's wall and processor time and their ratios
// (processor time is the steadier under load). Targets: opening the .znproj and saving within
// 1.25x of the floor, opening the .znprojb within 1.5x.
double threadCpuMs()
{
    // Counts the calling thread only; work a store hands to other threads shows up in
    // processCpuMs.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Every thread's, for a store that spreads its work over threads.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wallMs()
{
    // The steady clock has an arbitrary origin, so only the difference of two readings means
    // anything.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the vector by value because nth_element reorders it. It must not be empty. With 9 values
// it returns the fifth smallest; with an even number, the upper of the middle two.
double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Each iteration runs the store and then the floor, and the results go into the counters; the time
// the library itself reports is the sum of both sides. Whatever either side needs has to be ready
// before the call, since everything inside the two functions is measured.
template <typename Store, typename Floor> void sideBySide(benchmark::State& state, Store store, Floor floor)
{
    std::vector<double> wall[2], cpu[2], processCpu[2];
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const double w = wallMs(), c = threadCpuMs(), p = processCpuMs();
            side == 0 ? store() : floor();
            wall[side].push_back(wallMs() - w);
            cpu[side].push_back(threadCpuMs() - c);
            processCpu[side].push_back(processCpuMs() - p);
        }
    }
    state.counters["store_ms"] = median(wall[0]);
    state.counters["floor_ms"] = median(wall[1]);
    state.counters["store_cpu_ms"] = median(cpu[0]);
    state.counters["floor_cpu_ms"] = median(cpu[1]);
    // The ratio of the medians, not the median of the ratios: 120 ms against 100 ms gives 1.2,
    // within a target of 1.25.
    state.counters["ratio"] = median(wall[0]) / median(wall[1]);
    state.counters["cpu_ratio"] = median(cpu[0]) / median(cpu[1]);
    // Processor time of all threads: a read spread over threads takes no less of it.
    state.counters["store_process_cpu_ms"] = median(processCpu[0]);
    state.counters["process_cpu_ratio"] = median(processCpu[0]) / median(processCpu[1]);
}

// Argument 0: the .znproj, 1: the .znprojb.
void BM_OpenAgainstSelect(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QString& path = state.range(0) ? f.binaryPath : f.sqlitePath;
    const QString plain = f.dir.filePath(QStringLiteral("plain.sqlite"));
    plainInsert(plain);
    sideBySide(
        state,
        [&] {
            // The opened context is a temporary that is destroyed as soon as the condition is
            // evaluated, so freeing it is part of the store's time, as freeing the rows is part of
            // the floor's.
            if (!ObjectContext::open(path, f.model, nullptr))
                state.SkipWithError("open failed");
        },
        [&] { plainSelect(plain); });
}

void BM_SaveSqliteAgainstInsert(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const QString path = f.dir.filePath(QStringLiteral("saved.znproj"));
    const QString plain = f.dir.filePath(QStringLiteral("plain.sqlite"));
    plainRows();
    sideBySide(
        state,
        [&] {
            ZNError error;
            if (!f.context->saveAs(path, StoreFormat::SQLite, &error))
                state.SkipWithError("save failed");
        },
        [&] { plainInsert(plain); });
}

// Typed attribute reads of every word (two doubles, two integers, a text, a flag) against the
// same values read from plain structs, interleaved in one loop so the machine's load cancels
// out. Target: the graph within a small factor of the structs.
struct PlainWord {
    double start;
    double duration;
    qint64 location;
    qint64 length;
    QString name;
    bool show;
};

// Both sides add up the same values, so the gap between them is the cost of reaching an attribute
// through the graph. The flag is read from the spoken lines, the other five values from the words.
void BM_TypedAttributeReads(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const std::vector<ZNWord*> words = f.context->fetch<ZNWord>();
    const std::vector<ZNSpokenLine*> lines = f.context->fetch<ZNSpokenLine>();
    std::vector<PlainWord> plain;
    plain.reserve(words.size());
    for (const ZNWord* w : words)
        plain.push_back({w->get(ZNWord::NormalStart).value_or(0), w->get(ZNWord::NormalDuration).value_or(0),
                         w->get(ZNWord::Location).value_or(0), w->get(ZNWord::Length).value_or(0),
                         w->get(ZNWord::Name).value_or(QString()), true});
    std::vector<bool> plainShow;
    for (const ZNSpokenLine* l : lines)
        plainShow.push_back(l->get(ZNScriptNode::Show).value_or(false));
    std::vector<double> graphNs, plainNs;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const auto start = std::chrono::steady_clock::now();
            double sum = 0;
            qint64 chars = 0;
            if (side == 0) {
                for (const ZNWord* w : words) {
                    sum += w->get(ZNWord::NormalStart).value_or(0) + w->get(ZNWord::NormalDuration).value_or(0);
                    chars += w->get(ZNWord::Location).value_or(0) + w->get(ZNWord::Length).value_or(0) +
                             w->get(ZNWord::Name).value_or(QString()).size();
                }
                for (const ZNSpokenLine* l : lines)
                    chars += l->get(ZNScriptNode::Show).value_or(false);
            } else {
                for (const PlainWord& w : plain) {
                    sum += w.start + w.duration;
                    // The name is copied before its size is taken, because the graph's side also
                    // gets a QString of its own from value_or; without the copy the structs would
                    // be spared that work.
                    chars += w.location + w.length + QString(w.name).size();
                }
                for (bool show : plainShow)
                    chars += show;
            }
            // Keeps the compiler from dropping the loops, whose sums are not used for anything
            // else.
            benchmark::DoNotOptimize(sum);
            benchmark::DoNotOptimize(chars);
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            (side == 0 ? graphNs : plainNs).push_back(ns / double(words.size() * 5 + lines.size()));
        }
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["graph_ns_per_read"] = median(graphNs);
    state.counters["struct_ns_per_read"] = median(plainNs);
    state.counters["ratio"] = median(graphNs) / median(plainNs);
}

// The fixed numbers of iterations keep the library from searching for a count of its own by
// running these slow benchmarks several times over. The side-by-side ones use odd numbers, 9 and
// 21, so that the median is a true middle value.
BENCHMARK(BM_OpenSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainSqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAgainstSelect)->Unit(benchmark::kMillisecond)->Iterations(9)->Arg(0)->Arg(1);
BENCHMARK(BM_SaveSqliteAgainstInsert)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildCopy)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ThousandEditsWithUndo)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TypedAttributeReads)->Unit(benchmark::kMillisecond)->Iterations(21);
// One iteration is enough: each one starts a new process and overwrites the counters of the one
// before.
BENCHMARK(BM_LoadedGraphMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);

} // namespace
} // namespace zn

// Our own main: the undo manager's turn grouping needs a Qt application, and the model's text
// measuring a GUI one.
int main(int argc, char** argv)
{
    // Has to come before the application is made, because Qt chooses its platform plugin there. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Handled before the benchmark library starts and without touching the fixture, so the
    // measured process holds only the project it opens and not a second one built in memory.
    if (argc == 3 && std::strcmp(argv[1], "--measure-open") == 0) {
        zn::measureOpen(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-project") == 0) {
        // Files to profile an open with (valgrind --tool=callgrind ... --measure-open FILE).
        zn::writeProject(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
