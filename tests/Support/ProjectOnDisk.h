#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zn::test {

// What `sqlite3` shows of a project file: the names of its scenes, in order.
inline QStringList sceneNamesOnDisk(const QString& path)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), path,
                  QStringLiteral("SELECT name FROM ZNScene WHERE name IS NOT NULL ORDER BY name;")});
    if (!sqlite.waitForFinished(30000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0)
        return {QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(sqlite.readAllStandardError()))};
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace zn::test
