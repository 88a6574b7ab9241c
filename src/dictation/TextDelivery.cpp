#include "dictation/TextDelivery.h"

#include "platform/async/CancellationError.h"
#include "platform/async/TaskScope.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/language/UnicodeText.h"
#include "platform/log/Logger.h"
#include "platform/workspace/WindowInspector.h"
#include "platform/workspace/Workspace.h"

#include <algorithm>

namespace parlane {

namespace {

const platform::Logger& deliveryLogger()
{
    static const platform::Logger log("TextDelivery");
    return log;
}

// Whether every one of `selections` holds our claim of `text`.
bool holdsIn(const std::vector<platform::Clipboard*>& selections, const std::string& text)
{
    return std::ranges::all_of(selections,
                               [&text](const platform::Clipboard* selection) { return selection->holds(text); });
}

// `sentence` with the usual way to paste replaced by `how`.
std::string withHow(std::string_view sentence, std::string_view how)
{
    std::string text(sentence);
    const std::string_view usual = platform::WindowPaste{}.how;
    return text.replace(text.find(usual), usual.size(), how);
}

} // namespace

TextDelivery::TextDelivery(Services services, platform::Clock& clock, platform::TaskScope* tasks)
    : services_(std::move(services)), clock_(clock), tasks_(tasks)
{
}

TextDelivery::~TextDelivery()
{
    lifetime_.end();
    stop_.request_stop();
}

QCoro::Task<DeliveryRoute> TextDelivery::deliver(std::string text, std::optional<platform::RunningApplication> target,
                                                 bool autoPaste, bool keepOnClipboard, Outcome outcome)
{
    const std::string_view kept = platform::unicode::trimWhitespaceAndNewlines(text);
    const bool sameApplication = target && platform::Workspace::isCurrentProcess(*target);
    const bool trusted = services_.keys.isTrusted();
    if (kept.empty())
        co_return DeliveryRoute::copyOnly;
    // Trimmed in place and then shared with the clipboard: a text of tens of MiB is never copied on the main thread.
    const auto from = std::size_t(kept.data() - text.data());
    text.erase(from + kept.size());
    text.erase(0, from);
    const auto trimmed = std::make_shared<const std::string>(std::move(text));
    const auto guard = lifetime_.guard();
    auto reading = services_.clipboard.textAside();
    std::optional<std::string> previous = co_await std::move(reading);
    if (!guard)
        co_return DeliveryRoute::copyOnly;

    // Which program the window is, looked up once for the whole paste.
    const platform::ProgramRow row = target ? platform::programRow(target->facts) : platform::ProgramRow{};
    const platform::WindowPaste paste = target ? platform::windowPaste(row) : platform::WindowPaste{};
    DeliveryRoute route = DeliveryRoute::copyOnly;
    if (target && autoPaste && !sameApplication)
        route = trusted ? DeliveryRoute::paste : DeliveryRoute::needsAccessibility;
    // A window that pastes only the primary selection gets the text there as well, and its previous text back.
    const bool viaPrimary = route == DeliveryRoute::paste && paste.viaPrimary() && platform::namesSettle(row);
    std::optional<std::string> previousPrimary;
    if (viaPrimary) {
        platform::Clipboard* primary = services_.clipboard.primarySelection();
        if (!primary) {
            deliveryLogger().notice("the window in front pastes only a primary selection, which this desktop lacks");
            route = DeliveryRoute::copyOnly;
        } else {
            auto readingPrimary = primary->textAside();
            previousPrimary = co_await std::move(readingPrimary);
            if (!guard)
                co_return DeliveryRoute::copyOnly;
        }
    }

    services_.clipboard.setSharedText(trimmed);
    auto checking = shows(services_.clipboard, trimmed);
    const bool taken = co_await std::move(checking);
    if (!guard)
        co_return DeliveryRoute::copyOnly;
    if (!taken) {
        // A paste now would put another program's clipboard into the target.
        deliveryLogger().notice("the clipboard did not take the text; nothing is pasted");
        tell(DeliveryOutcome::notDelivered, outcome);
        co_return DeliveryRoute::copyOnly;
    }

    switch (route) {
    case DeliveryRoute::copyOnly: tell(DeliveryOutcome::onClipboard, outcome, paste); break;
    case DeliveryRoute::needsAccessibility:
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        tell(DeliveryOutcome::onClipboard, outcome, paste);
        break;
    case DeliveryRoute::paste: {
        // Without text before (nothing, an image, files) there is nothing to give back: the text stays,
        // rather than an empty clipboard.
        std::optional<std::string> restore, restorePrimary;
        if (!keepOnClipboard) {
            restore = std::move(previous);
            restorePrimary = std::move(previousPrimary);
        }
        if (viaPrimary)
            services_.clipboard.primarySelection()->setSharedText(trimmed);
        pasteInto(*target, row, std::move(restore), trimmed, std::move(outcome), std::move(restorePrimary));
        break;
    }
    }
    co_return route;
}

void TextDelivery::pasteInto(const platform::RunningApplication& target, std::optional<std::string> restore,
                             std::string delivered, Outcome outcome, std::optional<std::string> restorePrimary)
{
    pasteInto(target, platform::programRow(target.facts), std::move(restore),
              std::make_shared<const std::string>(std::move(delivered)), std::move(outcome),
              std::move(restorePrimary));
}

void TextDelivery::pasteInto(const platform::RunningApplication& target, platform::ProgramRow row,
                             std::optional<std::string> restore, platform::SharedText delivered, Outcome outcome,
                             std::optional<std::string> restorePrimary)
{
    if (!services_.keys.isTrusted()) {
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        tell(DeliveryOutcome::onClipboard, outcome, platform::windowPaste(row));
        return;
    }
    services_.workspace.activate(target);
    after(kPasteDelaySeconds,
          [this, target, row = std::move(row), restore = std::move(restore), delivered = std::move(delivered),
           outcome = std::move(outcome), restorePrimary = std::move(restorePrimary)]() mutable {
              // Run once: a previous text of hundreds of MiB is not copied on the main thread.
              return postCommandV(target, std::move(row), std::move(restore), std::move(delivered), std::move(outcome),
                                  std::move(restorePrimary));
          });
}

QCoro::Task<void> TextDelivery::postCommandV(platform::RunningApplication target, platform::ProgramRow row,
                                             std::optional<std::string> restore, platform::SharedText delivered,
                                             Outcome outcome, std::optional<std::string> restorePrimary)
{
    const auto guard = lifetime_.guard();
    platform::WindowInside inside;
    const bool settled = platform::namesSettle(row);
    if (services_.inspector && !settled) {
        auto looking = services_.inspector->inspect(target, row);
        inside = co_await std::move(looking);
        if (!guard)
            co_return;
    }
    const platform::PasteChoice choice =
        services_.inspector ? platform::choosePaste(row, inside) : platform::pasteByNames(row);
    const platform::WindowPaste& paste = choice.paste;
    auto checking = shows(services_.clipboard, delivered);
    const bool shown = co_await std::move(checking);
    if (!guard)
        co_return;
    if (!shown) {
        deliveryLogger().notice("another program took the clipboard before the paste; nothing is pasted");
        tell(DeliveryOutcome::notDelivered, outcome);
        co_return;
    }
    const platform::WindowFacts& window = target.facts;
    if (paste.chord == platform::PasteChord::none) {
        deliveryLogger().logf(platform::LogLevel::debug,
                              "no chord pastes for sure into a window of class \"{}\", program \"{}\": {}",
                              window.windowClass, window.program, choice.why);
        tell(DeliveryOutcome::onClipboard, outcome, paste);
        co_return;
    }
    platform::Clipboard* primary = paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    // Where the chord was chosen only now (by the look inside), the text goes there now, and stays there: the keys
    // the person is told read it there too.
    if (primary && !settled)
        primary->setSharedText(delivered);
    if (!services_.workspace.isActive(target)) {
        deliveryLogger().notice("the target application did not come to the front; the text stays on the clipboard");
        tell(DeliveryOutcome::onClipboard, outcome, paste);
        co_return;
    }
    if (paste.viaPrimary()) {
        // Else the chord would paste what was selected meanwhile.
        bool shownThere = false;
        if (primary) {
            auto checkingPrimary = shows(*primary, delivered);
            shownThere = co_await std::move(checkingPrimary);
            if (!guard)
                co_return;
        }
        if (!shownThere) {
            deliveryLogger().notice("another program took the primary selection before the paste; nothing is pasted");
            tell(DeliveryOutcome::onClipboard, outcome, paste);
            co_return;
        }
    }
    deliveryLogger().logf(platform::LogLevel::debug,
                          "pasting with {} into a window of class \"{}\", instance \"{}\", program \"{}\" "
                          "(executable \"{}\"): {}",
                          platform::chordText(paste.chord), window.windowClass, window.instance, window.program,
                          window.executable, choice.why);
    // The pause shows whether the target's program read the text: judged where the clipboard knows who reads it and
    // the selection its chord pastes was ours when the chord went and still is.
    const std::vector<platform::Clipboard*> pasted = pastedFrom(paste);
    const bool knowsReaders = target.window != 0 && !pasted.empty() &&
        std::ranges::all_of(pasted, [](const platform::Clipboard* selection) { return selection->knowsReaders(); });
    Chord chord{target.window,
                target.clientProcess,
                paste,
                choice.unchecked,
                knowsReaders,
                knowsReaders && holdsIn(pasted, *delivered),
                services_.clipboard.readsSoFar(),
                std::string(platform::pasteOtherwise(window, paste.chord))};
    services_.keys.postPasteChord(paste.chord);
    if (choice.unchecked) {
        // Whether it arrived is not known: the text stays where the person's own keys paste it from. Told after the
        // pause where that may show that it did not.
        if (!knowsReaders)
            notify(pastedUnchecked(paste));
        restore.reset();
        restorePrimary.reset();
    }
    // The pause also shows whether the target's program was refused the text in the only form it asked for. A quit
    // need not wait it out once the target has taken the text from the selection its chord pastes, or was refused.
    after(
        kRestoreDelaySeconds,
        [this, chord, outcome = std::move(outcome), restore = std::move(restore),
         restorePrimary = std::move(restorePrimary), delivered = std::move(delivered)]() mutable {
            return settlePaste(std::move(chord), std::move(outcome), std::move(restore), std::move(restorePrimary),
                               std::move(delivered));
        },
        [this, pasted, chord] {
            const auto read = [&chord](const platform::Clipboard* selection) {
                return selection->readBy(chord.window, chord.process, chord.readsBefore);
            };
            return chord.window != 0 && (std::ranges::any_of(pasted, read) || refusedBy(chord));
        });
}

std::vector<platform::Clipboard*> TextDelivery::pastedFrom(const platform::WindowPaste& paste) const
{
    std::vector<platform::Clipboard*> from;
    if (paste.reads != platform::PasteReads::primary)
        from.push_back(&services_.clipboard);
    if (platform::Clipboard* primary = services_.clipboard.primarySelection(); primary && paste.viaPrimary())
        from.push_back(primary);
    return from;
}

bool TextDelivery::readBy(const Chord& chord) const
{
    platform::Clipboard* primary = chord.paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    return services_.clipboard.readBy(chord.window, chord.process, chord.readsBefore) ||
        (primary && primary->readBy(chord.window, chord.process, chord.readsBefore));
}

bool TextDelivery::refusedBy(const Chord& chord) const
{
    platform::Clipboard* primary = chord.paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    const bool refused =
        services_.clipboard.refusedTo(chord.window) || (primary && primary->refusedTo(chord.window));
    return chord.window != 0 && refused && !readBy(chord);
}

QCoro::Task<void> TextDelivery::settlePaste(Chord chord, Outcome outcome, std::optional<std::string> restore,
                                            std::optional<std::string> restorePrimary,
                                            platform::SharedText delivered)
{
    if (refusedBy(chord)) {
        // Nothing arrived: the text stays in the selections, where a program that can take it pastes it from.
        deliveryLogger().notice("the target asked for the text only in a form that cannot hold all of it; "
                                "nothing was pasted and the text stays on the clipboard");
        notify(std::string(kRefusedByTarget));
        if (outcome)
            outcome(DeliveryOutcome::onClipboard);
        co_return;
    }
    const auto guard = lifetime_.guard();
    if (!chord.knowsReaders || readBy(chord)) {
        // Read by the window's program; or who reads is not known, and the paste is taken as done.
        if (chord.knowsReaders && chord.unchecked)
            notify(pastedUnchecked(chord.paste));
        tell(DeliveryOutcome::pasted, outcome);
        auto restoring = restoreSelections(std::move(restore), std::move(restorePrimary), std::move(delivered));
        co_await std::move(restoring);
        co_return;
    }
    // Where another program served a selection the chord may paste (a clipboard manager that took it over), nobody
    // can tell who read it.
    const std::vector<platform::Clipboard*> pasted = pastedFrom(chord.paste);
    const bool seen = chord.judged && holdsIn(pasted, *delivered);
    if (seen) {
        deliveryLogger().notice("the target read none of the text after the paste chord; it stays on the clipboard");
    } else {
        bool shown = false;
        for (platform::Clipboard* selection : pasted) {
            auto checking = shows(*selection, delivered);
            const bool there = co_await std::move(checking);
            if (!guard)
                co_return;
            shown = shown || there;
        }
        if (!shown) {
            deliveryLogger().notice("another program's text took the place of ours before the target read it");
            tell(DeliveryOutcome::notDelivered, outcome);
            co_return;
        }
        deliveryLogger().notice("another program served the text the paste chord pastes (a clipboard manager that "
                                "took the selection over): whether it arrived cannot be known; it stays on the "
                                "clipboard");
    }
    // The keys the notice names paste either selection.
    auto offering = offerOnPrimary(delivered);
    std::optional<std::string> primaryBefore = co_await std::move(offering);
    if (!guard)
        co_return;
    std::string told = withHow(kPastedUnchecked, chord.otherwise);
    notify(told);
    if (!seen) {
        if (outcome)
            outcome(DeliveryOutcome::onClipboard);
        co_return;
    }
    // The primary selection taken for the notice alone is given back with a late paste.
    if (!chord.paste.viaPrimary())
        restorePrimary = std::move(primaryBefore);
    once(
        kLateReadSeconds, [this, chord] { return readBy(chord); },
        [this, chord, told = std::move(told), outcome = std::move(outcome), restore = std::move(restore),
         restorePrimary = std::move(restorePrimary), delivered = std::move(delivered)](bool read) mutable {
            return settleLateRead(read, std::move(chord), std::move(told), std::move(outcome), std::move(restore),
                                  std::move(restorePrimary), std::move(delivered));
        });
}

QCoro::Task<void> TextDelivery::settleLateRead(bool read, Chord chord, std::string told, Outcome outcome,
                                               std::optional<std::string> restore,
                                               std::optional<std::string> restorePrimary,
                                               platform::SharedText delivered)
{
    if (!read) {
        if (outcome)
            outcome(DeliveryOutcome::onClipboard);
        co_return;
    }
    deliveryLogger().notice("the target read the text after the pause that follows the paste chord: it was pasted");
    if (services_.withdrawNotice)
        services_.withdrawNotice(told);
    if (chord.unchecked)
        notify(pastedUnchecked(chord.paste));
    tell(DeliveryOutcome::pasted, outcome);
    auto restoring = restoreSelections(std::move(restore), std::move(restorePrimary), std::move(delivered));
    co_await std::move(restoring);
}

QCoro::Task<std::optional<std::string>> TextDelivery::offerOnPrimary(platform::SharedText delivered)
{
    platform::Clipboard* primary = services_.clipboard.primarySelection();
    if (!primary || primary->holds(*delivered))
        co_return std::nullopt;
    const auto guard = lifetime_.guard();
    auto reading = primary->textAside();
    std::optional<std::string> before = co_await std::move(reading);
    if (!guard)
        co_return std::nullopt;
    primary->setSharedText(std::move(delivered));
    co_return before;
}

QCoro::Task<void> TextDelivery::restoreClipboard(std::string restore, platform::SharedText delivered)
{
    return giveBack(services_.clipboard, std::move(restore), std::move(delivered));
}

QCoro::Task<void> TextDelivery::restoreSelections(std::optional<std::string> restore,
                                                  std::optional<std::string> restorePrimary,
                                                  platform::SharedText delivered)
{
    const auto guard = lifetime_.guard();
    if (platform::Clipboard* primary = services_.clipboard.primarySelection(); primary && restorePrimary) {
        auto giving = giveBack(*primary, std::move(*restorePrimary), delivered);
        co_await std::move(giving);
        if (!guard)
            co_return;
    }
    if (restore) {
        auto giving = restoreClipboard(std::move(*restore), std::move(delivered));
        co_await std::move(giving);
    }
}

QCoro::Task<void> TextDelivery::giveBack(platform::Clipboard& selection, std::string restore,
                                         platform::SharedText delivered)
{
    const auto guard = lifetime_.guard();
    auto checking = shows(selection, delivered);
    const bool shown = co_await std::move(checking);
    if (!guard || !shown)
        co_return; // gone, or someone copied something else meanwhile
    // A text replaces ours without a clear between, which a clipboard manager would fill.
    if (restore.empty())
        selection.clear();
    else
        selection.setText(std::move(restore));
}

QCoro::Task<bool> TextDelivery::shows(platform::Clipboard& selection, platform::SharedText delivered) const
{
    if (selection.holds(*delivered))
        co_return true;
    auto reading = selection.textAside();
    co_return co_await std::move(reading) == *delivered;
}

void TextDelivery::tell(DeliveryOutcome outcome, const Outcome& told, const platform::WindowPaste& paste) const
{
    if (outcome != DeliveryOutcome::pasted)
        notify(outcome == DeliveryOutcome::onClipboard ? pasteItYourself(paste) : std::string(kNotDelivered));
    if (told)
        told(outcome);
}

void TextDelivery::notify(const std::string& notice) const
{
    if (services_.showNotice)
        services_.showNotice(notice);
}

std::string TextDelivery::pasteItYourself(const platform::WindowPaste& paste)
{
    if (paste.how.empty())
        return std::string(kNoPasteKey);
    return withHow(kPasteItYourself, paste.how);
}

std::string TextDelivery::pastedUnchecked(const platform::WindowPaste& paste)
{
    // After Shift+Insert with the text in both selections, the same keys paste it in either part.
    if (paste.chord == platform::PasteChord::shiftInsert && paste.viaPrimary())
        return withHow(kPastedUnchecked, "press Shift+Insert");
    return withHow(kPastedUnchecked, paste.how);
}

std::string TextDelivery::pastedOtherwise(const platform::WindowFacts& window, platform::PasteChord chord)
{
    return withHow(kPastedUnchecked, platform::pasteOtherwise(window, chord));
}

void TextDelivery::once(double seconds, std::function<bool()> ready, std::function<QCoro::Task<void>(bool)> step)
{
    auto wait = [&clock = clock_, seconds, ready = std::move(ready), step = std::move(step),
                 token = stop_.get_token()](std::stop_token quitting) -> QCoro::Task<void> {
        const auto start = clock.now();
        // Woken by the delivery's end, and by the quit, which settles at once.
        std::stop_source woken;
        auto wake = [&woken] { woken.request_stop(); };
        const std::stop_callback<decltype(wake)> ended(token, wake);
        const std::stop_callback<decltype(wake)> quit(quitting, wake);
        bool held = ready();
        for (double left = seconds; !held && left > 0 && !woken.stop_requested();
             left = seconds - platform::secondsBetween(start, clock.now())) {
            try {
                co_await clock.sleep(std::min(left, kLateLookSeconds), woken.get_token());
            } catch (const platform::CancellationError&) {
            }
            if (token.stop_requested())
                co_return;
            held = ready();
        }
        if (token.stop_requested())
            co_return;
        auto stepping = step(held);
        co_await std::move(stepping);
    };
    platform::startIn(tasks_, std::move(wait));
}

void TextDelivery::after(double seconds, std::function<QCoro::Task<void>()> step, std::function<bool()> ready)
{
    auto wait = [&clock = clock_, seconds, step = std::move(step), ready = std::move(ready),
                 token = stop_.get_token()](std::stop_token quitting) -> QCoro::Task<void> {
        const auto start = clock.now();
        // Woken by the delivery's end, and by the quit where what the pause waits for may have happened already.
        std::stop_source woken;
        auto wake = [&woken] { woken.request_stop(); };
        const std::stop_callback<decltype(wake)> ended(token, wake);
        std::optional<std::stop_callback<decltype(wake)>> quit;
        if (ready)
            quit.emplace(quitting, wake);
        bool early = false;
        try {
            co_await clock.sleep(seconds, woken.get_token());
        } catch (const platform::CancellationError&) {
            if (token.stop_requested())
                co_return;
            early = true;
        }
        // At the quit, what has not happened yet still has the rest of the pause, looked for again as it goes:
        // a chord posted just now is read within milliseconds.
        while (early && !ready()) {
            const double left = seconds - platform::secondsBetween(start, clock.now());
            if (left <= 0)
                break;
            try {
                co_await clock.sleep(std::min(left, kQuitLookSeconds), token);
            } catch (const platform::CancellationError&) {
                co_return;
            }
        }
        // A sleep that ended just as the delivery went still finds it gone.
        if (token.stop_requested())
            co_return;
        auto stepping = step();
        co_await std::move(stepping);
    };
    platform::startIn(tasks_, std::move(wait));
}

} // namespace parlane
