#include "GenericImport/Readers/ZNOfficeFileLoader.h"

#include "GenericImport/Readers/ZNWordFileLoader.h"
#include "GenericImport/Readers/ZNXLSFileLoader.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"

#include <QFileInfo>

namespace zn {

ZNOfficeLoadResult loadOfficeTables(const QString& path, const ZNWordLoadOptions& options,
                                    const std::atomic_bool* cancel)
{
    ZNOfficeLoadResult result;
    const QString extension = QFileInfo(path).suffix().toLower();
    result.wordDocument =
        extension == QLatin1String("doc") || extension == QLatin1String("docx") || extension == QLatin1String("rtf");
    if (extension == QLatin1String("xlsx")) {
        ZNXLSXFileLoader loader;
        if (loader.parse(path))
            result.tables = loader.sheets();
        result.error = loader.lastError();
        return result;
    }
    if (extension == QLatin1String("xls")) {
        ZNXLSFileLoader loader;
        if (loader.parse(path))
            result.tables = loader.sheets();
        result.error = loader.lastError();
        return result;
    }
    if (result.wordDocument) {
        ZNWordFileLoader loader;
        loader.options = options;
        if (loader.load(path, cancel))
            result.tables = loader.tables();
        result.error = loader.lastError();
        return result;
    }
    result.error = ZNError(1, QStringLiteral("Files of type “%1” cannot be read.").arg(extension));
    return result;
}

} // namespace zn
