#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "GenericImport/Detector/GenericImportLog.h"

#include <limits>

namespace zn {

namespace {

using K = ZNImportColumnType;

// Tallies are walked in ascending key order; a later entry wins only with a greater count.
template <typename Key> std::optional<Key> mostFrequent(const std::map<Key, int>& tally)
{
    std::optional<Key> best;
    int bestCount = 0;
    for (const auto& [key, count] : tally) {
        if (count > bestCount) {
            best = key;
            bestCount = count;
        }
    }
    return best;
}

const ZNScriptImportDataColumnType* guessAt(const ZNScriptImportDataRow& row, qsizetype cellIndex)
{
    return cellIndex >= 0 && cellIndex < qsizetype(row.recommendedTypes.size())
               ? &row.recommendedTypes[size_t(cellIndex)]
               : nullptr;
}

const QString* cellAt(const ZNScriptImportDataRow& row, qsizetype cellIndex)
{
    return cellIndex >= 0 && cellIndex < row.rowDataValues.size() ? &row.rowDataValues[cellIndex] : nullptr;
}

} // namespace

ZNScriptColumnTypeDetector::ZNScriptColumnTypeDetector()
    : ZNScriptColumnTypeDetector(ZNLanguageIdentifier::standard(), &ZNPersonNameTagger::heuristic)
{
}

ZNScriptColumnTypeDetector::ZNScriptColumnTypeDetector(std::shared_ptr<const ZNLanguageIdentifier> identifier,
                                                       TaggerMaker taggerMaker)
    : m_identifier(std::move(identifier)), m_taggerMaker(std::move(taggerMaker))
{
}

void ZNScriptColumnTypeDetector::setLanguageCode(const QString& code)
{
    const QString language = code.section(u'_', 0, 0);
    if (m_languageCode != language) {
        m_languageCode = language;
        m_tagger.reset();
    }
}

const ZNPersonNameTagger& ZNScriptColumnTypeDetector::tagger()
{
    if (!m_tagger) {
        if (!m_languageCode)
            m_languageCode = QStringLiteral("en");
        m_tagger = m_taggerMaker(*m_languageCode);
        if (!m_tagger) {
            m_languageCode = QStringLiteral("en");
            m_tagger = m_taggerMaker(*m_languageCode);
        }
        if (!m_tagger)
            m_tagger = ZNPersonNameTagger::heuristic(*m_languageCode);
    }
    return *m_tagger;
}

const std::vector<ZNScriptColumnTypeDetector::Hint>& ZNScriptColumnTypeDetector::fieldTypeHintArray()
{
    static const std::vector<Hint> hints = [] {
        const std::vector<std::pair<K, QStringList>> table = {
            {K::Ignore, {"linenumber", "line number"}},
            {K::SceneID, {"sceneid", "reelid", "reel id", "scene id", "file", "proxy"}},
            {K::LineID, {"lineid", "line id"}},
            {K::Character, {"character", "char", "chr", "ch", "name", "f2", "person", "role", "personagem", "source"}},
            {K::TimecodeOut,
             {"timecodeout", "outtimecode", "outtime", "out", "end", "endtime", "endtimecode", "tc_out", "tco", "final",
              "time code final"}},
            {K::TimecodeIn,
             {"timecodein", "intimecode", "intime", "in", "start", "starttime", "starttimecode", "tc", "tc_in", "tci",
              "inicial"}},
            {K::Script,
             {"script", "line", "text", "txt", "lines", "dialogue", "dialog", "f3", QStringLiteral("TRADUÇÃO")}},
            {K::Done, {"done", "completed", "recorded"}},
            {K::Comments, {"note", "comment", "comments", "cmts", "cmt"}},
            {K::OnScreenNote, {"onscreen"}},
            {K::Scene, {"scene", "sc", "reel"}},
            {K::CueNumber, {"cue"}},
            {K::Duration, {"duration", "dur", "length"}},
            {K::Actor, {"actor"}},
            {K::Talent, {"talent"}},
        };
        std::vector<Hint> folded;
        for (const auto& [type, words] : table) {
            QStringList list;
            for (const auto& word : words)
                list << foldedHeader(word);
            folded.push_back({type, list});
        }
        return folded;
    }();
    return hints;
}

QString ZNScriptColumnTypeDetector::foldedHeader(const QString& header)
{
    return header.trimmed().toLower().remove(u' ');
}

bool ZNScriptColumnTypeDetector::containsHeaderString(const QString& folded, const QStringList& candidates)
{
    if (candidates.contains(folded))
        return true;
    return std::any_of(candidates.begin(), candidates.end(), [&](const QString& w) { return folded.startsWith(w); });
}

std::optional<ZNImportColumnType> ZNScriptColumnTypeDetector::hintedType(const QString& header) const
{
    const QString folded = foldedHeader(header);
    for (const auto& hint : fieldTypeHintArray()) {
        if (containsHeaderString(folded, hint.words))
            return hint.type;
    }
    return std::nullopt;
}

bool ZNScriptColumnTypeDetector::hasPossibleHeaderWithRawRowData(const QStringList& cells) const
{
    int matched = 0;
    bool character = false, script = false, timeIn = false;
    for (const auto& cell : cells) {
        const auto type = hintedType(cell);
        if (!type)
            continue;
        ++matched;
        character = character || *type == K::Character;
        script = script || *type == K::Script;
        timeIn = timeIn || *type == K::TimecodeIn;
    }
    return matched > 2 || int(character) + int(script) + int(timeIn) >= 2;
}

bool ZNScriptColumnTypeDetector::detectWithFramerate(double framerate)
{
    ZNScriptImportDataColumns columns{ZNScriptImportDataColumn::ofType(K::Include)};
    bool recognised = true;
    if (headerForHint && !headerForHint->isEmpty()) {
        int count = 0;
        auto detected = detectUsingHeadersAsHint(&count);
        recognised = count > 0;
        columns.insert(columns.end(), detected.begin(), detected.end());
    } else {
        auto detected = detectUsingData();
        columns.insert(columns.end(), detected.begin(), detected.end());
    }
    m_recommendedColumns = std::move(columns);
    updateTimeStringFormatOfColumns();
    validateRowDataWithFramerate(framerate);
    return recognised;
}

ZNScriptImportDataColumns ZNScriptColumnTypeDetector::detectUsingHeadersAsHint(int* detectedCount)
{
    for (const auto& row : dataRows) {
        if (row->shouldImport)
            row->detectTypes();
    }
    ZNScriptImportDataColumns columns;
    int count = 0;
    for (const auto& header : *headerForHint) {
        const auto type = hintedType(header);
        auto column = ZNScriptImportDataColumn::ofType(type.value_or(K::Ignore));
        if (type) {
            ++count;
            if (isLanguageColumnType(*type))
                column.type->setLanguageCode(possibleLanguageCodeIfExistsInHeaderString(header.trimmed().toLower()));
        }
        columns.push_back(std::move(column));
    }
    for (const auto& row : dataRows)
        row->updateMaxFrame();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (isLanguageColumnType(columns[i].kind()) && !columns[i].type->languageCode()) {
            detectLanguageToRowDataAtColumnIndex(qsizetype(i));
            columns[i].type->setLanguageCode(majorLanguageOfColumnAtIndex(qsizetype(i)));
        }
    }
    if (detectedCount)
        *detectedCount = count;
    return columns;
}

std::optional<QString> ZNScriptColumnTypeDetector::possibleLanguageCodeIfExistsInHeaderString(const QString& header)
{
    ZNNotesDict notes;
    const QString processed = m_languageCodeDetector.processedStringFrom(header, &notes);
    if (processed == header || notes.empty())
        return std::nullopt;
    QString candidate = ZNNoteStringDetector::noteFromNotesDict(&notes);
    candidate.remove(0, 1);
    candidate.chop(1);
    const auto found = ZNLanguageTemplate::findWithCaseInsensitiveCode(candidate, candidate);
    if (!found)
        return std::nullopt;
    return found->code();
}

std::map<ZNTimeFormatType, int> ZNScriptColumnTypeDetector::occurencesOfTimeFormatTypeAtIndex(qsizetype cellIndex) const
{
    std::map<ZNTimeFormatType, int> tally;
    for (const auto& row : dataRows) {
        const auto* guess = row->shouldImport ? guessAt(*row, cellIndex) : nullptr;
        if (!guess)
            continue;
        const QString* cell = cellAt(*row, cellIndex);
        const QString trimmed = cell ? cell->trimmed() : QString();
        if (guess->timeFormatType() != ZNTimeFormatType::Timecode) {
            qCDebug(lcGenericImport, "%d: %s", int(guess->timeFormatType()), qUtf8Printable(trimmed));
            ++tally[guess->timeFormatType()];
        } else if (!trimmed.isEmpty()) {
            ++tally[ZNTimeFormatType::Timecode];
        }
    }
    return tally;
}

ZNTimeFormatType
ZNScriptColumnTypeDetector::bestMatchingTimeFormatFromOccurenceDictionary(const std::map<ZNTimeFormatType, int>& tally)
{
    // The true top two, so that a minority of mm:ss among hh:mm:ss is seen whatever the order.
    ZNTimeFormatType best = ZNTimeFormatType::Timecode, second = ZNTimeFormatType::Timecode;
    int bestCount = 0, secondCount = 0;
    for (const auto& [type, count] : tally) {
        if (count > bestCount) {
            second = best;
            secondCount = bestCount;
            best = type;
            bestCount = count;
        } else if (count > secondCount) {
            second = type;
            secondCount = count;
        }
    }
    const bool clockKinds = (best == ZNTimeFormatType::HHMMSS && second == ZNTimeFormatType::MMSS) ||
                            (best == ZNTimeFormatType::MMSS && second == ZNTimeFormatType::HHMMSS);
    if (clockKinds && bestCount > 0 && double(secondCount) / double(bestCount) >= 0.25)
        return ZNTimeFormatType::Mixed;
    return best;
}

void ZNScriptColumnTypeDetector::updateTimeStringFormatOfColumns()
{
    for (size_t k = 1; k < m_recommendedColumns.size(); ++k) {
        auto& column = m_recommendedColumns[k];
        if (!isTimeColumnType(column.kind()))
            continue;
        const auto format =
            bestMatchingTimeFormatFromOccurenceDictionary(occurencesOfTimeFormatTypeAtIndex(qsizetype(k) - 1));
        column.type->setTimeFormatType(format);
        if (format != ZNTimeFormatType::Timecode)
            column.timeConverter = ZNTimeStringConverter(format);
        else
            column.timeConverter.reset();
    }
}

void ZNScriptColumnTypeDetector::validateRowDataWithFramerate(double framerate)
{
    for (const auto& row : dataRows) {
        if (row->shouldImport)
            row->validateRowDataAndStoreValuesWithColumnTypes(m_recommendedColumns, framerate);
    }
}

std::optional<QString> ZNScriptColumnTypeDetector::majorLanguageCodes(std::map<QString, int>* tally)
{
    std::map<QString, int> counts;
    for (const auto& row : dataRows) {
        if (!row->shouldImport)
            continue;
        for (QString cell : row->rowDataValues) {
            cell = cell.replace(u'\n', u' ').trimmed();
            if (cell.size() <= 8)
                continue;
            const QString code = m_identifier->languageOf(cell);
            if (code.isEmpty() || code == QStringLiteral("und"))
                continue;
            ++counts[QString(code).replace(u'-', u'_')];
        }
    }
    const auto best = mostFrequent(counts);
    if (tally)
        *tally = std::move(counts);
    return best;
}

ZNScriptImportDataColumns ZNScriptColumnTypeDetector::detectUsingData()
{
    std::uint64_t widest = 0;
    for (const auto& row : dataRows)
        widest = std::max(widest, row->rowItemCountIncludingShouldImport());
    if (widest < 2)
        return {};
    const auto n = qsizetype(widest - 1);
    for (const auto& row : dataRows) {
        if (row->shouldImport)
            row->detectTypes();
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (canBeCharacterColumnAtIndex(i))
            setColumnTypeIfNotDetected(K::Character, i);
    }
    for (qsizetype i = 0; i < n; ++i) {
        if (canBeScriptColumnAtIndex(i)) {
            setColumnTypeIfNotDetected(K::Script, i);
            detectLanguageToRowDataAtColumnIndex(i);
        }
    }
    ZNScriptImportDataColumns columns;
    for (qsizetype i = 0; i < n; ++i) {
        ZNScriptImportDataColumn column;
        *column.type = maxPossibleColumnTypeAtColumnIndex(i);
        if (column.kind() == K::Script)
            column.type->setLanguageCode(majorLanguageOfColumnAtIndex(i));
        columns.push_back(std::move(column));
    }
    return columns;
}

bool ZNScriptColumnTypeDetector::canBeCharacterColumnAtIndex(qsizetype cellIndex)
{
    const double rows = double(dataRows.size());
    if (double(numberOfPersonNameOnlyInColumnIndexAt(cellIndex)) > 0.85 * rows)
        return true;
    qsizetype maxLength = 0, minLength = 0;
    const auto distinct = occurencesOfColumnAtIndex(cellIndex, &maxLength, &minLength);
    if (averageLengthOfRowData(dataRows, cellIndex) > 12 && maxLength >= 64)
        return false;
    return 0.6 * rows > double(distinct.size());
}

bool ZNScriptColumnTypeDetector::canBeScriptColumnAtIndex(qsizetype cellIndex) const
{
    if (averageLengthOfRowData(dataRows, cellIndex) < 12)
        return false;
    qsizetype maxLength = 0, minLength = 0;
    const auto distinct = occurencesOfColumnAtIndex(cellIndex, &maxLength, &minLength);
    if (maxLength > 128)
        return true;
    return double(dataRows.size()) < 2.0 * double(distinct.size());
}

int ZNScriptColumnTypeDetector::numberOfPersonNameOnlyInColumnIndexAt(qsizetype cellIndex)
{
    int count = 0;
    for (const auto& row : dataRows) {
        const QString* cell = row->shouldImport ? cellAt(*row, cellIndex) : nullptr;
        if (cell && !cell->isEmpty() && isPersonName(*cell))
            ++count;
    }
    return count;
}

bool ZNScriptColumnTypeDetector::isPersonName(const QString& text)
{
    return tagger().isPersonName(text);
}

double ZNScriptColumnTypeDetector::averageLengthOfRowData(const ZNScriptImportDataRows& rows, qsizetype cellIndex)
{
    if (rows.empty())
        return 0;
    double total = 0;
    for (const auto& row : rows) {
        if (const QString* cell = cellAt(*row, cellIndex))
            total += double(cell->size());
    }
    return total / double(rows.size());
}

QHash<QString, int> ZNScriptColumnTypeDetector::occurencesOfColumnAtIndex(qsizetype cellIndex, qsizetype* maxLength,
                                                                          qsizetype* minLength) const
{
    QHash<QString, int> tally;
    qsizetype longest = 0;
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    for (const auto& row : dataRows) {
        const QString* cell = row->shouldImport ? cellAt(*row, cellIndex) : nullptr;
        if (!cell)
            continue;
        ++tally[cell->toLower()];
        longest = std::max(longest, cell->size());
        shortest = std::min(shortest, cell->size());
    }
    if (maxLength)
        *maxLength = longest;
    if (minLength)
        *minLength = shortest;
    return tally;
}

void ZNScriptColumnTypeDetector::setColumnTypeIfNotDetected(ZNImportColumnType type, qsizetype cellIndex)
{
    for (const auto& row : dataRows) {
        if (cellIndex >= 0 && cellIndex < qsizetype(row->recommendedTypes.size()) &&
            row->recommendedTypes[size_t(cellIndex)].type() == K::Unknown) {
            row->recommendedTypes[size_t(cellIndex)].setType(type);
        }
    }
}

ZNScriptImportDataColumnType ZNScriptColumnTypeDetector::maxPossibleColumnTypeAtColumnIndex(qsizetype cellIndex) const
{
    std::map<K, int> tally;
    for (const auto& row : dataRows) {
        const auto* guess = guessAt(*row, cellIndex);
        if (!guess || guess->type() == K::Unknown)
            continue;
        if (guess->type() == K::Ignore) {
            const QString* cell = cellAt(*row, cellIndex);
            if (!cell || cell->trimmed().isEmpty())
                continue;
        }
        ++tally[guess->type()];
    }
    K kept = K::Ignore;
    int keptCount = 0;
    for (const auto& [type, count] : tally) {
        if (count > keptCount && count > 2) {
            kept = type;
            keptCount = count;
        }
    }
    return ZNScriptImportDataColumnType(kept);
}

void ZNScriptColumnTypeDetector::detectLanguageToRowDataAtColumnIndex(qsizetype cellIndex)
{
    for (const auto& row : dataRows) {
        const QString* cell = cellAt(*row, cellIndex);
        if (!cell || cellIndex >= qsizetype(row->recommendedTypes.size()))
            continue;
        auto& guess = row->recommendedTypes[size_t(cellIndex)];
        const QString trimmed = cell->trimmed();
        if (trimmed.isEmpty()) {
            guess.setLanguageCode(std::nullopt);
            continue;
        }
        const QString code = m_identifier->languageOf(trimmed);
        if (code.isEmpty() || code == QStringLiteral("und"))
            guess.setLanguageCode(std::nullopt);
        else
            guess.setLanguageCode(QString(code).replace(u'-', u'_'));
    }
}

std::optional<QString> ZNScriptColumnTypeDetector::majorLanguageOfColumnAtIndex(qsizetype cellIndex) const
{
    std::map<QString, int> tally;
    for (const auto& row : dataRows) {
        if (const auto* guess = guessAt(*row, cellIndex))
            ++tally[guess->languageCode().value_or(QStringLiteral("und"))];
    }
    const auto best = mostFrequent(tally);
    if (!best || *best == QStringLiteral("und"))
        return std::nullopt;
    return QString(*best).replace(u'-', u'_');
}

} // namespace zn
