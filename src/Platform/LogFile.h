#pragma once

#include <QString>

#include <cstddef>

namespace zn {

// The application's log: every qDebug/qInfo/qWarning/qCritical line still reaches standard error,
// and is also kept in one file that starts empty at each launch and never grows past maxBytes
// (lines that no longer fit are dropped, so the start of a session is what survives).
namespace LogFile {
inline constexpr qint64 kDefaultMaxBytes = 65536;

bool install(const QString& filePath, qint64 maxBytes = kDefaultMaxBytes);
void uninstall();
QString defaultPath(); // "Zarnel.log" in the application-support folder

// For a fatal signal's handler, so async-signal-safe: the open log file's descriptor (-1 when
// none), and the last lines logged, also those past the file's limit, written to fd.
int crashDescriptor();
void writeLastLines(int fd);
// All of it, with write(2) only: for the same handler.
void writeAll(int fd, const char* data, std::size_t size);
} // namespace LogFile

} // namespace zn
