#pragma once

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "ScriptFormats/NativeScriptTestSupport.h"

#include <QDir>
#include <QProcess>

namespace zn::test {

// A project document with helpers to write files under a given name, run the outside tools that
// make and read subtitle files, and read the made lines back.
class SubtitleTest : public NativeScriptTest {
protected:
    // Styles are written as SubRip tags and read back as mark-up.
    void SetUp() override
    {
        NativeScriptTest::SetUp();
        m_markdown = ZNMarkDownHelper::sharedHelper().markdownEnabled();
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
    }
    void TearDown() override { ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(m_markdown); }

    QString writeNamed(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray readFile(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    // The tool's standard output; a failure shows its error output.
    QByteArray tool(const QString& program, const QStringList& arguments, bool mustSucceed = true)
    {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        const QByteArray out = process.readAllStandardOutput();
        if (mustSucceed) {
            EXPECT_EQ(process.exitCode(), 0)
                << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        }
        return out;
    }
    QByteArray python(const QString& script, const QStringList& arguments = {})
    {
        return tool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    }
    // Every line as "character|start|duration|text" in scene order, times to the millisecond.
    QStringList dump()
    {
        QStringList out;
        for (const Line& l : lines())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(l.character)
                       .arg(l.start, 0, 'f', 3)
                       .arg(l.duration, 0, 'f', 3)
                       .arg(l.texts.value(0));
        return out;
    }
    QStringList languageCodes()
    {
        QStringList codes;
        for (const ZNLanguage* l : context().fetch<ZNLanguage>())
            codes << l->code().value_or(QString()) + (l->isDefault().value_or(false) ? QStringLiteral("*") : QString());
        codes.sort();
        return codes;
    }

private:
    bool m_markdown = false;
};

} // namespace zn::test
