#include "dictation/TextDelivery.h"

#include "platform/async/CancellationError.h"
#include "platform/async/TaskScope.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/Logger.h"
#include "platform/workspace/Workspace.h"

namespace parlane {

namespace {

const platform::Logger& deliveryLogger()
{
    static const platform::Logger log("TextDelivery");
    return log;
}

} // namespace

TextDelivery::TextDelivery(Services services, platform::Clock& clock, platform::TaskScope* tasks)
    : services_(std::move(services)), clock_(clock), tasks_(tasks)
{
}

TextDelivery::~TextDelivery()
{
    stop_.request_stop();
}

DeliveryRoute TextDelivery::deliver(std::string_view text, const std::optional<platform::RunningApplication>& target,
                                    bool autoPaste, bool keepOnClipboard, PasteOutcome outcome)
{
    const std::string trimmed(platform::unicode::trimWhitespaceAndNewlines(text));
    const bool sameApplication = target && platform::Workspace::isCurrentProcess(*target);
    const bool trusted = services_.keys.isTrusted();
    if (trimmed.empty())
        return DeliveryRoute::copyOnly;
    const std::optional<std::string> previous = services_.clipboard.text();

    DeliveryRoute route = DeliveryRoute::copyOnly;
    if (target && autoPaste && !sameApplication)
        route = trusted ? DeliveryRoute::paste : DeliveryRoute::needsAccessibility;

    services_.clipboard.setText(trimmed);
    if (route == DeliveryRoute::paste && !shows(trimmed)) {
        // A paste now would put another program's clipboard into the target.
        deliveryLogger().notice("the clipboard did not take the text; nothing is pasted");
        route = DeliveryRoute::copyOnly;
    }

    switch (route) {
    case DeliveryRoute::copyOnly: break;
    case DeliveryRoute::needsAccessibility:
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        break;
    case DeliveryRoute::paste: {
        // Without text before (nothing, an image, files) there is nothing to give back: the text stays,
        // rather than an empty clipboard.
        std::optional<std::string> restore;
        if (!keepOnClipboard)
            restore = previous;
        pasteInto(*target, std::move(restore), trimmed, std::move(outcome));
        break;
    }
    }
    return route;
}

void TextDelivery::pasteInto(const platform::RunningApplication& target, std::optional<std::string> restore,
                             std::string delivered, PasteOutcome outcome)
{
    if (!services_.keys.isTrusted()) {
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        if (outcome)
            outcome(DeliveryRoute::needsAccessibility);
        return;
    }
    services_.workspace.activate(target);
    after(kPasteDelaySeconds, [this, target, restore = std::move(restore), delivered = std::move(delivered),
                               outcome = std::move(outcome)] { postCommandV(target, restore, delivered, outcome); });
}

void TextDelivery::postCommandV(const platform::RunningApplication& target, std::optional<std::string> restore,
                                std::string delivered, PasteOutcome outcome)
{
    if (!shows(delivered)) {
        deliveryLogger().notice("another program took the clipboard before the paste; nothing is pasted");
        return;
    }
    if (!services_.workspace.isActive(target)) {
        deliveryLogger().notice("the target application did not come to the front; the text stays on the clipboard");
        if (outcome)
            outcome(DeliveryRoute::copyOnly);
        return;
    }
    services_.keys.postPasteChord();
    if (outcome)
        outcome(DeliveryRoute::paste);
    if (!restore)
        return;
    after(kRestoreDelaySeconds, [this, restore = std::move(*restore), delivered = std::move(delivered)] {
        restoreClipboard(restore, delivered);
    });
}

void TextDelivery::restoreClipboard(const std::string& restore, const std::string& delivered)
{
    if (!shows(delivered))
        return; // someone copied something else meanwhile
    // A text replaces ours without a clear between, which a clipboard manager would fill.
    if (restore.empty())
        services_.clipboard.clear();
    else
        services_.clipboard.setText(restore);
}

bool TextDelivery::shows(const std::string& delivered) const
{
    return services_.clipboard.holds(delivered) || services_.clipboard.text() == delivered;
}

void TextDelivery::after(double seconds, std::function<void()> step)
{
    auto wait = [&clock = clock_, seconds, step = std::move(step),
                 token = stop_.get_token()](std::stop_token) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(seconds, token);
        } catch (const platform::CancellationError&) {
            co_return;
        }
        // A sleep that ended just as the delivery went still finds it gone.
        if (token.stop_requested())
            co_return;
        step();
    };
    platform::startIn(tasks_, std::move(wait));
}

} // namespace parlane
