#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <optional>

namespace zn {

// A file written by a library that takes a path: it is written to a temporary file beside the
// destination and renamed over it only when complete, so a failure leaves the previous file whole.
class ZNReplacingFile {
public:
    explicit ZNReplacingFile(const QString& destination);
    ~ZNReplacingFile();
    ZNReplacingFile(const ZNReplacingFile&) = delete;
    ZNReplacingFile& operator=(const ZNReplacingFile&) = delete;

    // The reason when the temporary file could not be made.
    const std::optional<QString>& openError() const { return m_openError; }
    // The temporary file's path, for the library.
    const QByteArray& temporaryPath() const { return m_temporaryPath; }
    const QFileInfo& destination() const { return m_destination; }
    // Flushes the temporary file to the disk and renames it over the destination; the reason
    // when either fails.
    std::optional<QString> commit();

private:
    QFileInfo m_destination;
    QByteArray m_temporaryPath;
    std::optional<QString> m_openError;
    bool m_committed = false;
};

} // namespace zn
