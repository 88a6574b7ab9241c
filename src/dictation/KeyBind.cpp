/*
 * Holds the fixed table of key binds as three groups, indexed by KeyBindGroup, and derives flat
 * views from it. all() joins the groups in allCases order, inTake() keeps the whileRecording
 * binds, and withID() searches all() by id. The flat lists are built once on first use and
 * returned by reference, so references to them stay valid for the rest of the program. Order
 * matters, because startRecordingBindName() takes the first bind of all().
 */
#include "dictation/KeyBind.h"

#include <stdexcept>

namespace parlane {

namespace {

using platform::KeyChord;
namespace key = platform::carbon::key;
// Modifier masks, combined with | into a chord's modifiers; 0 means a bare key.
constexpr auto control = platform::carbon::controlKey;
constexpr auto option = platform::carbon::optionKey;
constexpr auto command = platform::carbon::cmdKey;
constexpr auto shift = platform::carbon::shiftKey;

// Binds default to always, so only the whileRecording ones pass a scope.
KeyBind make(const char* name, KeyChord chord, const char* title, std::optional<std::string> detail,
             KeyBindScope scope = KeyBindScope::always)
{
    return KeyBind{platform::HotKeyName{name, chord}, title, std::move(detail), scope};
}

// Defaults that the stock shortcuts of GNOME, KDE Plasma, Xfce and Openbox leave free (Alt+Space is the window
// menu on all four): dictation on Ctrl+Alt, the other global binds on Ctrl+Alt+Super.
const std::vector<std::vector<KeyBind>>& groups()
{
    // Built on the first call as a function-local static, so statics in other files that read the
    // table do not depend on initialisation order.
    static const std::vector<std::vector<KeyBind>> table{
        {
            make("startRecording", {key::space, control | option}, "Start dictation", "Record with the current style"),
            make("startTranscriptOnly", {key::space, control | option | shift}, "Transcript only",
                 "Record and skip the polish step"),
            make("cycleStyle", {key::y, control | option | command}, "Cycle style",
                 "Next style without touching the mouse"),
        },
        {
            make("finishRecording", {key::returnKey, 0}, "Finish and polish", std::nullopt,
                 KeyBindScope::whileRecording),
            make("cancelRecording", {key::escape, 0}, "Cancel", "Throw the recording away",
                 KeyBindScope::whileRecording),
            make("pauseRecording", {key::p, control | option}, "Pause", "Keep the take, stop listening",
                 KeyBindScope::whileRecording),
        },
        {
            make("pasteLastResult", {key::v, control | option | command}, "Paste last result",
                 "Re-paste the most recent polish"),
            make("openHistory", {key::h, control | option | command}, "Open history", std::nullopt),
            make("repolishLast", {key::r, control | option | command}, "Re-polish last",
                 "Run the last recording through a different style"),
        },
    };
    return table;
}

} // namespace

const std::vector<KeyBind>& binds(KeyBindGroup group)
{
    // at() throws std::out_of_range for a group with no row in the table.
    return groups().at(static_cast<std::size_t>(group));
}

const std::vector<KeyBind>& KeyBind::all()
{
    static const std::vector<KeyBind> list = [] {
        std::vector<KeyBind> out;
        for (KeyBindGroup group : allCases<KeyBindGroup>())
            out.insert(out.end(), binds(group).begin(), binds(group).end());
        return out;
    }();
    return list;
}

const std::vector<KeyBind>& KeyBind::inTake()
{
    static const std::vector<KeyBind> list = [] {
        std::vector<KeyBind> out;
        for (const auto& bind : all())
            if (bind.scope == KeyBindScope::whileRecording)
                out.push_back(bind);
        return out;
    }();
    return list;
}

const KeyBind& KeyBind::withID(std::string_view id)
{
    for (const auto& bind : all())
        if (bind.id() == id)
            return bind;
    // An unknown id throws, naming the id, rather than returning a placeholder bind.
    throw std::invalid_argument("no key bind " + std::string(id));
}

std::vector<platform::HotKeyName> names(const std::vector<KeyBind>& binds)
{
    std::vector<platform::HotKeyName> out;
    out.reserve(binds.size());
    for (const auto& bind : binds)
        out.push_back(bind.name);
    return out;
}

const platform::HotKeyName& startRecordingBindName()
{
    // The first bind of the first group, startRecording. Reordering the table changes what this
    // returns.
    return KeyBind::all().front().name;
}

} // namespace parlane
