#pragma once

#include "Reports/AdvancedGenericExport/ZNFilmedLineColumnType.h"

#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

namespace zn {

class ObjectContext;
class ZNProject;
class ZNTimeCodeOption;

// The cells of the column-picked export's rows over many lines of one project: what every row
// reads alike (the columns' languages, the timecode option, whether script texts keep their
// mark-up) is looked up once, a line's spoken lines and times once for all its columns, and a
// scene's text once for a run of its lines. The cells are those each column gives a line alone.
class ZNColumnPickedRows {
public:
    // wordCounts: the words of each spoken line by its object's number.
    ZNColumnPickedRows(const std::vector<ZNFilmedLineColumnType>& columns, ObjectContext& context,
                       const ZNProject& project, bool keepMarkup,
                       const std::unordered_map<qint64, quint64>& wordCounts);
    ~ZNColumnPickedRows();

    // Refreshes the line's letters first when a column shows them.
    QStringList row(ZNFilmedLine& line);

private:
    QString timeCode(const ZNFilmedLineColumnType& column, const ZNFilmedLineParts& parts);

    const std::vector<ZNFilmedLineColumnType>& m_columns;
    const ZNProject& m_project;
    std::shared_ptr<ZNTimeCodeOption> m_option;
    bool m_keepMarkup;
    const std::unordered_map<qint64, quint64>& m_wordCounts;
    bool m_countsLetters = false;
    // Each column's slot among the distinct languages, and the line's spoken line in each.
    std::vector<const ZNLanguage*> m_languages;
    std::vector<std::size_t> m_languageSlot;
    std::vector<const ZNSpokenLine*> m_spoken;
    // The row's default-language line and its times, found at its first timecode cell.
    const ZNSpokenLine* m_current = nullptr;
    bool m_currentFound = false;
    double m_start = 0.0;
    double m_duration = 0.0;
    const ZNScene* m_scene = nullptr;
    QString m_sceneText;
};

} // namespace zn
