#include "Platform/Ui/FileManager.h"

#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;

namespace {

QMessageBox* shownMessage()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

// An xdg-open of our own on PATH that answers with the given exit code.
void installOpener(const QTemporaryDir& bin, int exitCode)
{
    QFile script(bin.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray("#!/bin/sh\nexit ") + QByteArray::number(exitCode) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// A machine without a file manager must not leave "Show Snapshots" and the like doing nothing;
// it is told once a run, not after every export.
TEST(RevealInFileManager, SaysOnceWhichFolderItCouldNotShowWhenNothingOpensIt)
{
    QTemporaryDir folder, bin;
    ASSERT_TRUE(folder.isValid() && bin.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); // no FileManager1 to answer
    struct Case {
        const char* what;
        int opener; // -1: none on PATH
        bool failed;
        bool said;
    };
    const Case cases[] = {
        {"no opener", -1, true, true},
        {"opener failed, told before", 3, true, false},
        {"opener took it", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.opener >= 0)
            installOpener(bin, c.opener);
        qputenv("PATH", bin.path().toLocal8Bit());
        test::LogCapture log;
        revealInFileManager(folder.path());
        const auto failed = [&] { return log.contains(QStringLiteral("No file manager could show")); };
        EXPECT_EQ(test::runUntil(failed, c.failed ? 20000 : 1500), c.failed);
        test::drainEvents();
        EXPECT_EQ(shownMessage() != nullptr, c.said);
        if (QMessageBox* box = shownMessage()) {
            EXPECT_EQ(box->text().toStdString(), "No file manager could show the folder");
            EXPECT_FALSE(box->isModal()) << "a note, not a sheet that holds the window";
            EXPECT_EQ(box->windowModality(), Qt::NonModal);
            EXPECT_TRUE(box->informativeText().contains(folder.path()));
            box->close();
        }
    }
    qputenv("PATH", path);
}
