/*
 * Holds one row of a table being imported: it guesses what its cells are from their text, checks
 * them against the chosen columns and leaves a colour and a tip per cell. detectTypes fills
 * recommendedTypes and maxFrame from the cells alone, while
 * validateRowDataAndStoreValuesWithColumnTypes works from the columns and rate the caller gives
 * and replaces the marks. Column k describes cell k - 1, and a row may be shorter or longer than
 * the column list, so the loops check both ends. A time that cannot be read travels as NaN, and
 * the checks of in against out are skipped for it.
 */
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/WordSeparator/ZNWordEnumeration.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/IntermediateData/ZNImportTimeReading.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn {

namespace {

// The English text is the key of the translation, so rewording a message here loses its
// translation until the catalogue follows; without one the English is shown.
QString rowText(const char* text)
{
    return QCoreApplication::translate("ZNScriptImportDataRow", text);
}

// Splits a timecode into its fields, with the semicolon of a drop-frame count taken as a colon:
// "01:02:03;04" gives 01, 02, 03 and 04. An empty text gives one empty part, not none.
QStringList timecodeParts(const QString& text)
{
    QString normalised = text.trimmed();
    normalised.replace(u';', u':');
    return normalised.split(u':');
}

// True when a cell under a column of one of these kinds holds more than blanks. The search starts
// at column 1, as the include column has no cell.
bool cellFilledUnder(const ZNScriptImportDataRow& row, const ZNScriptImportDataColumns& columns,
                     std::initializer_list<ZNImportColumnType> kinds)
{
    for (size_t k = 1; k < columns.size(); ++k) {
        // The row has fewer cells than there are columns: later columns have nothing to test.
        if (qsizetype(k) > row.rowDataValues.size())
            break;
        if (std::find(kinds.begin(), kinds.end(), columns[k].kind()) != kinds.end() &&
            !row.rowDataValues[qsizetype(k) - 1].trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Finds the longest prefix of blanks, one sign, digits and one dot, and parses just that: "
// +12.5abc" gives 12.5 and "1.2.3" gives 1.2.
double leadingNumber(const QString& text)
{
    // A character outside Latin-1 becomes a question mark here, which ends the number like a
    // letter does.
    const QByteArray bytes = text.toLatin1();
    qsizetype i = 0;
    // The cast matters: isspace and isdigit are undefined for negative values, which a plain char
    // above 127 can be.
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    qsizetype end = i;
    if (end < bytes.size() && (bytes[end] == '+' || bytes[end] == '-'))
        ++end;
    bool dot = false;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || (bytes[end] == '.' && !dot))) {
        dot = dot || bytes[end] == '.';
        ++end;
    }
    const QByteArray number(bytes.constData() + i, end - i);
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok)
        return value;
    // Digits past the largest double (Qt answers 0 for them) are as large as a double gets.
    if (std::any_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return number.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
    // Reached when there was no digit at all: an empty text, a lone sign or a lone dot.
    return 0.0;
}

// Cuts the fraction towards zero, so "-3.7" gives -3, and clamps before the cast, since casting a
// double outside the integer's range is undefined.
long long leadingInteger(const QString& text)
{
    const double value = std::trunc(leadingNumber(text));
    // A run of digits past the range of the integer (or of the double) stays the largest it can
    // be, so that a frame of twenty nines is out of range rather than frame 0.
    constexpr double kBeyond = 9223372036854775808.0; // 2^63
    if (std::isnan(value))
        return 0;
    // The largest long long has no exact double, so 2^63 itself must already be clamped; -2^63 is
    // exact and fits, hence the strict comparison below.
    if (value >= kBeyond)
        return std::numeric_limits<long long>::max();
    if (value < -kBeyond)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

QString ZNScriptImportDataRow::valueAtColumn(qsizetype columnIndex) const
{
    if (columnIndex == 0)
        return shouldImport ? QStringLiteral("1") : QStringLiteral("0");
    if (columnIndex < 0 || columnIndex > rowDataValues.size()) {
        qCDebug(lcGenericImport, "%lld nil? %s", static_cast<long long>(columnIndex), qUtf8Printable(description()));
        return {};
    }
    return rowDataValues[columnIndex - 1];
}

// With three cells, index 4 appends a fourth, while 5 or a negative index changes nothing. For
// column 0 a value other than "1" or "true" in any case clears the flag.
void ZNScriptImportDataRow::setValueAtColumn(qsizetype columnIndex, const QString& value)
{
    if (columnIndex == 0) {
        shouldImport = value == QStringLiteral("1") || value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    } else if (columnIndex == rowDataValues.size() + 1) {
        rowDataValues.append(value);
    } else if (columnIndex > 0 && columnIndex <= rowDataValues.size()) {
        rowDataValues[columnIndex - 1] = value;
    }
}

// A row not yet validated, or a cell past the last column, has no stored colour and reads as plain
// text.
ZNCellColour ZNScriptImportDataRow::colourOfDataAtIndex(qsizetype cellIndex) const
{
    return cellIndex >= 0 && cellIndex < qsizetype(colours.size()) ? colours[size_t(cellIndex)] : ZNCellColour::Text;
}

// Falls back to the cell's own text where validation left no tip, so a long cell can still be read
// in full; no value at all means there is no such cell.
std::optional<QString> ZNScriptImportDataRow::toolTipOfDataAtIndex(qsizetype cellIndex) const
{
    if (cellIndex >= 0 && cellIndex < toolTips.size())
        return toolTips[cellIndex];
    if (cellIndex >= 0 && cellIndex < rowDataValues.size())
        return rowDataValues[cellIndex];
    return std::nullopt;
}

QStringList ZNScriptImportDataRow::rowDataValuesAtColumnIndexes(const std::vector<qsizetype>& columnIndexes) const
{
    QStringList values;
    for (qsizetype k : columnIndexes) {
        if (k >= 1 && k <= rowDataValues.size())
            values << rowDataValues[k - 1];
    }
    return values;
}

QString ZNScriptImportDataRow::combinedRowDataValuesAtColumnIndex(const std::vector<qsizetype>& columnIndexes,
                                                                  const QString& delimiter) const
{
    return rowDataValuesAtColumnIndexes(columnIndexes).join(delimiter);
}

std::optional<QStringList> ZNScriptImportDataRow::combinedRowDataValues(const ZNScriptImportDataRows& rows,
                                                                        const std::vector<qsizetype>& columnIndexes)
{
    if (columnIndexes.empty())
        return std::nullopt;
    QStringList values;
    for (const auto& row : rows) {
        // An included row adds its string even when the cells are blank, so the list matches the
        // included rows one for one. The row pointers must not be null.
        if (row->shouldImport)
            values << row->combinedRowDataValuesAtColumnIndex(columnIndexes);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

QString ZNScriptImportDataRow::description() const
{
    return QStringLiteral("%1(%2): %3")
        .arg(rowIndex)
        .arg(shouldImport ? 1 : 0)
        .arg(rowDataValues.join(QStringLiteral(", ")));
}

bool ZNScriptImportDataRow::allEmptyValues() const
{
    return std::all_of(rowDataValues.begin(), rowDataValues.end(),
                       [](const QString& c) { return c.trimmed().isEmpty(); });
}

// A term anywhere in the text is enough, in any case: "REEL 2" matches by "reel".
bool ZNScriptImportDataRow::canBeScene(const QString& text)
{
    const auto& terms = ZNScriptImportDataColumnType::possibleSceneTerms();
    return std::any_of(terms.begin(), terms.end(),
                       [&](const QString& t) { return text.contains(t, Qt::CaseInsensitive); });
}

bool ZNScriptImportDataRow::sceneOnlyRow(const ZNScriptImportDataColumns& columns) const
{
    // Dialogue makes a line even in a table without a Character column.
    return cellFilledUnder(*this, columns, {ZNImportColumnType::Scene, ZNImportColumnType::SceneID}) &&
           !cellFilledUnder(*this, columns,
                            {ZNImportColumnType::Character, ZNImportColumnType::LineID, ZNImportColumnType::Script});
}

// Cells under Ignore columns and cells past the last column do not count as content, so a row with
// only script text and ignored notes still passes.
bool ZNScriptImportDataRow::emptyExceptScriptColumns(const ZNScriptImportDataColumns& columns) const
{
    for (size_t k = 1; k < columns.size() && qsizetype(k) <= rowDataValues.size(); ++k) {
        const auto kind = columns[k].kind();
        if (kind != ZNImportColumnType::Ignore && kind != ZNImportColumnType::Script &&
            !rowDataValues[qsizetype(k) - 1].trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

bool ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(const ZNScriptImportDataRows& rows)
{
    const auto count = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r->asFeetFrames; });
    // Strictly more than three quarters: 3 of 4 rows is not enough, 4 of 5 is. An empty table
    // gives 0 > 0, so false.
    return double(count) > 0.75 * double(rows.size());
}

void ZNScriptImportDataRow::appendScriptColumns(const ZNScriptImportDataColumns& columns,
                                                const ZNScriptImportDataRow* other)
{
    if (!other)
        return;
    for (size_t k = 1; k < columns.size(); ++k) {
        const auto cell = qsizetype(k) - 1;
        if (columns[k].kind() != ZNImportColumnType::Script || cell >= rowDataValues.size() ||
            cell >= other->rowDataValues.size()) {
            continue;
        }
        // Each side is trimmed and joined by one space; the outer trim drops that space when
        // either side is blank.
        rowDataValues[cell] = (rowDataValues[cell].trimmed() + u' ' + other->rowDataValues[cell].trimmed()).trimmed();
    }
}

// Works in two passes: first every cell gets a kind by itself, with all time cells marked
// TimecodeIn, then the time cells are compared to choose one in and one out.
void ZNScriptImportDataRow::detectTypes()
{
    maxFrame = 0;
    asFeetFrames = false;
    std::vector<ZNScriptImportDataColumnType> types;
    struct TimeLike {
        qsizetype index;
        QString timeString;
    };
    std::vector<TimeLike> timeLike;
    for (qsizetype i = 0; i < rowDataValues.size(); ++i) {
        const QString& cell = rowDataValues[i];
        // Starts as Ignore with the Timecode format, so a cell no branch claims stays ignored and
        // a timecode needs no format set.
        ZNScriptImportDataColumnType type;
        // The detectors are tried in this order and the first match wins, so a cell that several
        // would match is taken as a timecode before feet and frames, and those before a clock
        // time.
        if (ZNTimecodeStringDetector::sharedDetector().matchesExistInString(cell)) {
            qCDebug(lcGenericImport, "Timecode exists at %lld", static_cast<long long>(i));
            type.setType(ZNImportColumnType::TimecodeIn);
            timeLike.push_back({i, cell.trimmed()});
            maxFrame = std::max(maxFrame, frameFromString(cell));
        } else if (ZNFeetAndFramesTimecodeStringDetector::sharedDetector().matchesExistInString(cell)) {
            type.setType(ZNImportColumnType::TimecodeIn);
            timeLike.push_back({i, cell.trimmed()});
            asFeetFrames = true;
            maxFrame = 24;
        } else {
            const auto& detectors = ZNTimeStringDetector::sharedDetectors();
            // The order of the detector list decides between formats that match the same cell.
            const auto found = std::find_if(detectors.begin(), detectors.end(),
                                            [&](const auto& d) { return d.matchesExistInString(cell); });
            if (found != detectors.end()) {
                type.setType(ZNImportColumnType::TimecodeIn);
                type.setTimeFormatType(found->timeFormatType());
                timeLike.push_back({i, cell.trimmed()});
            } else if (cell.size() > 2) {
                type.setType(canBeScene(cell) ? ZNImportColumnType::Scene : ZNImportColumnType::Unknown);
            }
        }
        types.push_back(type);
    }
    // One entry per cell, indexed by cell and not by column: entry 0 belongs to column 1.
    recommendedTypes = std::move(types);
    // A lone time cell stays TimecodeIn, as there is nothing to pair it with.
    if (timeLike.size() < 2)
        return;

    // Compares as text, which follows time for fields padded to equal width: "01:00:05:00" sorts
    // before "01:00:07:12". The sort is stable, so of two equal times the left cell is the in and
    // the right one the out. The list is taken by value, leaving timeLike in cell order.
    auto byText = [](std::vector<TimeLike> cells) {
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.timeString < b.timeString; });
        return cells;
    };
    auto filtered = [&](auto predicate) {
        std::vector<TimeLike> cells;
        for (const auto& t : timeLike) {
            if (predicate(recommendedTypes[size_t(t.index)]))
                cells.push_back(t);
        }
        return cells;
    };
    // Two full timecodes are preferred as the pair, so a clock time beside them cannot become in
    // or out. Failing that, two hhmmss cells are used, and last all time cells whatever their
    // format.
    std::vector<TimeLike> sorted = byText(filtered([](const auto& t) { return t.isFullTimecodeFormat(); }));
    if (sorted.size() >= 2) {
        recommendedTypes[size_t(sorted.front().index)].setType(ZNImportColumnType::TimecodeIn);
    } else {
        sorted = byText(filtered([](const auto& t) { return t.isHHMMSSTimeFormat(); }));
        if (sorted.size() < 2)
            sorted = byText(timeLike);
    }
    // In each case there are at least two sorted cells here, so front and back differ and the in
    // is not overwritten.
    recommendedTypes[size_t(sorted.back().index)].setType(ZNImportColumnType::TimecodeOut);
    if (timeLike.size() >= 3) {
        for (const auto& t : timeLike) {
            // Other time cells are dropped from the guess: with timecodes "01:00:05:00" and
            // "01:00:07:12" and a clock time "00:00:02", the last becomes Ignore.
            if (t.index != sorted.front().index && t.index != sorted.back().index)
                recommendedTypes[size_t(t.index)].setType(ZNImportColumnType::Ignore);
        }
    }
}

// Counts again from the present guesses, so a time cell since turned to Ignore no longer raises
// the maximum.
void ZNScriptImportDataRow::updateMaxFrame()
{
    maxFrame = 0;
    // Both lengths are checked because a copy made with other cells keeps the guesses of its
    // source.
    for (size_t i = 0; i < recommendedTypes.size() && qsizetype(i) < rowDataValues.size(); ++i) {
        if (isTimeColumnType(recommendedTypes[i].type()))
            maxFrame = std::max(maxFrame, frameFromString(rowDataValues[qsizetype(i)]));
    }
}

namespace {

// The option a rate of the sheet counts at; no rate (the largest double) counts as 25.
ZNTimeCodeOption optionAt(double framerate, bool dropFrame)
{
    // Zero, negative and NaN rates fail this test too and take the default option.
    return framerate > 0.0 && framerate < 1000.0 ? ZNTimeCodeOption(float(framerate), dropFrame) : ZNTimeCodeOption();
}

} // namespace

void ZNScriptImportDataRow::validateRowDataAndStoreValuesWithColumnTypes(const ZNScriptImportDataColumns& columns,
                                                                         double framerate, bool dropFrame)
{
    // Cleared before the early return, so a row without cells keeps no marks from an earlier run.
    colours.clear();
    toolTips.clear();
    sceneRow = sceneOnlyRow(columns);
    if (rowDataValues.isEmpty())
        return;

    struct TimeCell {
        qsizetype cell = -1;
        QString text;
        double time = 0;
    };
    std::optional<TimeCell> in, out, duration;
    // These converters point into columns and are valid for this call only; null means the column
    // is read by frames.
    const ZNTimeStringConverter* inConverter = nullptr;
    const ZNTimeStringConverter* suggestionConverter = nullptr;
    qsizetype words = 0;
    std::vector<ZNCellColour> newColours;
    QStringList newTips;
    std::uint64_t frames = 0;
    const ZNTimeCodeOption option = optionAt(framerate, dropFrame);
    auto timeOf = [&option](const ZNScriptImportDataColumn& column, const QString& cell, double) {
        const ZNImportTime time =
            znReadImportTime(cell, column.timeConverter ? &*column.timeConverter : nullptr, option);
        // NaN keeps "not readable" apart from time 0, which is a valid start.
        return time.readable() ? time.seconds : std::numeric_limits<double>::quiet_NaN();
    };
    for (size_t k = 1; k < columns.size() && qsizetype(k) <= rowDataValues.size(); ++k) {
        const auto cell = qsizetype(k) - 1;
        const QString& text = rowDataValues[cell];
        const auto& column = columns[k];
        ZNCellColour colour = ZNCellColour::Text;
        QString tip = text;
        switch (column.kind()) {
        case ZNImportColumnType::TimecodeIn:
            inConverter = column.timeConverter ? &*column.timeConverter : nullptr;
            // The first column of a kind gives the time to compare; further ones are still checked
            // cell by cell below.
            if (!in)
                in = TimeCell{cell, text.trimmed(), timeOf(column, text, framerate)};
            break;
        case ZNImportColumnType::TimecodeOut:
            if (!out) {
                out = TimeCell{cell, text.trimmed(), timeOf(column, text, framerate)};
                suggestionConverter = column.timeConverter ? &*column.timeConverter : nullptr;
            }
            break;
        case ZNImportColumnType::Duration:
            if (!duration) {
                duration = TimeCell{cell, text.trimmed(), timeOf(column, text, framerate)};
                suggestionConverter = column.timeConverter ? &*column.timeConverter : nullptr;
            }
            break;
        case ZNImportColumnType::Script:
            // The words of all Script columns add up.
            words += qsizetype(enumerateWordsOf(text).size());
            break;
        default:
            break;
        }
        if (isTimeColumnType(column.kind())) {
            const ZNTimeStringConverter* converter = column.timeConverter ? &*column.timeConverter : nullptr;
            const std::uint64_t frame = znFramesFieldOf(text, converter);
            frames = std::max(frames, frame);
            // Frames count from 0, so at 25 the last valid one is 24 and 25 turns red; at 29.97,
            // 29 passes and 30 does not. With the largest double as the rate no frame is out of
            // range.
            if (double(frame) >= framerate) {
                colour = ZNCellColour::Red;
                tip = rowText("Frame value seems to be out of range.");
            } else if (!text.trimmed().isEmpty() &&
                       znReadImportTime(text, converter, option).kind == ZNImportTime::Kind::Unreadable) {
                // A sign, a lone digit, a frames field of "-5": the import reads no time there.
                colour = ZNCellColour::Red;
                tip = rowText("No time can be read from this cell: the import counts it as not given.");
            }
        }
        newColours.push_back(colour);
        newTips << tip;
    }
    // An out worked out from the duration has no cell of its own: -1 makes mark pass over it, so
    // the red lands on the in cell alone. In at 10 s with a duration of 2 s gives an out at 12 s.
    if (in && duration && inConverter && !out)
        out = TimeCell{-1, inConverter->timeToTimeString(in->time + duration->time), in->time + duration->time};
    // An out past midnight of an in before it is the next day's, as the import reads it.
    if (in && out && !std::isnan(in->time) && !std::isnan(out->time))
        out->time = znTimeOnReelDay(option, out->time, in->time);

    // Replaces the cell's colour and tip, so a finding about the pair takes the place of what the
    // cell's own check left.
    auto mark = [&](qsizetype cell, const QString& tip) {
        if (cell >= 0 && cell < qsizetype(newColours.size())) {
            newColours[size_t(cell)] = ZNCellColour::Red;
            newTips[cell] = tip;
        }
    };
    if (!sceneRow && in && out && !std::isnan(in->time) && !std::isnan(out->time)) {
        // An in equal to the out is not an error here, but with any words it fails the length
        // check below.
        if (in->time > out->time) {
            mark(in->cell, rowText("Timecode in seems to be after timecode out."));
            mark(out->cell, rowText("Timecode out seems to be before timecode in."));
        } else if (words > 0) {
            // In seconds, like the times: 30 words need 0.048 s, so at 25 frames a second one
            // frame (0.04 s) is too short and two (0.08 s) pass.
            const double shortest = double(words) * 0.0016;
            if (shortest > out->time - in->time) {
                mark(in->cell, rowText("Duration is too short."));
                // The suggestion is the in time plus the shortest length, written in the format of
                // the converter; without a converter the plain message is used.
                mark(out->cell, suggestionConverter
                                    ? rowText("Duration is too short. Suggested timecode out is %1")
                                          .arg(znImportTimeText(in->time + shortest, suggestionConverter, option))
                                    : rowText("Duration is too short."));
            }
        }
    }
    colours = std::move(newColours);
    toolTips = std::move(newTips);
    // The sheet weighs the rate against what these marks show: the frames of the time columns.
    if (!asFeetFrames)
        maxFrame = frames;
}

// Only the base part is copied from the source, so its cells are not copied just to be replaced.
// The guesses and marks keep the source's length, which may differ from the new cells.
ZNScriptImportDataRow::ZNScriptImportDataRow(const ZNScriptImportDataRow& source, QStringList cells)
    : ZNScriptImportDataRowInfo(source), rowDataValues(std::move(cells))
{
    // The scene flag depends on the cells and waits for the next validation; the line belongs to
    // the source row.
    sceneRow = false;
    filmedLine = nullptr;
}

std::shared_ptr<ZNScriptImportDataRow> ZNScriptImportDataRow::copy() const
{
    return std::make_shared<ZNScriptImportDataRow>(*this, rowDataValues);
}

// Just a text of exactly four fields has frames: "01:00:00;12" gives 12, "00:01:02,500" has three
// fields and gives 0. A negative field gives 0 as well.
std::uint64_t ZNScriptImportDataRow::frameFromString(const QString& text)
{
    const QStringList parts = timecodeParts(text);
    if (parts.size() != 4)
        return 0;
    const long long frame = leadingInteger(parts[3]);
    return frame > 0 ? std::uint64_t(frame) : 0;
}

double ZNScriptImportDataRow::timeFromString(const QString& text, float fps, bool dropFrame)
{
    // The null converter is what makes the cell read by frames; a rate that optionAt rejects is
    // read at the default option.
    const ZNImportTime time = znReadImportTime(text, nullptr, optionAt(fps, dropFrame));
    return time.readable() ? time.seconds : std::numeric_limits<double>::quiet_NaN();
}

} // namespace zn
