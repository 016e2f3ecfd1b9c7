#pragma once

#include <QString>

namespace zn {

// The application's log: every qDebug/qInfo/qWarning/qCritical line still reaches standard error,
// and is also kept in one file that starts empty at each launch and never grows past maxBytes
// (lines that no longer fit are dropped, so the start of a session is what survives).
namespace LogFile {
inline constexpr qint64 kDefaultMaxBytes = 65536;

bool install(const QString& filePath, qint64 maxBytes = kDefaultMaxBytes);
void uninstall();
QString defaultPath(); // "Zarnel.log" in the application-support folder
} // namespace LogFile

} // namespace zn
