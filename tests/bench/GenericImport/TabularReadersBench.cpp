// 10,000-row script tables read by the import's readers, side by side with the least any reader
// must do on the same file: decoding and a plain split for CSV; inflating every zip entry with
// minizip and walking it with xmlTextReader for .xlsx and .docx; reading the workbook stream
// with libgsf for .xls, and the fair floor of a reader there: its shared strings decoded into
// their cells; LibreOffice converting a .doc by hand. And the memory a workbook with one
// stray styled cell far out takes against the same workbook without it.

#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Readers/ZNWordFileLoader.h"
#include "GenericImport/Readers/ZNXLSFileLoader.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <libxml/xmlreader.h>
#include <minizip/unzip.h>

namespace zn::bench {
namespace {

// Handed to the Python script as its third argument. The script adds a header row, so each file
// holds 10,001 rows.
constexpr int kRows = 10000;

QTemporaryDir& folder()
{
    // One folder for the whole run, made at the first call and removed with its files when the
    // process exits normally. Files made for one benchmark are thereby reused by the others.
    static QTemporaryDir dir;
    return dir;
}

// The same 10,000-row table in every format, written once by Debian's Python.
QString tableFile(const QString& extension)
{
    // The second argument picks the branch, and xlsxwriter and xlwt are imported only in the
    // branches that use them. Row i starts at second 2i: row 40 runs from 00:01:20:00 to
    // 00:01:21:12. Minutes wrap at 60 and the hour stays 00, so the times repeat after 1,800 rows.
    // The stray cell's row and column count from zero.
    static const char* kScript = R"(
import sys, csv, zipfile
out, kind, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = ['ANNA', 'BEN', 'CARL', 'DORA']
def row(i):
    s = i * 2
    return [names[i % 4], '00:%02d:%02d:00' % (s // 60 % 60, s % 60), '00:%02d:%02d:12' % ((s + 1) // 60 % 60, (s + 1) % 60),
            'Line %d: we leave tonight, before the storm comes in from the sea.' % i,
            'Ligne %d : nous partons ce soir, avant la tempête.' % i]
header = ['Character', 'Timecode In', 'Timecode Out', 'Dialogue', 'Dialogue FR']
if kind == 'csv':
    with open(out, 'w', newline='', encoding='utf-8') as f:
        w = csv.writer(f)
        w.writerow(header)
        for i in range(rows): w.writerow(row(i))
elif kind == 'xlsx':
    import xlsxwriter
    wb = xlsxwriter.Workbook(out)
    ws = wb.add_worksheet()
    ws.write_row(0, 0, header)
    for i in range(rows): ws.write_row(i + 1, 0, row(i))
    wb.close()
elif kind == 'stray.xlsx':
    import xlsxwriter
    wb = xlsxwriter.Workbook(out)
    ws = wb.add_worksheet()
    ws.write_row(0, 0, header)
    for i in range(rows): ws.write_row(i + 1, 0, row(i))
    ws.write_blank(1048575, 16383, None, wb.add_format({'bold': True}))
    wb.close()
elif kind == 'xls':
    import xlwt
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('Script')
    for c, v in enumerate(header): ws.write(0, c, v)
    for i in range(rows):
        for c, v in enumerate(row(i)): ws.write(i + 1, c, v)
    wb.save(out)
elif kind == 'docx':
    from xml.sax.saxutils import escape
    W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
    def tr(cells):
        return '<w:tr>' + ''.join('<w:tc><w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p></w:tc>' % escape(c) for c in cells) + '</w:tr>'
    body = '<w:tbl>' + tr(header) + ''.join(tr(row(i)) for i in range(rows)) + '</w:tbl>'
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, body))
)";
    // The extension is both the file's suffix and the script's kind, so "stray.xlsx" gives
    // script.stray.xlsx and cannot collide with script.xlsx. A file that exists is returned as it
    // is.
    const QString path = folder().filePath(QStringLiteral("script.") + extension);
    if (!QFile::exists(path)) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(kScript), path, extension, QString::number(kRows)});
        python.waitForFinished(600000);
    }
    return path;
}

QString docFile()
{
    // LibreOffice names its output after the input, so script.docx becomes script.doc in the
    // folder given with --outdir. The path here has to follow that rule.
    const QString doc = folder().filePath(QStringLiteral("doc/script.doc"));
    if (!QFile::exists(doc)) {
        QProcess soffice;
        // A profile of its own inside the temporary folder keeps this run apart from the user's
        // settings and from a LibreOffice that is already open. The wait of -1 below sets no time
        // limit, where Qt's default would give up after 30 seconds.
        soffice.start(QStringLiteral("soffice"),
                      {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                       QStringLiteral("-env:UserInstallation=file://%1/lo").arg(folder().path()),
                       QStringLiteral("--convert-to"), QStringLiteral("doc"), QStringLiteral("--outdir"),
                       folder().filePath(QStringLiteral("doc")), tableFile(QStringLiteral("docx"))});
        // Writer takes minutes over a table this long.
        soffice.waitForFinished(-1);
    }
    return doc;
}

// Times a reader over the file; counts the rows of the first table it gives.
template <typename Read> void timeReader(benchmark::State& state, const QString& path, Read read)
{
    // Keeps the count of the last iteration only. It is reported as a counter so that the readers
    // can be compared on how much they read as well as how fast.
    std::size_t rows = 0;
    for (auto _ : state)
        rows = read(path);
    state.counters["rows"] = double(rows);
}

std::size_t firstTableRows(bool ok, const ZNFlatTables& tables)
{
    // A failed load and a file without tables both give 0, so a reader that did not work shows as
    // rows = 0 and not as an unusually fast one.
    return ok && !tables.empty() ? std::size_t(tables.front().rowCount()) : 0;
}

std::size_t wordRows(const QString& path)
{
    // The loader is made and destroyed inside the timed call, so its set-up and the release of its
    // tables count. Both the .docx and the .doc benchmark come through here.
    ZNWordFileLoader loader;
    const bool ok = loader.load(path);
    return firstTableRows(ok, loader.tables());
}

template <typename Loader> std::size_t workbookRows(const QString& path)
{
    // Works for any loader with parse() and sheets(), which lets the .xlsx and .xls benchmarks
    // share one measured path.
    Loader loader;
    const bool ok = loader.parse(path);
    return firstTableRows(ok, loader.sheets());
}

void BM_CSVDecodeAndSplit(benchmark::State& state)
{
    // The argument is evaluated before timeReader starts its loop, so writing the file with Python
    // is never timed. The other calls of timeReader rely on the same order.
    timeReader(state, tableFile(QStringLiteral("csv")),
               [](const QString& path) { return loadDelimitedTable(path, u',').rows.size(); });
}

void BM_FromUtf8AndPlainSplit(benchmark::State& state)
{
    const QString path = tableFile(QStringLiteral("csv"));
    std::size_t cells = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        std::vector<QStringList> rows;
        // Quotes mean nothing to this split. The dialogue cells contain commas, so a row of 5
        // cells falls into 7 pieces, quote marks included. Splitting at the newline also leaves an
        // empty piece after the last one, so the counter reads 10,002.
        for (const QStringView line : QStringView(text).split(u'\n')) {
            QStringList row;
            for (const QStringView cell : line.split(u','))
                row.append(cell.toString());
            rows.push_back(std::move(row));
        }
        cells = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(cells);
}

void BM_XLSXLoader(benchmark::State& state)
{
    timeReader(state, tableFile(QStringLiteral("xlsx")), workbookRows<ZNXLSXFileLoader>);
}

void BM_DocxLoader(benchmark::State& state)
{
    timeReader(state, tableFile(QStringLiteral("docx")), wordRows);
}

// Every entry of the package inflated and walked node by node, nothing kept.
void inflateAndWalk(const QString& path, benchmark::State& state)
{
    // minizip takes a byte path, so the name goes through Qt's file name encoding.
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        state.SkipWithError("no package");
        return;
    }
    std::vector<char> buffer(1 << 16);
    // Ends when the next-file call returns anything but UNZ_OK, as it does after the last entry.
    // An entry that cannot be opened is passed over, and the loop still moves on because the step
    // is in the for header.
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            continue;
        std::string bytes;
        int got = 0;
        // The call returns the number of bytes read, 0 at the end of the entry and a negative
        // value on an error; either of the last two ends the loop.
        while ((got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0)
            bytes.append(buffer.data(), size_t(got));
        unzCloseCurrentFile(zip);
        // The reader works on bytes and is freed before that string goes out of scope.
        // XML_PARSE_NONET keeps the parser from fetching anything over the network.
        if (xmlTextReaderPtr reader =
                xmlReaderForMemory(bytes.data(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET)) {
            // 1 means another node was read; 0 at the end and -1 on a parse error both stop the
            // walk.
            while (xmlTextReaderRead(reader) == 1) { }
            xmlFreeTextReader(reader);
        }
    }
    unzClose(zip);
}

void BM_BareInflateAndWalkXLSX(benchmark::State& state)
{
    const QString path = tableFile(QStringLiteral("xlsx"));
    for (auto _ : state)
        inflateAndWalk(path, state);
}

void BM_BareInflateAndWalkDocx(benchmark::State& state)
{
    const QString path = tableFile(QStringLiteral("docx"));
    for (auto _ : state)
        inflateAndWalk(path, state);
}

void BM_XLSLoader(benchmark::State& state)
{
    timeReader(state, tableFile(QStringLiteral("xls")), workbookRows<ZNXLSFileLoader>);
}

// The workbook stream of the .xls, whole; empty when there is none.
std::vector<guint8> workbookStreamBytes(const QString& path)
{
    std::vector<guint8> bytes;
    // Each step runs only if the one before gave an object, so a missing file, a file that is no
    // OLE container and a container without this stream all end in an empty vector.
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), nullptr);
    GsfInfile* ole = input ? gsf_infile_msole_new(input, nullptr) : nullptr;
    GsfInput* stream = ole ? gsf_infile_child_by_name(ole, "Workbook") : nullptr;
    if (stream) {
        bytes.resize(size_t(gsf_input_size(stream)));
        gsf_input_read(stream, bytes.size(), bytes.data());
        g_object_unref(stream);
    }
    // The container keeps its own reference to the input, so both have to be released here, or
    // every iteration would leave a file open.
    if (ole)
        g_object_unref(ole);
    if (input)
        g_object_unref(input);
    return bytes;
}

void BM_BareGsfWorkbookStream(benchmark::State& state)
{
    const QString path = tableFile(QStringLiteral("xls"));
    for (auto _ : state) {
        const std::vector<guint8> bytes = workbookStreamBytes(path);
        if (bytes.empty()) {
            state.SkipWithError("no workbook stream");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}

// The least a reader of the table must do beyond reading the stream: step over every record,
// turn each shared string into text (its character data may run on into CONTINUE records, each
// starting with a fresh flags byte) and put a copy of it in its cell. No formats, numbers,
// merges, bounds or errors.
void BM_BareBiffStringsIntoCells(benchmark::State& state)
{
    const QString path = tableFile(QStringLiteral("xls"));
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<guint8> bytes = workbookStreamBytes(path);
        const guint8* b = bytes.data();
        const std::size_t size = bytes.size();
        // Reads two bytes, low byte first: FC 00 gives 0x00FC. It does no bounds check itself.
        auto u16 = [b](std::size_t at) { return quint16(b[at] | b[at + 1] << 8); };
        std::vector<QString> strings;
        std::vector<QStringList> table;
        std::size_t at = 0;
        // Every record opens with four bytes, its type and the length of its data. The loop stops
        // when no whole header is left, or at a record that claims to run past the stream.
        while (at + 4 <= size) {
            const quint16 type = u16(at), length = u16(at + 2);
            std::size_t p = at + 4, end = p + length;
            if (end > size)
                break;
            if (type == 0x00FC) { // SST, read on through its CONTINUE records
                // The table opens with two 32-bit counts. The second is the number of distinct
                // strings, which is how many follow; the 8 bytes of both are then stepped over.
                const quint32 unique = quint32(u16(p + 4) | u16(p + 6) << 16);
                p += 8;
                strings.reserve(unique);
                for (quint32 i = 0; i < unique; ++i) {
                    // A string can begin exactly where a record ends. Its header then opens the
                    // CONTINUE record, with no extra flags byte before it, unlike a break within
                    // the characters.
                    if (p >= end && end + 4 <= size && u16(end) == 0x003C) {
                        // p has to move first, since the new length is still read relative to the
                        // old end. With end at 1000 and a length of 200, p becomes 1004 and end
                        // 1204.
                        p = end + 4;
                        end = p + u16(end + 2);
                    }
                    // Character count, flags, then up to two optional sizes, in this order, before
                    // the characters. What the sizes describe comes after the characters and is
                    // skipped below. With 2 runs and nothing extended, the header takes 5 bytes
                    // and 8 bytes are skipped at the end.
                    quint32 count = u16(p);
                    quint8 flags = b[p + 2];
                    p += 3;
                    const quint16 runs = (flags & 0x08) ? u16(p) : 0;
                    p += (flags & 0x08) ? 2 : 0;
                    const quint32 extended = (flags & 0x04) ? quint32(u16(p) | u16(p + 2) << 16) : 0;
                    p += (flags & 0x04) ? 4 : 0;
                    QString text;
                    while (count > 0) {
                        if (p >= end) { // the characters go on in a CONTINUE record
                            p = end + 4;
                            end = p + u16(end + 2);
                            // The fresh flags replace the old ones because the character width may
                            // change at the break: one string can start with one byte per
                            // character and go on with two.
                            flags = b[p++];
                        }
                        const std::size_t width = (flags & 0x01) ? 2 : 1;
                        // Takes what this record still holds. With 10 characters to go, 6 bytes
                        // left and two bytes each, 3 are taken and 7 wait for the next record.
                        const quint32 take = quint32(std::min<std::size_t>(count, (end - p) / width));
                        if (width == 1)
                            text += QLatin1StringView(reinterpret_cast<const char*>(b + p), qsizetype(take));
                        else
                            text += QStringView(reinterpret_cast<const char16_t*>(b + p), qsizetype(take));
                        p += take * width;
                        count -= take;
                    }
                    p += std::size_t(runs) * 4 + extended;
                    strings.push_back(std::move(text));
                }
                // end has moved along with the CONTINUE records, so the outer loop resumes after
                // the last of them and does not step through them again.
                at = end;
                continue;
            }
            if (type == 0x00FD) { // LABELSST
                // Row and column come first, then a two-byte format index that is left unread,
                // then the string's index. The strings are already there, since the workbook's
                // shared table precedes its sheets in the stream.
                const quint16 row = u16(p), column = u16(p + 2);
                const quint32 index = quint32(u16(p + 6) | u16(p + 8) << 16);
                // The table grows as cells arrive, and gaps stay null strings. Cells of several
                // sheets would land in the same table, which works here because the script writes
                // a single sheet.
                if (row >= table.size())
                    table.resize(row + 1);
                if (column >= table[row].size())
                    table[row].resize(column + 1);
                // An index beyond the strings gives an empty cell instead of a read out of bounds.
                // Assigning a QString shares its data, so the cost is a reference count and not a
                // copy of the characters.
                table[row][column] = index < strings.size() ? strings[index] : QString();
            }
            at = end;
        }
        // The header is row 0 and the last line row 10,000, so a full read reports 10,001.
        rows = table.size();
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["rows"] = double(rows);
}

void BM_DocLoader(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        state.SkipWithError("no LibreOffice");
        return;
    }
    // Makes the .doc before any timing. The second call below finds the file and returns at once.
    if (!QFile::exists(docFile())) {
        state.SkipWithError("LibreOffice made no .doc of the table");
        return;
    }
    timeReader(state, docFile(), wordRows);
}

void BM_SofficeByHand(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        state.SkipWithError("no LibreOffice");
        return;
    }
    const QString path = docFile();
    if (!QFile::exists(path)) {
        state.SkipWithError("LibreOffice made no .doc of the table");
        return;
    }
    for (auto _ : state) {
        // A new folder for every iteration, holding both the output and the profile, so each
        // conversion starts from an empty profile. Making and deleting the folder is part of the
        // measured time.
        QTemporaryDir out;
        QProcess soffice;
        soffice.start(QStringLiteral("soffice"),
                      {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                       QStringLiteral("-env:UserInstallation=file://%1/profile").arg(out.path()),
                       QStringLiteral("--convert-to"), QStringLiteral("rtf"), QStringLiteral("--outdir"), out.path(),
                       path});
        soffice.waitForFinished(600000);
    }
}

// The peak resident set of a child process that reads the workbook and nothing else.
double peakMegabytesReading(const QString& path)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    // A process's peak never goes down again, so measured in this process a later reading would
    // include the peaks of earlier ones. A child per workbook gives each its own figure.
    const pid_t child = fork();
    if (child == 0) {
        ZNXLSXFileLoader loader;
        loader.parse(path);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in units of 1,024 bytes: 204,800 becomes 200.
        const double peak = double(usage.ru_maxrss) / 1024.0;
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], &peak, sizeof peak);
        // _exit skips static destructors. A normal exit would destroy the child's copy of folder()
        // and delete the files that the parent still needs.
        _exit(0);
    }
    ::close(pipe[1]);
    // The parent has closed its writing end, so if the child dies without writing, the read sees
    // the end of the pipe instead of waiting forever. -1 then marks the missing figure.
    double peak = -1;
    if (::read(pipe[0], &peak, sizeof peak) != ssize_t(sizeof peak))
        peak = -1;
    ::close(pipe[0]);
    // Collects the ended child, which would otherwise stay behind as a zombie.
    waitpid(child, nullptr, 0);
    return peak;
}

// The clean workbook and the same with one styled empty cell at XFD1048576.
void BM_XLSXStrayCellMemory(benchmark::State& state)
{
    // Both workbooks are written before the loop, so the Python runs are not in the benchmark's
    // time.
    const QString clean = tableFile(QStringLiteral("xlsx"));
    const QString stray = tableFile(QStringLiteral("stray.xlsx"));
    double cleanPeak = 0, strayPeak = 0;
    for (auto _ : state) {
        cleanPeak = peakMegabytesReading(clean);
        strayPeak = peakMegabytesReading(stray);
    }
    state.counters["clean_peak_MB"] = cleanPeak;
    state.counters["stray_peak_MB"] = strayPeak;
}

BENCHMARK(BM_CSVDecodeAndSplit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FromUtf8AndPlainSplit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_XLSXLoader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareInflateAndWalkXLSX)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DocxLoader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareInflateAndWalkDocx)->Unit(benchmark::kMillisecond)->Iterations(5);
// One iteration is enough because the result lies in the two counters. The reading happens in
// child processes, whose processor time the default clock would leave out.
BENCHMARK(BM_XLSXStrayCellMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_XLSLoader)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareGsfWorkbookStream)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareBiffStringsIntoCells)->Unit(benchmark::kMillisecond)->Iterations(5);
// Reported in wall time like BM_SofficeByHand, its floor, where the work is done by another
// process.
BENCHMARK(BM_DocLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SofficeByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace zn::bench
