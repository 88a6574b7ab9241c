/*
 * Builds the menu-bar menu's rows and carries out what they do. rows() assembles the list and puts
 * an Accessibility prompt first only when the trust check answers no. Each action row's closure
 * calls back into this object, so the rows work only while it lives. The style methods read and
 * write the first preferences record through the container's main context. The studio methods set
 * the opener before raising the window.
 */
#include "app/MenuBarMenuContent.h"

#include "app/StudioWindow.h"
#include "dictation/TakeCommands.h"
#include "model/Style.h"
#include "model/StyleRoster.h"
#include "platform/store/ModelContainer.h"

namespace parlane {

MenuBarMenuContent::MenuBarMenuContent(platform::ModelContainer& container, StudioWindow& studioWindow,
                                       std::function<void()> openWindow, Services services)
    : container_(container), studioWindow_(studioWindow), openWindow_(std::move(openWindow)),
      services_(std::move(services))
{
}

std::vector<MenuBarMenuContent::Row> MenuBarMenuContent::rows()
{
    using Kind = Row::Kind;
    std::vector<Row> rows;
    // An empty isTrusted counts as trusted, so no prompt row appears.
    const bool trusted = !services_.isTrusted || services_.isTrusted();
    if (!trusted) {
        rows.push_back({Kind::action, "Accessibility permission needed\u2026", [this] {
                            if (services_.promptForAccessibility)
                                services_.promptForAccessibility();
                        }});
        rows.push_back({Kind::separator, {}, {}});
    }
    rows.push_back({Kind::action, "Open Parlane", [this] { openStudio(); }});
    rows.push_back({Kind::separator, {}, {}});
    rows.push_back({Kind::action, "Start Recording", [this] { startTake(false); }});
    rows.push_back({Kind::action, "Transcript Only", [this] { startTake(true); }});
    rows.push_back({Kind::separator, {}, {}});
    rows.push_back({Kind::stylePicker, "Style", {}});
    rows.push_back({Kind::separator, {}, {}});
    rows.push_back({Kind::action, "Settings\u2026", [this] { openSettings(); }});
    rows.push_back({Kind::separator, {}, {}});
    rows.push_back({Kind::action, "Quit Parlane", [this] {
                        if (services_.quit)
                            services_.quit();
                    }});
    return rows;
}

void MenuBarMenuContent::openStudio()
{
    studioWindow_.setOpener(openWindow_);
    studioWindow_.bringForward();
}

void MenuBarMenuContent::startTake(bool transcriptOnly)
{
    if (services_.commands)
        services_.commands->start(container_, transcriptOnly);
}

StyleID MenuBarMenuContent::currentStyleID()
{
    // With no preferences record, the roster's default Style; with one, its current Style, else
    // its own default Style.
    const auto preferences = fetchPreferences(container_);
    if (!preferences)
        return Style::defaultStyle().id;
    return preferences->currentStyleID().value_or(preferences->defaultStyleID());
}

void MenuBarMenuContent::setCurrentStyle(const StyleID& id)
{
    // With no record the choice is dropped; if the save fails, the choice lives only in the
    // context.
    const auto preferences = fetchPreferences(container_);
    if (!preferences)
        return;
    preferences->setCurrentStyle(id.rawValue);
    try {
        container_.mainContext().save();
    } catch (...) {
        // The choice stays in the context.
    }
}

std::vector<MenuBarMenuContent::StyleItem> MenuBarMenuContent::styleItems()
{
    std::vector<StyleItem> items;
    // Items come in the roster's order.
    for (const auto& style : StyleRoster::styles(container_.mainContext()))
        items.push_back({style.id, style.displayName});
    return items;
}

void MenuBarMenuContent::openSettings()
{
    // Opens the studio on the Models screen, after setting the same opener openStudio sets.
    studioWindow_.setOpener(openWindow_);
    studioWindow_.open(StudioScreen::models);
}

} // namespace parlane
