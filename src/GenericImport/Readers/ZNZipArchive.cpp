/*
 * Opens a zip package through minizip and inflates single entries into byte arrays. The
 * constructor opens the handle and the destructor closes it; a file that cannot be opened leaves
 * it null, which contains answers with false and read with an error. Both are const yet move the
 * handle's current entry, so two threads must not use one object at the same time.
 */
#include "GenericImport/Readers/ZNZipArchive.h"

#include <QFile>

#include <minizip/unzip.h>

namespace zn {

ZNZipArchive::ZNZipArchive(const QString& path) : m_handle(unzOpen64(QFile::encodeName(path).constData()))
{
}

ZNZipArchive::~ZNZipArchive()
{
    if (m_handle)
        unzClose(m_handle);
}

bool ZNZipArchive::contains(const QString& name) const
{
    return m_handle && unzLocateFile(m_handle, name.toUtf8().constData(), 0) == UNZ_OK;
}

std::optional<QByteArray> ZNZipArchive::read(const QString& name, ZNError* error) const
{
    // Fills the caller's error and hands back the empty optional, so a failing step below is a
    // single return.
    auto failure = [&](const QString& why) -> std::optional<QByteArray> {
        fail(error, ZNError(1, QStringLiteral("The part “%1” of the package cannot be read: %2").arg(name, why)));
        return std::nullopt;
    };
    if (!m_handle)
        return failure(QStringLiteral("the file is no zip package"));
    if (unzLocateFile(m_handle, name.toUtf8().constData(), 0) != UNZ_OK)
        return failure(QStringLiteral("it is missing"));
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return failure(QStringLiteral("its entry is damaged"));
    if (info.uncompressed_size > quint64(kMaxEntryBytes))
        return failure(QStringLiteral("it is larger than %1 MB").arg(kMaxEntryBytes >> 20));
    if (unzOpenCurrentFile(m_handle) != UNZ_OK)
        return failure(QStringLiteral("its entry is damaged"));
    QByteArray bytes;
    // Reserving by the header's figure has to come after the cap check above, or a false size
    // could ask for a huge block.
    bytes.reserve(qsizetype(info.uncompressed_size));
    char buffer[65536];
    int got = 0;
    while ((got = unzReadCurrentFile(m_handle, buffer, sizeof buffer)) > 0) {
        // The header's size is not to be trusted: stop at the cap whatever it said.
        if (bytes.size() + got > kMaxEntryBytes) {
            unzCloseCurrentFile(m_handle);
            return failure(QStringLiteral("it is larger than %1 MB").arg(kMaxEntryBytes >> 20));
        }
        bytes.append(buffer, got);
    }
    // minizip reports a checksum mismatch when the entry is closed, so bytes that inflated without
    // an error can still be refused here.
    const int closed = unzCloseCurrentFile(m_handle);
    if (got < 0 || closed != UNZ_OK)
        return failure(QStringLiteral("its data is damaged"));
    return bytes;
}

} // namespace zn
