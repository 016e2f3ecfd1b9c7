#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QString>

#include <optional>

namespace zn {

// Which of the three script layouts a Word document's text has.
class ZNRTFScriptFormatResolver {
public:
    enum class Layout { PlainText = 0, Table = 1, DUBSquareBracket = 2 };

    // The document's text decides DUB brackets first; then its mark-up (RTF source, or none for a
    // document read otherwise) decides table or plain text.
    static Layout resolve(const QString& rtfSource, const QString& plainText, bool hasTables);
    // More than one cue header "DUB[12 INT 00:00:01:00>00:00:03:00]" in the text.
    static bool isDUBSquareBraketType(const QString& plainText);
    // RTF source holds table mark-up.
    static bool isTableType(const QString& rtf);

    // The cues of a DUB-bracket script, one row each (character, in, out, dialogue) under a
    // header row of the column words the type detection knows; none without a cue header.
    static std::optional<ZNTable> dubSquareBracketTable(const QString& plainText);
};

} // namespace zn
