// Every call the toolkit's bridge declares, sent to the started studio's objects of each kind on the accessibility bus
// as any program of the session may send it: the program answers and lives after each.
#include "ProgramStartOnBus.h"

#include "platform/accessibility_bus/RelayRules.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStringList>
#include <QVariant>
#include <QXmlStreamReader>

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

// A member an interface declares: a method and the signature of what it takes, or a property and its type.
struct Member {
    QString name;
    bool property = false;
    QString signature; // a method's arguments; a property's type
};
using Declared = std::map<QString, std::vector<Member>>; // by interface

// The members of the accessibility interfaces an object's introspection declares, added to `declared`.
void readIntrospection(const QString& xml, Declared& declared)
{
    QXmlStreamReader reader(xml);
    QString interface;
    std::optional<Member> method;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attribute = [&](const char* name) { return reader.attributes().value(name).toString(); };
        if (reader.isStartElement() && reader.name() == u"interface") {
            interface = attribute("name");
        } else if (reader.isStartElement() && reader.name() == u"method") {
            method = Member{attribute("name"), false, {}};
        } else if (reader.isStartElement() && reader.name() == u"arg" && method && attribute("direction") != "out") {
            method->signature += attribute("type");
        } else if (reader.isStartElement() && reader.name() == u"property") {
            method.reset();
            Member property{attribute("name"), true, attribute("type")};
            auto& members = declared[interface];
            if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.name == property.name; }))
                members.push_back(property);
        } else if (reader.isEndElement() && reader.name() == u"method" && method) {
            auto& members = declared[interface];
            if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return m.name == method->name; }))
                members.push_back(*method);
            method.reset();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

// The selection the relay offers for a table beside what the bridge declares (AT-SPI's Selection).
void addSelection(Declared& declared)
{
    auto& selection = declared["org.a11y.atspi.Selection"];
    selection = {{"NSelectedChildren", true, "i"},      {"GetSelectedChild", false, "i"}, {"SelectChild", false, "i"},
                 {"DeselectSelectedChild", false, "i"}, {"IsChildSelected", false, "i"},  {"SelectAll", false, ""},
                 {"ClearSelection", false, ""},         {"DeselectChild", false, "i"}};
}

// An argument of D-Bus type `type`; `wrong`: one of another type. Never an action's index: DoAction's right index
// is -1, which presses nothing (a press would change the screen under the sweep).
QVariant argument(QChar type, bool wrong)
{
    switch (type.toLatin1()) {
    case 'i': return wrong ? QVariant(QString("0")) : QVariant(0);
    case 'u': return wrong ? QVariant(QString("0")) : QVariant(0u);
    case 'b': return wrong ? QVariant(QString("")) : QVariant(false);
    case 'd': return wrong ? QVariant(QString("")) : QVariant(0.0);
    case 's': return wrong ? QVariant(0) : QVariant(QString(""));
    case 'v': return wrong ? QVariant(QString("")) : QVariant::fromValue(QDBusVariant(0));
    }
    ADD_FAILURE() << "no argument made of type " << type.toLatin1();
    return {};
}

QVariantList arguments(const QString& signature, bool wrong)
{
    QVariantList made;
    for (const QChar type : signature)
        made << argument(type, wrong);
    return made;
}

// A call and what it carries, as the sweep names it.
struct Call {
    QString interface, member;
    QVariantList arguments;
    std::string said;
    const char* refusal = nullptr; // the relay's answer, where it refuses the call for what it names
};

// The right, short (each shorter run of the right arguments), long (one more) and wrong (each of another type, or one
// where it takes none) arguments of a call that takes `signature`, `right` its right ones.
void addVariants(std::vector<Call>& calls, const QString& interface, const QString& member, const QString& signature,
                 const QVariantList& right)
{
    const auto add = [&](QVariantList carried, const char* how) {
        QStringList shown;
        for (const QVariant& one : carried)
            shown << (one.canConvert<QDBusVariant>() ? "<" + one.value<QDBusVariant>().variant().toString() + ">"
                                                     : one.toString());
        calls.push_back({interface, member, carried,
                         interface.toStdString() + "." + member.toStdString() + "(" + shown.join(", ").toStdString() +
                             ") (" + how + ")"});
    };
    add(right, "right");
    for (qsizetype shorter = 0; shorter < right.size(); ++shorter)
        add(right.mid(0, shorter), "short");
    add(right + QVariantList{0}, "long");
    add(signature.isEmpty() ? QVariantList{QString("")} : arguments(signature, true), "wrong");
}

// A value for a Set of `member`: of its type where that is a number, else an int.
QVariant valueOf(const Member& member)
{
    const bool number = member.property && member.signature.size() == 1 && QString("iud").contains(member.signature);
    return QVariant::fromValue(QDBusVariant(argument(number ? member.signature[0] : QChar('i'), false)));
}

// Every call the sweep sends to one object for `member` of `interface`: through Properties (Get and Set) and directly
// (a method; a property by the Get and Set of its name, which the bridge answers as calls too).
std::vector<Call> callsFor(const QString& interface, const Member& member)
{
    std::vector<Call> calls;
    const QVariant name(member.name), of(interface);
    // The relay refuses a property the program does not serve, and the setting of one it only reads: the toolkit's
    // bridge would answer it as the call its name makes.
    const auto& served = parlane::platform::relay::servedProperties();
    const auto property = std::find_if(served.begin(), served.end(), [&](const auto& one) {
        return QString::fromStdString(one.interface) == interface && QString::fromStdString(one.name) == member.name;
    });
    addVariants(calls, kProperties, "Get", "ss", {of, name});
    const std::size_t set = calls.size();
    addVariants(calls, kProperties, "Set", "ssv", {of, name, valueOf(member)});
    if (property == served.end())
        calls[0].refusal = calls[set].refusal = DBUS_ERROR_UNKNOWN_PROPERTY;
    else if (!property->written)
        calls[set].refusal = DBUS_ERROR_PROPERTY_READ_ONLY;
    if (!member.property) {
        QVariantList right = arguments(member.signature, false);
        if (member.name == "DoAction")
            right = {-1};
        addVariants(calls, interface, member.name, member.signature, right);
    } else {
        addVariants(calls, interface, "Get" + member.name, "", {});
        addVariants(calls, interface, "Set" + member.name, "ssv", {of, name, valueOf(member)});
        addVariants(calls, interface, "Set" + member.name, "v", {valueOf(member)});
    }
    return calls;
}

class AccessibilityBusSweep : public ProgramStart {
protected:
    // The objects below (and with) `from`, breadth first, a kind (role and interfaces) once, of which none is in
    // `seen`; at most `depth` levels down.
    std::vector<QString> newKinds(const ProgramOnBus& studio, const QString& from, int depth)
    {
        std::vector<QString> found;
        std::vector<QString> level{from};
        for (int down = 0; down <= depth && !level.empty(); ++down) {
            std::vector<QString> next;
            for (const QString& path : level) {
                const QDBusMessage offered = studio.call(path, "org.a11y.atspi.Accessible", "GetInterfaces");
                QStringList interfaces = offered.arguments().value(0).toStringList();
                interfaces.sort();
                const std::string kind = studio.role(path) + " " + interfaces.join(' ').toStdString();
                if (seen.insert(kind).second) {
                    found.push_back(path);
                    kinds[path] = kind;
                }
                if (down < depth)
                    for (QString& child : studio.children(path))
                        next.push_back(std::move(child));
            }
            level = std::move(next);
        }
        return found;
    }

    // An object of each kind the program shows, on each screen in turn, handed to `each`: false ends the visit.
    void visit(const ProgramOnBus& studio, const QString& window, const std::map<std::string, QString>& tabs,
               const std::function<bool(const QString&)>& each)
    {
        seen.clear();
        for (const QString& path : newKinds(studio, kRoot, 24))
            if (!each(path))
                return;
        for (const auto& [screen, tab] : tabs) {
            SCOPED_TRACE(screen);
            const auto pane = choose(studio, window, tabs, screen);
            ASSERT_TRUE(pane);
            for (const QString& path : newKinds(studio, window, 24))
                if (!each(path))
                    return;
        }
    }

    // The interfaces and members `path` declares, added to those known.
    bool introspect(const ProgramOnBus& studio, const QString& path)
    {
        const QDBusMessage introspected = studio.call(path, "org.freedesktop.DBus.Introspectable", "Introspect");
        readIntrospection(introspected.arguments().value(0).toString(), declared);
        return true;
    }

    // Sends `calls` to `path`, each followed by a question of the root's role, all at once: the program answers the
    // question after a call once it has read the call, and none after a call that ended it. False where it did not.
    // A few at once: the bus bounds the answers a connection may be owed.
    static constexpr std::size_t kAtOnce = 16;
    bool sendAll(const ProgramOnBus& studio, const QString& path, std::span<const Call> calls)
    {
        std::vector<std::pair<QDBusPendingCall, QDBusPendingCall>> asked;
        for (const Call& call : calls) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(studio.connection(), path, call.interface, call.member);
            message.setArguments(call.arguments);
            asked.emplace_back(studio.bus().asyncCall(message, waitLimitMs),
                               studio.bus().asyncCall(QDBusMessage::createMethodCall(studio.connection(), kRoot,
                                                                                     "org.a11y.atspi.Accessible",
                                                                                     "GetRoleName"),
                                                      waitLimitMs));
            ++sent;
        }
        const bool finished = waitUntil(
            [&] {
                for (std::size_t i = 0; i < calls.size(); ++i)
                    if (!asked[i].second.isFinished() || (calls[i].refusal && !asked[i].first.isFinished()))
                        return false;
                return true;
            },
            "the program's answers");
        const auto ended = std::find_if(asked.begin(), asked.end(), [](const auto& a) {
            return !a.second.isFinished() || a.second.reply().type() != QDBusMessage::ReplyMessage;
        });
        if (!finished || ended != asked.end() || program.state() != QProcess::Running) {
            // Answers the program wrote before it ended may be lost with it: the call that ended it is one of these.
            const std::size_t at = std::min(std::size_t(ended - asked.begin()), calls.size() - 1);
            std::string sent;
            for (const Call& call : calls)
                sent += "\n  " + call.said;
            ADD_FAILURE() << "the program stopped answering (" << asked[at].second.reply().errorMessage().toStdString()
                          << ") after one of these calls to " << path.toStdString() << " (" << kinds[path]
                          << "):" << sent << "\n"
                          << program.readAllStandardError().toStdString();
            return false;
        }
        for (std::size_t i = 0; i < calls.size(); ++i) {
            answered += asked[i].first.isFinished();
            if (const std::string said = asked[i].first.reply().errorName().toStdString();
                calls[i].refusal && said != calls[i].refusal && notRefused.size() < 5)
                notRefused.push_back(calls[i].said + " to " + path.toStdString() + ": " + said);
            notRefusedCount += calls[i].refusal && asked[i].first.reply().errorName() != calls[i].refusal;
        }
        return true;
    }

    // Sends each of the calls for every declared member to `path`, and after each asks the root its role: the program
    // answers each, and still runs. False where it did not.
    bool sweep(const ProgramOnBus& studio, const QString& path)
    {
        ++objects;
        for (const auto& [interface, members] : declared) {
            std::vector<Call> calls;
            addVariants(calls, kProperties, "GetAll", "s", {interface});
            for (const Member& member : members) {
                covered.insert(interface + "." + member.name);
                const auto more = callsFor(interface, member);
                calls.insert(calls.end(), more.begin(), more.end());
            }
            for (std::size_t from = 0; from < calls.size(); from += kAtOnce)
                if (!sendAll(studio, path, std::span(calls).subspan(from, std::min(kAtOnce, calls.size() - from))))
                    return false;
        }
        return true;
    }

    std::set<std::string> seen;
    std::map<QString, std::string> kinds; // of the objects found, by path
    Declared declared;
    std::set<QString> covered;
    std::vector<std::string> notRefused; // the first few calls the relay should have refused, and their answers
    long notRefusedCount = 0;
    int objects = 0;
    long sent = 0, answered = 0;
};

// Any program of the session may call the studio's objects on the accessibility bus with what it likes: every member
// of every interface the toolkit's bridge declares (and the selection the relay adds), through Properties and
// directly, with the right arguments, too few, too many and of the wrong types, to an object of each kind the studio
// shows on each screen. The program answers after each call, and still runs.
TEST_F(AccessibilityBusSweep, EveryCallTheBridgeDeclaresIsAnsweredAndTheProgramLives)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readStudio(accessibilityBus,
               [&](const ProgramOnBus& studio, const QString& window, const std::map<std::string, QString>& tabs) {
                   visit(studio, window, tabs, [&](const QString& path) { return introspect(studio, path); });
                   addSelection(declared);
                   visit(studio, window, tabs, [&](const QString& path) { return sweep(studio, path); });
               });
    std::size_t members = 0;
    for (const auto& [interface, declaredMembers] : declared)
        members += declaredMembers.size();
    std::printf("swept %ld calls (%ld answered by the time the program answered after them) to %d objects of as many "
                "kinds; %zu interfaces, %zu members declared, %zu names called\n",
                sent, answered, objects, declared.size(), members, covered.size());
    for (const std::string& kind : seen)
        std::printf("  %s\n", kind.c_str());
    for (const auto& [interface, declaredMembers] : declared) {
        QStringList names;
        for (const Member& member : declaredMembers)
            names << member.name;
        std::printf("  %s: %s\n", interface.toStdString().c_str(), names.join(' ').toStdString().c_str());
    }
    RecordProperty("callsSent", std::to_string(sent));
    EXPECT_EQ(notRefusedCount, 0) << "of the calls the relay refuses for the property they name, answered otherwise; "
                                     "the first: "
                                  << testing::PrintToString(notRefused);
    EXPECT_GT(objects, 10);
    EXPECT_TRUE(declared.contains("org.a11y.atspi.Text") && declared.contains("org.a11y.atspi.Table") &&
                declared.contains("org.a11y.atspi.Action") && declared.contains("org.a11y.atspi.Application"));
}

} // namespace
