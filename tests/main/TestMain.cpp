// Test entry: an application object on the main thread, so that event loops,
// timers and coroutines resumed on the main thread work in every test.
#include <gtest/gtest.h>

#ifdef PARLANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Widget tests draw offscreen; X11 tests talk to the X server through Xlib, not through Qt.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
