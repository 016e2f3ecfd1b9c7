#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>

// Every test runs with a QApplication (offscreen unless the test asks for a display), the C
// numeric locale, and Qt's test-mode folders so nothing touches the user's files.
int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the cases before it applies the tests' environment: stay headless then too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
