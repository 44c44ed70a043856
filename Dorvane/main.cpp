#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon"));
    window.resize(1100, 650);
    window.show();
    return app.exec();
}
