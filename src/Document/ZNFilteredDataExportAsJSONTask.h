#pragma once

#include "Document/ZNDataExportAsJSONTask.h"

#include <QStringList>

namespace zn {

// The same export restricted to chosen languages; the first code is the default language of
// the file when none of the chosen ones is the project's default.
class ZNFilteredDataExportAsJSONTask : public ZNDataExportAsJSONTask {
public:
    using ZNDataExportAsJSONTask::ZNDataExportAsJSONTask;

    QVariantMap projectDictionaryRepresentation() override;
    // The full project data narrowed to the chosen language codes; allLanguages are the
    // project's language dictionaries in export order.
    static QVariantMap filteredProjectData(QVariantMap full, const QVariantList& allLanguages,
                                           const QStringList& selectedLanguageCodes);

    QStringList selectedLanguageCodes() const { return m_selectedLanguageCodes; }
    void setSelectedLanguageCodes(const QStringList& codes) { m_selectedLanguageCodes = codes; }

private:
    QStringList m_selectedLanguageCodes;
};

} // namespace zn
