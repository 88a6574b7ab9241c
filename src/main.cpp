#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Parlane");
    QApplication::setOrganizationName("quorvale");

    QMainWindow window;
    window.setWindowTitle("Parlane");
    window.resize(960, 640);
    window.show();

    // Lets scripts and tests check that the program comes up and shuts down cleanly.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after-launch") == 0)
            QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return QApplication::exec();
}
