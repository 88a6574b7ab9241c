// A program with a text field and a terminal in one window, for the paste tests, run as a child process on the
// test's display and session bus. Arguments: [class=<WM_CLASS class and instance>] [focus=terminal|text] [pty]
// [tree=<shape> [items=<n>]].
// It prints "window <id>" once its window is up with the focus where asked, then one line per change:
//   "text <content>"   the text field's content;
//   "line <content>"   the terminal's line;
//   "ran <line>"       Return ran the terminal's line (what a shell would run);
//   "chord <keys>"     a key pressed with modifiers ("ctrl+shift+v", "shift+insert").
// Its terminal takes keys as a shell's line does: Ctrl+Shift+V pastes the clipboard, Shift+Insert the primary
// selection, Ctrl+V puts the next key in literally (shown "^V", then the key's own control character), Return runs
// the line. On the accessibility bus (when Qt is told to put it there: QT_LINUX_ACCESSIBILITY_ALWAYS_ON) its terminal
// is a terminal and its text field an entry. With "pty" the process holds a pseudo-terminal's master side, as a
// program with a terminal inside does. With "tree=", Qt does not join the accessibility bus ($AT_SPI_BUS_ADDRESS): the
// program puts a tree of its own there instead, in which a focused panel of the active window holds what <shape>
// says (see Tree below), some of it unreadable. It ends when standard input closes.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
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
#include <cstring>
#include <memory>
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

// An object of the accessibility bus, as AT-SPI names one: its connection and its path.
struct ObjectRef {
    QString name;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ObjectRef& ref)
{
    argument.beginStructure();
    argument << ref.name << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectRef& ref)
{
    argument.beginStructure();
    argument >> ref.name >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ObjectRef)

namespace {

// A window's tree on the accessibility bus, as a toolkit shows it: the application's root, an active frame, and in
// it a focused panel (as Qt marks a widget whose focus it hands on), which holds, by <shape>:
//   terminal        a focused terminal;                   text        a focused text entry;
//   children-error  nothing: its children are an error;   children-type  a list of strings for them;
//   state-error     a terminal whose states are an error; state-type  a string for them;
//   role-error      a terminal whose role is an error;
//   terminal-first  a focused terminal, then an object whose states are an error;
//   limit           <items> plain objects, then a focused terminal.
class Tree final : public QDBusVirtualObject {
public:
    static constexpr const char* kBase = "/org/a11y/atspi/accessible";

    Tree(QDBusConnection connection, std::string shape, int items)
        : connection_(std::move(connection)), shape_(std::move(shape)), items_(items)
    {
    }
    ~Tree() override { connection_.unregisterObject(QString::fromLatin1(kBase), QDBusConnection::UnregisterTree); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString object = message.path().mid(int(std::strlen(kBase)) + 1);
        const QString member = message.member();
        const std::string failing = object.toStdString() + " " + member.toStdString();
        if ((shape_ == "children-error" && failing == "panel GetChildren") ||
            (shape_ == "state-error" && failing == "terminal GetState") ||
            (shape_ == "role-error" && failing == "terminal GetRole") ||
            (shape_ == "terminal-first" && failing == "broken GetState")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("cannot be read")));
            return true;
        }
        if (shape_ == "children-type" && failing == "panel GetChildren") {
            connection.send(message.createReply(QStringList{QStringLiteral("terminal")}));
            return true;
        }
        if (shape_ == "state-type" && failing == "terminal GetState") {
            connection.send(message.createReply(QStringLiteral("focused")));
            return true;
        }
        if (member == QLatin1String("GetChildren"))
            connection.send(message.createReply(QVariant::fromValue(children(object))));
        else if (member == QLatin1String("GetState"))
            connection.send(message.createReply(QVariant::fromValue(states(object))));
        else if (member == QLatin1String("GetRole"))
            connection.send(message.createReply(QVariant::fromValue(role(object))));
        else
            return false;
        return true;
    }

private:
    // AT-SPI's numbers.
    enum : unsigned { active = 1, editable = 7, focusable = 11, focused = 12, showing = 25, visible = 30 };
    enum : uint { roleFrame = 23, rolePanel = 39, roleTerminal = 60, roleEntry = 79, roleFiller = 38 };

    ObjectRef ref(const QString& object) const
    {
        return {connection_.baseService(), QDBusObjectPath(QString::fromLatin1(kBase) + '/' + object)};
    }

    QList<ObjectRef> children(const QString& object) const
    {
        if (object == QLatin1String("root"))
            return {ref(QStringLiteral("frame"))};
        if (object == QLatin1String("frame"))
            return {ref(QStringLiteral("panel"))};
        if (object != QLatin1String("panel"))
            return {};
        if (shape_ == "text")
            return {ref(QStringLiteral("entry"))};
        if (shape_ == "terminal-first")
            return {ref(QStringLiteral("terminal")), ref(QStringLiteral("broken"))};
        QList<ObjectRef> held;
        if (shape_ == "limit")
            for (int i = 0; i < items_; ++i)
                held.push_back(ref(QStringLiteral("item%1").arg(i)));
        held.push_back(ref(QStringLiteral("terminal")));
        return held;
    }

    static QList<uint> states(const QString& object)
    {
        unsigned bits = (1U << showing) | (1U << visible);
        if (object == QLatin1String("frame"))
            bits |= 1U << active;
        else if (object == QLatin1String("panel") || object == QLatin1String("terminal"))
            bits |= (1U << focusable) | (1U << focused);
        else if (object == QLatin1String("entry"))
            bits |= (1U << focusable) | (1U << focused) | (1U << editable);
        return {uint(bits), 0U};
    }

    static uint role(const QString& object)
    {
        if (object == QLatin1String("frame"))
            return roleFrame;
        if (object == QLatin1String("panel"))
            return rolePanel;
        if (object == QLatin1String("terminal"))
            return roleTerminal;
        if (object == QLatin1String("entry"))
            return roleEntry;
        return roleFiller;
    }

    QDBusConnection connection_;
    std::string shape_;
    int items_;
};

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string windowClass = "ParlanePeer";
    std::string focus = "text";
    bool pty = false;
    std::string tree;
    int items = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("class="))
            windowClass = argument.substr(6);
        else if (argument.starts_with("focus="))
            focus = argument.substr(6);
        else if (argument == "pty")
            pty = true;
        else if (argument.starts_with("tree="))
            tree = argument.substr(5);
        else if (argument.starts_with("items="))
            items = std::stoi(argument.substr(6));
    }
    // The tree's bus, which Qt must not see: it would put its own tree there beside ours.
    const QString treeBus = QString::fromLocal8Bit(qgetenv("AT_SPI_BUS_ADDRESS"));
    if (!tree.empty())
        qunsetenv("AT_SPI_BUS_ADDRESS");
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
    std::unique_ptr<Tree> shown;
    if (!tree.empty()) {
        qDBusRegisterMetaType<ObjectRef>();
        qDBusRegisterMetaType<QList<ObjectRef>>();
        qDBusRegisterMetaType<QList<uint>>();
        QDBusConnection bus = QDBusConnection::connectToBus(treeBus, QStringLiteral("tree"));
        shown = std::make_unique<Tree>(bus, tree, items);
        if (!bus.isConnected() ||
            !bus.registerVirtualObject(QString::fromLatin1(Tree::kBase), shown.get(), QDBusConnection::SubPath)) {
            say("no-tree");
            return 1;
        }
    }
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
