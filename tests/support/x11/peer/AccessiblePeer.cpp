// A program with a text field and a terminal in one window, for the paste tests, run as a child process on the
// test's display and session bus. Arguments: [class=<WM_CLASS class and instance>] [focus=terminal|text] [pty].
// It prints "window <id>" once its window is up with the focus where asked, then one line per change:
//   "text <content>"   the text field's content;
//   "line <content>"   the terminal's line;
//   "ran <line>"       Return ran the terminal's line (what a shell would run);
//   "chord <keys>"     a key pressed with modifiers ("ctrl+shift+v", "shift+insert").
// Its terminal takes keys as a shell's line does: Ctrl+Shift+V pastes the clipboard, Shift+Insert the primary
// selection, Ctrl+V puts the next key in literally (shown "^V", then the key's own control character), Return runs
// the line. On the accessibility bus (when Qt is told to put it there: QT_LINUX_ACCESSIBILITY_ALWAYS_ON) its terminal
// is a terminal and its text field an entry. With "pty" the process holds a pseudo-terminal's master side, as a
// program with a terminal inside does. It ends when standard input closes.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class Terminal final : public QWidget {
public:
    Terminal()
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(300, 120);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        const int key = event->key();
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt)
            return;
        if (modifiers != Qt::NoModifier)
            say("chord " + chordName(modifiers, key));
        if (literalNext_) {
            // The shell puts the key's own character in, a control character for Ctrl+<letter>.
            literalNext_ = false;
            line_ += event->text().toStdString();
        } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) {
            line_ += QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
        } else if (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert) {
            line_ += QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
        } else if (modifiers == Qt::ControlModifier && key == Qt::Key_V) {
            literalNext_ = true;
            line_ += "^V";
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            say("ran " + line_);
            line_.clear();
            return;
        } else {
            line_ += event->text().toStdString();
        }
        say("line " + line_);
    }

private:
    static std::string chordName(Qt::KeyboardModifiers modifiers, int key)
    {
        std::string name;
        if (modifiers & Qt::ControlModifier)
            name += "ctrl+";
        if (modifiers & Qt::AltModifier)
            name += "alt+";
        if (modifiers & Qt::ShiftModifier)
            name += "shift+";
        return name + QKeySequence(key).toString().toLower().toStdString();
    }

    std::string line_;
    bool literalNext_ = false;
};

class TerminalAccessible final : public QAccessibleWidget {
public:
    explicit TerminalAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Terminal) {}
};

QAccessibleInterface* accessibleTerminal(const QString& className, QObject* object)
{
    // The class has no meta-object of its own, so Qt asks with "QWidget".
    if (className == QLatin1String("QWidget"))
        if (auto* terminal = dynamic_cast<Terminal*>(object))
            return new TerminalAccessible(terminal);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string windowClass = "ParlanePeer";
    std::string focus = "text";
    bool pty = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("class="))
            windowClass = argument.substr(6);
        else if (argument.starts_with("focus="))
            focus = argument.substr(6);
        else if (argument == "pty")
            pty = true;
    }
    if (pty && ::posix_openpt(O_RDWR | O_NOCTTY) < 0) {
        say("no-pty");
        return 1;
    }
    // WM_CLASS: Qt takes the instance name from RESOURCE_NAME and the class from the application's name.
    ::setenv("RESOURCE_NAME", windowClass.c_str(), 1);
    QApplication application(argc, argv);
    // After the application's own, which answers for every widget: the last installed is asked first.
    QAccessible::installFactory(accessibleTerminal);
    QApplication::setApplicationName(QString::fromStdString(windowClass));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QLineEdit;
    text->setObjectName(QStringLiteral("text"));
    auto* terminal = new Terminal;
    layout->addWidget(text);
    layout->addWidget(terminal);
    QObject::connect(text, &QLineEdit::textChanged,
                     [](const QString& content) { say("text " + content.toStdString()); });
    window.resize(420, 220);
    window.show();
    (focus == "terminal" ? static_cast<QWidget*>(terminal) : text)->setFocus();
    say("window " + std::to_string(window.winId()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QApplication::quit();
        }
    });
    return application.exec();
}
