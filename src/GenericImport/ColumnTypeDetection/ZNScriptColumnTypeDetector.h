#pragma once

#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNLanguageIdentifier;
class ZNPersonNameTagger;

// Proposes the type of every column of a script table, from its header words when there is a
// header, else from the cells, and validates the included rows against the result. One thread
// at a time.
class ZNScriptColumnTypeDetector {
public:
    using TaggerMaker = std::function<std::shared_ptr<const ZNPersonNameTagger>(const QString& languageCode)>;

    ZNScriptColumnTypeDetector();
    // Tests hand in their own language identification and name tagging.
    ZNScriptColumnTypeDetector(std::shared_ptr<const ZNLanguageIdentifier> identifier, TaggerMaker taggerMaker);

    std::optional<QStringList> headerForHint;
    ZNScriptImportDataRows dataRows;
    std::uint64_t numberOfColumns = 0;
    // Whether the rate the rows are validated at drops frames.
    bool dropFrame = false;

    const std::optional<QString>& languageCode() const { return m_languageCode; }
    // Keeps the language part only (pt_BR → pt); a change drops the name tagger.
    void setLanguageCode(const QString& code);

    const ZNScriptImportDataColumns& recommendedColumns() const { return m_recommendedColumns; }
    // False when header cells were given and none was recognised. No frame rate: pass the
    // largest finite double.
    bool detectWithFramerate(double framerate);
    bool hasPossibleHeaderWithRawRowData(const QStringList& cells) const;
    // The most frequent language of the included rows' longer cells; the tally when asked.
    std::optional<QString> majorLanguageCodes(std::map<QString, int>* tally = nullptr);

    // The steps.
    struct Hint {
        ZNImportColumnType type;
        QStringList words; // folded
    };
    static const std::vector<Hint>& fieldTypeHintArray();
    // Letters and digits only, lower case, without accents.
    static QString foldedHeader(const QString& header);
    // Whether the header names one of the words as a whole word, a plural or a compound of hint
    // words ("Character Name", "Notes", "TCIn"); a word that merely begins the header does not.
    static bool containsHeaderString(const QString& header, const QStringList& candidates);
    std::optional<ZNImportColumnType> hintedType(const QString& header) const;
    ZNScriptImportDataColumns detectUsingHeadersAsHint(int* detectedCount);
    // A header no hint word names leaves its column to its cells (unknown: list positions).
    void decideUnknownHeadersFromData(ZNScriptImportDataColumns& columns, const std::vector<qsizetype>& unknown);
    std::optional<QString> possibleLanguageCodeIfExistsInHeaderString(const QString& header);
    ZNScriptImportDataColumns detectUsingData();
    std::map<ZNTimeFormatType, int> occurencesOfTimeFormatTypeAtIndex(qsizetype cellIndex) const;
    static ZNTimeFormatType bestMatchingTimeFormatFromOccurenceDictionary(const std::map<ZNTimeFormatType, int>& tally);
    void updateTimeStringFormatOfColumns();
    void validateRowDataWithFramerate(double framerate);

    bool canBeCharacterColumnAtIndex(qsizetype cellIndex);
    bool canBeScriptColumnAtIndex(qsizetype cellIndex) const;
    int numberOfPersonNameOnlyInColumnIndexAt(qsizetype cellIndex);
    bool isPersonName(const QString& text);
    static double averageLengthOfRowData(const ZNScriptImportDataRows& rows, qsizetype cellIndex);
    QHash<QString, int> occurencesOfColumnAtIndex(qsizetype cellIndex, qsizetype* maxLength,
                                                  qsizetype* minLength) const;
    void setColumnTypeIfNotDetected(ZNImportColumnType type, qsizetype cellIndex);
    ZNScriptImportDataColumnType maxPossibleColumnTypeAtColumnIndex(qsizetype cellIndex) const;
    void detectLanguageToRowDataAtColumnIndex(qsizetype cellIndex);
    std::optional<QString> majorLanguageOfColumnAtIndex(qsizetype cellIndex) const;

private:
    const ZNPersonNameTagger& tagger();

    std::optional<QString> m_languageCode;
    ZNScriptImportDataColumns m_recommendedColumns;
    std::shared_ptr<const ZNLanguageIdentifier> m_identifier;
    TaggerMaker m_taggerMaker;
    std::shared_ptr<const ZNPersonNameTagger> m_tagger;
    ZNNoteStringDetector m_languageCodeDetector;
};

} // namespace zn
