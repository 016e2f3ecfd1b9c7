#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/Ui/QtDialogServices.h"

#include <QApplication>
#include <QMainWindow>

#include <clocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    // Numbers written to files never take the user's decimal comma.
    std::setlocale(LC_NUMERIC, "C");

    zn::LogFile::install(zn::LogFile::defaultPath());
    zn::AlertService::setInstance(std::make_unique<zn::QtAlertService>());
    zn::FileDialogService::setInstance(std::make_unique<zn::QtFileDialogService>());
    qInfo("Zarnel %s starting", ZN_VERSION);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zarnel"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
