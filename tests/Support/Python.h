#pragma once

// Test files written at run time by the Python libraries that other tools are built on.

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace zn::test {

// Runs Debian's own interpreter, which has the packaged libraries, with the inline script and
// the path as its argument; the path, for the file the script wrote there.
inline QString writeWithPython(const QString& path, const QString& script)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return path;
}

} // namespace zn::test
