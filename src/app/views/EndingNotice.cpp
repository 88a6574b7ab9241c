#include "app/views/EndingNotice.h"

#include "kit/Question.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>

#include <unistd.h>

namespace parlane {

bool endingNeedsWindow(int standardError)
{
    const QString platform = QGuiApplication::platformName();
    return ::isatty(standardError) == 0 && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal");
}

void showEndingNotice(const std::string& title, const std::string& sentence)
{
    QMessageBox* box = makeNotice(nullptr, QString::fromStdString(title), QString::fromStdString(sentence));
    QEventLoop loop;
    // Deleted once closed, however it closes (its button, Escape, the title bar).
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
}

} // namespace parlane
