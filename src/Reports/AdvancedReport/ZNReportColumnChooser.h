#pragma once

#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <array>

namespace zn {

class ObjectContext;

// One selectable sub-field of a category: a character, a scene or a language.
struct ZNScriptReportDataField {
    QString name; // as shown; the default language's carries "←Default"
    QString itemName; // the character's, scene's or language's own name
    QString uuid; // the character's or scene's uuid, the language's code
    bool enabled = false;

    QVariantMap filterEntry() const;
};

// One category of the report's catalogue: a possible column.
struct ZNScriptReportDataCategory {
    QString name;
    QString extractingKeyPath;
    std::vector<ZNScriptReportDataField> possibleSubFields;
    bool enabled = false;

    bool isLinesColumn() const { return name.toLower().startsWith(u"lines"); }
    bool anySubFieldEnabled() const;
    // A lines category: "Lines (French)" per language; any other: its own name.
    QStringList allNames() const;
    QStringList enabledNamesWithField() const;
    // The sub-field whose entry in allNames is name, or -1.
    int filterWithName(const QString& name) const;
};

// The report builder's column chooser without its widgets: the catalogue, the working column
// list it keeps in step with the user's choices, the chosen-columns table and the sort keys.
// Catalogue rows are addressed by position, so names with "/" or equal scene texts are told
// apart. Main thread.
class ZNReportColumnChooser {
public:
    static constexpr int kNoField = -1;

    // The sixteen categories by title, with the project's characters, scenes and languages.
    static std::vector<ZNScriptReportDataCategory> buildReportDataCategories(ObjectContext* context);

    void setDataCategories(std::vector<ZNScriptReportDataCategory> categories) { m_categories = std::move(categories); }
    const std::vector<ZNScriptReportDataCategory>& dataCategories() const { return m_categories; }
    const ZNScriptReportDataCategory* linesCategory() const;

    std::vector<ZNScriptDataColumn> dataColumns;

    // A double click on a category (field kNoField) or on one of its sub-fields.
    void toggle(int category, int field = kNoField);
    // The catalogue mirrors dataColumns; lines columns whose language the project lacks are
    // remembered for the missing-language reset.
    void syncUIFromDataColumns();
    const std::vector<ZNScriptDataColumn>& missingLanguageColumns() const { return m_missingLanguageColumns; }
    // Every lines column becomes one default-language "Lines" column.
    void resetMissingLanguages();
    void selectAllColumns();
    void removeAllColumns();
    void moveColumn(std::size_t from, std::size_t to);

    // The chosen-columns table: each column's filter values, row by row.
    int tableRowCount() const;
    QString tableCell(std::size_t column, int row, const QString& defaultLanguageName) const;

    // The entries the sort pop-ups offer: "-" first, then one per column.
    std::vector<ZNReportSortKey> sortKeyOptions() const;
    // Drops stored keys that name no column; answers the pop-ups' selected indexes.
    std::array<int, 3> updateSortKeys(std::vector<ZNReportSortKey>& stored) const;
    // The keys the three pop-ups' choices make.
    std::vector<ZNReportSortKey> sortKeysFromPopUps(const std::array<int, 3>& indexes) const;

private:
    void apply(ZNScriptReportDataCategory& category);
    void removeColumnsNamed(const QStringList& names);
    ZNScriptReportDataCategory* categoryFor(const ZNScriptDataColumn& column);

    std::vector<ZNScriptReportDataCategory> m_categories;
    std::vector<ZNScriptDataColumn> m_missingLanguageColumns;
};

} // namespace zn
