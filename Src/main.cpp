/*
 * Starts the Qt application, shows one empty 1024-by-700 main window and runs the event loop until
 * exit.
 */
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("VynShareTool"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vyn云工具"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
