#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace zn {

// The whole content of a regular file of at most maximumBytes. Anything else (a folder, a
// device such as /dev/zero, a FIFO, a socket, a larger file, also behind a symbolic link) is
// refused with a message saying why, without blocking and without reading it.
Expected<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes);

// Renames the file at from over to, both in one folder, then flushes that folder so that the
// rename itself survives a crash. The caller has flushed the file's content first. False, with
// errno set, when the rename fails.
bool renameDurably(const QByteArray& from, const QByteArray& to);

// Copies the regular file at from to to (made or emptied), sharing its blocks where the file
// system can clone (no time, no space), else in chunks through the kernel; flushed to the disk
// before it counts as copied. progress, when set, hears the bytes copied so far after each chunk
// and stops the copy by answering false. False with the reason when the copy did not complete;
// what was written of to is removed. Any thread.
bool copyFileData(const QString& from, const QString& to, const std::function<bool(qint64 copied)>& progress,
                  QString* error);

} // namespace zn
