// A script table imported as the import sheet hands it over, at a broadcast rate: the first byte
// chooses the rate and whether sentences are split, the second how the time columns write their
// times, the rest is the table (rows at line ends, cells at tabs, commas and semicolons: character,
// start, end, dialogue, scene). Whatever the cells hold, the import succeeds, every time a cell
// names stays on a frame, every line starts on a frame (SubRip times aside, which are real time),
// rows whose start cannot be read are told, and the times sentence splitting writes read back
// onto frames.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "GenericImport/IntermediateData/ZNImportTimeReading.h"
#include "GenericImport/ZNGenericImportTask.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "ScriptImportFuzzing.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

using K = zn::ZNImportColumnType;
using F = zn::ZNTimeFormatType;

struct Rate {
    float fps;
    bool drop;
};
constexpr Rate kRates[] = {{23.976f, false}, {29.97f, true}, {50.0f, false}, {59.94f, false},
                           {60.0f, false},   {25.0f, false}, {24.0f, false}, {30.0f, true}};
constexpr F kFormats[] = {F::Timecode, F::HHMMSS, F::MMSS, F::HHMM, F::VariableLengthHHMMSS, F::Mixed, F::SRT};

// Far beyond any picture, a double no longer tells the frames of a time apart.
constexpr double kFramesTellable = 1e9;

bool onFrame(const zn::ZNTimeCodeOption& option, double seconds)
{
    if (std::abs(seconds) >= kFramesTellable)
        return true;
    const double frames = seconds * option.exactFrameRate();
    return std::abs(frames - std::round(frames)) < 1e-4;
}

zn::ZNScriptImportDataColumn timeColumn(K kind, F format)
{
    auto column = zn::ZNScriptImportDataColumn::ofType(kind);
    column.type->setTimeFormatType(format);
    if (format != F::Timecode)
        column.timeConverter = zn::ZNTimeStringConverter(format);
    return column;
}

// A time cell read, written back and read again stays on its frame; a timecode comes back whole.
void checkCellTime(const QString& cell, const zn::ZNTimeStringConverter* converter, const zn::ZNTimeCodeOption& option)
{
    const zn::ZNImportTime time = zn::znReadImportTime(cell, converter, option);
    if (!time.readable())
        return;
    ZN_FUZZ_CHECK(std::isfinite(time.seconds));
    const bool realTime = converter && converter->format() == F::SRT;
    if (realTime)
        return;
    ZN_FUZZ_CHECK(onFrame(option, time.seconds));
    const zn::ZNImportTime again =
        zn::znReadImportTime(zn::znImportTimeText(time.seconds, converter, option), converter, option);
    ZN_FUZZ_CHECK(again.readable());
    ZN_FUZZ_CHECK(onFrame(option, again.seconds));
    if (!converter && std::abs(time.seconds) < kFramesTellable)
        ZN_FUZZ_CHECK(std::abs(again.seconds - time.seconds) < 1e-6);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    if (size < 2)
        return 0;
    const Rate rate = kRates[data[0] % std::size(kRates)];
    const bool split = (data[0] & 0x8) != 0;
    const F format = kFormats[data[1] % std::size(kFormats)];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    const zn::ZNScriptImportDataColumns columns = {zn::ZNScriptImportDataColumn::ofType(K::Include),
                                                   zn::ZNScriptImportDataColumn::ofType(K::Character),
                                                   timeColumn(K::TimecodeIn, format),
                                                   timeColumn(K::TimecodeOut, format),
                                                   zn::ZNScriptImportDataColumn::ofType(K::Script),
                                                   zn::ZNScriptImportDataColumn::ofType(K::Scene)};
    const zn::ZNTimeCodeOption option(rate.fps, rate.drop);
    const zn::ZNTimeStringConverter* converter = columns[2].timeConverter ? &*columns[2].timeConverter : nullptr;
    zn::ZNScriptImportDataRows rows;
    std::uint64_t index = 0;
    for (const QString& line : text.split(u'\n')) {
        auto row = std::make_shared<zn::ZNScriptImportDataRow>(line.split(QRegularExpression(QStringLiteral("[\t,;]"))),
                                                               ++index, true);
        // As the sheet does before it starts the import: it tells the scene rows.
        row->validateRowDataAndStoreValuesWithColumnTypes(columns, std::numeric_limits<double>::max(), false);
        for (const QString& cell : row->rowDataValues)
            checkCellTime(cell, converter, option);
        rows.push_back(std::move(row));
    }

    // A sentence of a row with both times readable gets times that read back onto frames; the
    // other rows' sentences keep the row's own cells or none.
    zn::ZNImportDataSentenceSplitter splitter;
    splitter.columns = columns;
    splitter.timecodeOption = std::make_shared<zn::ZNTimeCodeOption>(option);
    for (const zn::ZNScriptImportDataRowPtr& copy : splitter.sentenceSplittedImportDataRowsFrom(rows)) {
        const bool source = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row == copy; });
        const QString start = copy->valueAtColumn(2).trimmed();
        const QString end = copy->valueAtColumn(3).trimmed();
        if (source || start.isEmpty() || end.isEmpty())
            continue;
        for (const QString& cell : {start, end}) {
            const zn::ZNImportTime time = zn::znReadImportTime(cell, converter, option);
            ZN_FUZZ_CHECK(time.readable());
            if (format != F::SRT)
                ZN_FUZZ_CHECK(onFrame(option, time.seconds));
        }
    }

    static zn::UserDefaults defaults(zn::fuzz::scratchPath(QStringLiteral("defaults.ini")));
    zn::Document document(&defaults);
    document.findOrCreateProject();
    auto task = std::make_shared<zn::ZNGenericImportTask>(&document);
    task->setShouldShowProgress(false);
    task->columns = columns;
    task->dataRows = rows;
    task->defaultLanguageCode = QStringLiteral("en");
    task->fpsOption = zn::ZNFramesPerSecondOption::fpsOptionWithFrameRate(rate.fps, rate.drop);
    task->shouldSplitSentences = split;
    ZN_FUZZ_CHECK(zn::fuzz::runTaskToCompletion(task));
    zn::ZNProject* project = document.project();
    const zn::ZNTimeCodeOption& counted = *project->timeCodeOption();
    for (const zn::ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering()) {
        ZN_FUZZ_CHECK(std::isfinite(line->startTime()));
        if (format != F::SRT)
            ZN_FUZZ_CHECK(onFrame(counted, line->startTime()));
    }
    // A start that cannot be read is told; split rows lose such times without a word.
    if (!split) {
        const bool unread = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            const QString start = row->valueAtColumn(2).trimmed();
            return !row->isSceneRow() && !start.isEmpty() &&
                   !zn::znReadImportTime(start, converter, counted).readable();
        });
        ZN_FUZZ_CHECK(!unread || !task->timingWarnings().isEmpty());
    }
    task.reset();
    zn::fuzz::settle();
    return 0;
}
