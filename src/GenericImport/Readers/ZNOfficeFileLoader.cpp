#include "GenericImport/Readers/ZNOfficeFileLoader.h"

#include <QFileInfo>

namespace zn {

ZNOfficeLoadResult loadOfficeTables(const QString& path, const ZNWordLoadOptions&, const std::atomic_bool*)
{
    ZNOfficeLoadResult result;
    const QString extension = QFileInfo(path).suffix().toLower();
    result.wordDocument = extension == QLatin1String("doc") || extension == QLatin1String("docx") ||
                          extension == QLatin1String("rtf");
    result.error = ZNError(1, QStringLiteral("Files of type “%1” cannot be read.").arg(extension));
    return result;
}

} // namespace zn
