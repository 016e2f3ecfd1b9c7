#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>

// Every test runs with a QApplication (offscreen unless the test asks for a display), the C
// numeric locale, and Qt's test-mode folders so nothing touches the user's files.
int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
