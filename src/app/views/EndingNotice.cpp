#include "app/views/EndingNotice.h"

#include "kit/Question.h"
#include "platform/files/Processes.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include <unistd.h>

#include <algorithm>

namespace parlane {

namespace {

constexpr const char* kFolderLabel = "Library folder: ";
// The widest a line of the folder may be before it wraps; a box as wide still fits the smallest screens.
constexpr int kFolderLineWidth = 560;

// "Library folder: <path>", broken into lines no wider than `width` after a '/' only; a folder's name wider than
// that stands whole on a line of its own.
QStringList folderLines(const QString& path, const QFontMetrics& metrics, int width)
{
    QStringList pieces;
    for (qsizetype start = 0; start < path.size();) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        const qsizetype end = slash < 0 ? path.size() : slash + 1;
        pieces.push_back(path.mid(start, end - start));
        start = end;
    }
    QStringList lines{QString::fromUtf8(kFolderLabel)};
    bool first = true;
    for (const QString& piece : pieces) {
        if (!first && metrics.horizontalAdvance(lines.back() + piece) > width)
            lines.push_back(QString());
        lines.back() += piece;
        first = false;
    }
    return lines;
}

// Whether `process` is stopped: its state is T (stopped by a signal) or t (stopped by a debugger).
bool isStopped(long process)
{
    const auto stat = platform::statOf(pid_t(process));
    return stat && (stat->state == 'T' || stat->state == 't');
}

} // namespace

std::string Ending::text() const
{
    return sentence + "\n" + kFolderLabel + library.string();
}

Ending notResponding(std::optional<long> process, const std::filesystem::path& library)
{
    if (process) {
        const std::string number = std::to_string(*process);
        // Stopped (Ctrl+Z in its terminal, SIGSTOP) it keeps its work, which going on again saves.
        if (isStopped(*process))
            return {"Another Parlane (process " + number + ") is stopped, so it is not responding. Let it go on — " +
                        "with fg in its terminal, or kill -CONT " + number + " — then start Parlane again.",
                    library};
        // A hung Parlane does not take the polite SIGTERM: its main loop handles that, and is not running.
        return {"Another Parlane (process " + number + ") is not responding. End it — for example with kill -9 " +
                    number + " — then start Parlane again.",
                library};
    }
    return {"Another Parlane is not responding. End it in the desktop's system monitor, or restart the computer, "
            "then start Parlane again.",
            library};
}

bool endingNeedsWindow(int standardError)
{
    const QString platform = QGuiApplication::platformName();
    return ::isatty(standardError) == 0 && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal");
}

void showEndingNotice(const std::string& title, const Ending& ending)
{
    const QString sentence = QString::fromStdString(ending.sentence);
    QMessageBox* box = makeNotice(nullptr, QString::fromStdString(title), sentence, QMessageBox::Warning);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        const QFontMetrics metrics(label->font());
        const QStringList lines =
            folderLines(QString::fromStdString(ending.library.string()), metrics, kFolderLineWidth);
        int widest = label->minimumWidth();
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
        // As wide as its widest line, so that the label never wraps one of them again where it likes.
        label->setMinimumWidth(widest);
        box->setInformativeText(sentence + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')));
    }
    QEventLoop loop;
    // Deleted once closed, however it closes (its button, Escape, the title bar).
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
}

} // namespace parlane
