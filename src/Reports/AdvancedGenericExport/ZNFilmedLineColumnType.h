#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNScene;
class ZNSpokenLine;

// A line and what its cells read beside it, looked up once for all its columns.
struct ZNFilmedLineParts {
    const ZNFilmedLine& line;
    const ZNCharacter* character;
    ZNScene* scene;
};

// One column of the column-picked export: a kind (numbered as the tabular import's column
// kinds), the language of the kinds that read a spoken line, and the width in spreadsheet
// character units.
struct ZNFilmedLineColumnType {
    static constexpr quint64 kWordsColumn = 21;
    static constexpr quint64 kLettersColumn = 22;

    quint64 type = 0;
    std::optional<QString> languageCode;
    double desiredWidth = 0.0;

    bool isLocalisable() const;
    // The import's title; "Script (fr)" for a localisable kind with a language.
    QString title() const;
    // Scene and Script: their mark-up becomes styled runs in a workbook.
    bool canHaveAttributedString() const { return type == 2 || type == 5; }
    // The cell text. language: the column's language in the line's context, looked up once per
    // export by the caller.
    QString valueForFilmedLine(const ZNFilmedLine& line, const ZNLanguage* language) const;
    // The same with the parts and the line's spoken line in the column's language (null: none)
    // looked up already.
    QString valueForFilmedLine(const ZNFilmedLineParts& parts, const ZNSpokenLine* spoken) const;

    static std::vector<ZNFilmedLineColumnType> nonLocalisableTypes();
    static std::vector<ZNFilmedLineColumnType> typesForTracking();
    static std::vector<ZNFilmedLineColumnType> localisableTypesWithLanguageCode(const QString& code);

    friend bool operator==(const ZNFilmedLineColumnType&, const ZNFilmedLineColumnType&) = default;
};

} // namespace zn
