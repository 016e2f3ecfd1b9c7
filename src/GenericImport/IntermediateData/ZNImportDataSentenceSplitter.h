#pragma once

#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>

namespace zn {

class ZNTimeCodeOption;

// Splits a text into trimmed, non-empty sentences in text order; none for a blank text.
using ZNSentenceSplitFunction = std::function<std::optional<QStringList>(const QString&)>;

// The columns of an import and the cells of a row under columns of one kind.
struct ZNImportColumnQueries {
    ZNScriptImportDataColumns columns;

    bool containsColumnType(ZNImportColumnType kind) const;
    std::vector<qsizetype> columnIndexesOfType(ZNImportColumnType kind) const;
    // The columns of the kind whose language is code; without a code, those without a language.
    std::vector<qsizetype> columnIndexesOfType(ZNImportColumnType kind, const std::optional<QString>& code) const;
    // The row's cells under those columns, joined with one space and trimmed.
    QString combinedRowValues(const ZNScriptImportDataRow& row, ZNImportColumnType kind) const;
    QString combinedRowValues(const ZNScriptImportDataRow& row, ZNImportColumnType kind,
                              const std::optional<QString>& code) const;
    // Script columns without a language get the code (written into the shared column types, so
    // the sheet sees it); answers the Script columns' codes, each once, ascending.
    QStringList giveScriptColumnsLanguage(const QString& code);
};

// Replaces each row whose dialogue holds several sentences by one row per sentence, sharing the
// row's time span out among them mostly by text length.
class ZNImportDataSentenceSplitter : public ZNImportColumnQueries {
public:
    // Reads and writes the times; 25 fps when none is set.
    std::shared_ptr<const ZNTimeCodeOption> timecodeOption;
    ZNSentenceSplitFunction splitter; // none: the linguistic sentence rules

    // Excluded rows are left out; the rest are numbered from 1.
    ZNScriptImportDataRows sentenceSplittedImportDataRowsFrom(const ZNScriptImportDataRows& rows);
    // The row itself when it does not split.
    ZNScriptImportDataRows sentenceSplittedRowsFrom(const ZNScriptImportDataRowPtr& row);
    void adjustTimecode(const ZNScriptImportDataRow& source, const ZNScriptImportDataRows& copies) const;

    static std::vector<double> recommendedDurationsFromLines(const QStringList& lines, double maxDur);
    static double varianceOfLengthOfSplittedLines(const QStringList& lines);

    // The codes of the Script columns, in ascending order.
    std::set<QString> languageCodesOfRow() const;
    QString dialogueStringFrom(const ZNScriptImportDataRow& row, const QString& code) const;
    static void removeValuesFromRow(ZNScriptImportDataRow& row, const std::vector<qsizetype>& columnIndexes);
    double convertTimeString(const QString& text, const std::vector<qsizetype>& columnIndexes) const;
    QString timeStringFromTime(double seconds, const std::vector<qsizetype>& columnIndexes) const;

private:
    const ZNTimeCodeOption& countingOption() const;
    // The columns each row's split needs, looked up once for all the rows.
    struct Layout {
        std::vector<qsizetype> script, lineIDs, in, out;
        // Per cell: its place in script, or kKeepCell, or kLineIDCell.
        std::vector<int> cellRoles;
    };
    static constexpr int kKeepCell = -1;
    static constexpr int kLineIDCell = -2;
    Layout layout() const;
    // The sentence places of a run of rows' Script cells, found together; the blocks their
    // sentences are cut into; one cell's sentences.
    class RunPlaces;
    class SentenceBlocks;
    class CellSentences;
    // Appends the row, or its copies when it splits; its cells' places come next in places.
    void splitRow(const ZNScriptImportDataRowPtr& row, const Layout& layout, RunPlaces& places,
                  ZNScriptImportDataRows& into) const;
    void adjustTimecode(const ZNScriptImportDataRow& source, std::span<const ZNScriptImportDataRowPtr> copies,
                        const Layout& layout) const;
};

} // namespace zn
