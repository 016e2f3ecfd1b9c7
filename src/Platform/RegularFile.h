#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QString>

namespace zn {

// The whole content of a regular file of at most maximumBytes. Anything else (a folder, a
// device such as /dev/zero, a FIFO, a socket, a larger file, also behind a symbolic link) is
// refused with a message saying why, without blocking and without reading it.
Expected<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes);

// Renames the file at from over to, both in one folder, then flushes that folder so that the
// rename itself survives a crash. The caller has flushed the file's content first. False, with
// errno set, when the rename fails.
bool renameDurably(const QByteArray& from, const QByteArray& to);

} // namespace zn
