#pragma once

// Test files written at run time by the Python libraries that other tools are built on.

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace zn::test {

// Runs Debian's own interpreter, which has the packaged libraries, with the inline script and
// the path as its argument; the path, for the file the script wrote there.
// More arguments follow the path.
inline QString writeWithPython(const QString& path, const QString& script, const QStringList& arguments = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, path} + arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return path;
}

// A Word document of these paragraphs and no table, as python-docx writes it.
inline QString writeWordParagraphs(const QString& path, const QStringList& paragraphs)
{
    return writeWithPython(path,
                           QStringLiteral("import sys, docx\nd = docx.Document()\nfor p in sys.argv[2:]:\n"
                                          "    d.add_paragraph(p)\nd.save(sys.argv[1])\n"),
                           paragraphs);
}

} // namespace zn::test
