#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Platform/ProcessEnd.h"

#include <gtest/gtest.h>

#include <clocale>

// Every test process runs with a QApplication that is offscreen unless its test asks for a display
// (ZN_TEST_DISPLAY, set by zn_add_test's DISPLAY option), the C locale, user defaults in a file of
// its own (test processes run in parallel), and Qt's test-mode folders so nothing touches the
// user's files. Set here rather than through ctest so that test discovery gets the same.
int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("ZN_TEST_MODE", "1");
    qputenv("LC_ALL", "C");
    if (!qEnvironmentVariableIsSet("ZN_TEST_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::setlocale(LC_ALL, "C");
    QStandardPaths::setTestModeEnabled(true);
    // The user defaults' folder, removed here: the process leaves without its static destructors.
    QTemporaryDir defaultsDir;
    qputenv("ZN_TEST_DEFAULTS_DIR", QFile::encodeName(defaultsDir.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    std::setlocale(LC_NUMERIC, "C");
    const int result = RUN_ALL_TESTS();
    defaultsDir.remove();
    // The results are written: an abort in the exit handlers would fail tests that all passed.
    return zn::endProcess(result);
}
