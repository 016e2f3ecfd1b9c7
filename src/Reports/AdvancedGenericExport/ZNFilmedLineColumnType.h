#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNFilmedLine;
class ZNLanguage;

// One column of the column-picked export: a kind (numbered as the tabular import's column
// kinds), the language of the kinds that read a spoken line, and the width in spreadsheet
// character units.
struct ZNFilmedLineColumnType {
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

    static std::vector<ZNFilmedLineColumnType> nonLocalisableTypes();
    static std::vector<ZNFilmedLineColumnType> typesForTracking();
    static std::vector<ZNFilmedLineColumnType> localisableTypesWithLanguageCode(const QString& code);

    friend bool operator==(const ZNFilmedLineColumnType&, const ZNFilmedLineColumnType&) = default;
};

} // namespace zn
