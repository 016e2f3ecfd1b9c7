/*
 * Writes an export's finished bytes to the task's file, or logs the failure and leaves it as the
 * task's last error.
 */
#include "ScriptFormats/ZNScriptExportTask.h"

#include "ScriptFormats/ScriptFormatsLog.h"

#include <QSaveFile>

namespace zn {

bool ZNScriptExportTask::writeAtomically(const QByteArray& bytes)
{
    QSaveFile file(m_url);
    // A short write counts as failure; without commit, QSaveFile drops its temporary file.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    qCWarning(lcScriptFormats) << "Failed to write" << m_url << file.errorString();
    setLastError(ZNError(kZNScriptExportWriteFailedCode,
                         QStringLiteral("The file “%1” could not be written: %2").arg(m_url, file.errorString())));
    return false;
}

} // namespace zn
