#include "dictation/TextDelivery.h"

#include "platform/async/CancellationError.h"
#include "platform/async/TaskScope.h"
#include "platform/base/AsciiText.h"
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

// `sentence` with the usual way to paste replaced by `how`.
std::string withHow(std::string_view sentence, std::string_view how)
{
    std::string text(sentence);
    const std::string_view usual = platform::WindowPaste{}.how;
    return text.replace(text.find(usual), usual.size(), how);
}

// Whether another process of the window's executable reads the clipboard for its program: a Windows program's paste
// under Wine is read by its prefix's explorer.exe. Any other program reads its own pastes; a process of its
// executable that reads beside it (a screen reader in Python's interpreter, a poller, a Java program's listener) reads
// for itself, whenever its turn comes.
bool readsThroughItsRuntime(const platform::WindowFacts& window)
{
    static constexpr std::array<std::string_view, 4> wine{"wine", "wine64", "wine-preloader", "wine64-preloader"};
    static constexpr std::string_view kWindowsProgram = ".exe";
    const std::string_view windowClass = window.windowClass;
    return std::ranges::find(wine, window.executable) != wine.end() ||
        (windowClass.size() > kWindowsProgram.size() && windowClass.ends_with(kWindowsProgram));
}

// The executable file whose process reads the selections for the window's program at its paste: GNUstep's pasteboard
// server for every GNUstep program (its Alt+V, its middle button); none elsewhere.
std::string_view pasteboardServerOf(const platform::WindowFacts& window)
{
    return platform::asciiSameLetters(window.windowClass, "GNUstep") ? "gpbs" : std::string_view();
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
    auto reading = readSteady(services_.clipboard);
    std::optional<std::string> previous = co_await std::move(reading);
    if (!guard)
        co_return DeliveryRoute::copyOnly;
    // What an older delivery still under way would give back is what the person had; taken now, before another
    // wait lets that one give it back itself.
    previous = heldBefore(clipboardSelection, std::move(previous));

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
            auto readingPrimary = readSteady(*primary);
            previousPrimary = co_await std::move(readingPrimary);
            if (!guard)
                co_return DeliveryRoute::copyOnly;
            previousPrimary = heldBefore(primarySelection, std::move(previousPrimary));
        }
    }

    // Without text before (nothing, an image, files) there is nothing to give back: the text stays, rather than an
    // empty clipboard.
    const bool givesBack = route == DeliveryRoute::paste && !keepOnClipboard;
    services_.clipboard.setSharedText(trimmed);
    // A newer delivery of ours from here: an older one's wait ends, and it gives nothing back over this claim.
    Round round{++rounds_, services_.clipboard.claim(), trimmed, std::move(outcome)};
    if (givesBack)
        keep(clipboardSelection, round.number, std::move(previous), true);
    auto checking = shows(services_.clipboard, round.claim, trimmed, round.number);
    const bool taken = co_await std::move(checking);
    if (!guard)
        co_return DeliveryRoute::copyOnly;
    if (!taken) {
        // A paste now would put another program's clipboard into the target.
        deliveryLogger().notice("the clipboard did not take the text; nothing is pasted");
        tell(DeliveryOutcome::notDelivered, round);
        co_return DeliveryRoute::copyOnly;
    }

    switch (route) {
    case DeliveryRoute::copyOnly: tell(DeliveryOutcome::onClipboard, round, paste); break;
    case DeliveryRoute::needsAccessibility:
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        tell(DeliveryOutcome::onClipboard, round, paste);
        break;
    case DeliveryRoute::paste:
        if (viaPrimary) {
            services_.clipboard.primarySelection()->setSharedText(trimmed);
            round.primaryClaim = services_.clipboard.primarySelection()->claim();
        }
        if (givesBack)
            keep(primarySelection, round.number, std::move(previousPrimary), viaPrimary);
        startPaste(*target, row, round);
        break;
    }
    co_return route;
}

std::optional<std::string> TextDelivery::heldBefore(Selection selection, std::optional<std::string> before)
{
    Kept& kept = kept_[selection];
    platform::Clipboard* held = selectionOf(selection);
    if (kept.by == 0 || !held || kept.over == 0 || held->claim() != kept.over)
        return before;
    std::optional<std::string> theirs = std::move(kept.text);
    kept = {};
    return theirs;
}

void TextDelivery::keep(Selection selection, std::uint64_t round, std::optional<std::string> before, bool claimed)
{
    Kept& kept = kept_[selection];
    platform::Clipboard* held = selectionOf(selection);
    if (!held)
        return;
    if (claimed) {
        kept = {std::move(before), held->claim(), round};
        return;
    }
    // Not claimed by this one: what an older delivery under way would give back there is this one's to give back.
    if (kept.by != 0 && kept.over != 0 && held->claim() == kept.over)
        kept.by = round;
}

void TextDelivery::keepNothing(std::uint64_t round)
{
    for (Kept& kept : kept_)
        if (kept.by == round)
            kept = {};
}

platform::Clipboard* TextDelivery::selectionOf(Selection selection) const
{
    return selection == clipboardSelection ? &services_.clipboard : services_.clipboard.primarySelection();
}

void TextDelivery::pasteInto(const platform::RunningApplication& target, std::optional<std::string> restore,
                             std::string delivered, Outcome outcome, std::optional<std::string> restorePrimary)
{
    pasteInto(target, platform::programRow(target.facts), std::move(restore),
              std::make_shared<const std::string>(std::move(delivered)), std::move(outcome), std::move(restorePrimary));
}

void TextDelivery::pasteInto(const platform::RunningApplication& target, platform::ProgramRow row,
                             std::optional<std::string> restore, platform::SharedText delivered, Outcome outcome,
                             std::optional<std::string> restorePrimary)
{
    platform::Clipboard* primary = services_.clipboard.primarySelection();
    const Round round{++rounds_, services_.clipboard.claim(), std::move(delivered), std::move(outcome),
                      primary ? primary->claim() : 0};
    if (restore)
        keep(clipboardSelection, round.number, std::move(restore), true);
    if (restorePrimary)
        keep(primarySelection, round.number, std::move(restorePrimary), true);
    startPaste(target, std::move(row), round);
}

void TextDelivery::startPaste(const platform::RunningApplication& target, platform::ProgramRow row, Round round)
{
    if (!services_.keys.isTrusted()) {
        if (services_.showAccessibilityAlertOnce)
            services_.showAccessibilityAlertOnce();
        tell(DeliveryOutcome::onClipboard, round, platform::windowPaste(row));
        return;
    }
    services_.workspace.activate(target);
    after(kPasteDelaySeconds, [this, target, row = std::move(row), round = std::move(round)]() mutable {
        return postCommandV(target, std::move(row), std::move(round));
    });
}

QCoro::Task<void> TextDelivery::postCommandV(platform::RunningApplication target, platform::ProgramRow row, Round round)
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
    // The bind fires as its key goes up, often before its modifiers do: posted meanwhile, Ctrl+V would reach the
    // window as Ctrl+Alt+Super+V (the bind again) and Shift+Insert as a command nobody asked for.
    auto lettingGo = keysLetGo();
    const bool letGo = co_await std::move(lettingGo);
    if (!guard)
        co_return;
    auto checking = shows(services_.clipboard, round.claim, round.delivered, round.number);
    const bool shown = co_await std::move(checking);
    if (!guard)
        co_return;
    if (superseded(round.number)) {
        // The newer delivery's chord goes instead, and it says where its text is.
        deliveryLogger().notice("a newer delivery took the clipboard before the paste; this one posts no chord");
        endQuietly(round);
        co_return;
    }
    if (!shown) {
        deliveryLogger().notice("another program took the clipboard before the paste; nothing is pasted");
        tell(DeliveryOutcome::notDelivered, round);
        co_return;
    }
    const platform::WindowFacts& window = target.facts;
    if (paste.chord == platform::PasteChord::none) {
        deliveryLogger().logf(platform::LogLevel::debug,
                              "no chord pastes for sure into a window of class \"{}\", program \"{}\": {}",
                              window.windowClass, window.program, choice.why);
        tell(DeliveryOutcome::onClipboard, round, paste);
        co_return;
    }
    platform::Clipboard* primary = paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    // Where the chord was chosen only now (by the look inside), the text goes there now, and stays there: the keys
    // the person is told read it there too.
    if (primary && !settled) {
        primary->setSharedText(round.delivered);
        round.primaryClaim = primary->claim();
    }
    const Claim primaryClaim = primary ? round.primaryClaim : 0;
    if (!letGo) {
        deliveryLogger().notice("a modifier key was still held when the paste was due; no chord went out and the "
                                "text stays on the clipboard");
        tell(DeliveryOutcome::onClipboard, round, paste);
        co_return;
    }
    if (!services_.workspace.isActive(target)) {
        deliveryLogger().notice("the target application did not come to the front; the text stays on the clipboard");
        tell(DeliveryOutcome::onClipboard, round, paste);
        co_return;
    }
    if (paste.viaPrimary()) {
        // Else the chord would paste what was selected meanwhile.
        bool shownThere = false;
        if (primary) {
            auto checkingPrimary = shows(*primary, primaryClaim, round.delivered, round.number);
            shownThere = co_await std::move(checkingPrimary);
            if (!guard)
                co_return;
        }
        if (!shownThere) {
            deliveryLogger().notice("another program took the primary selection before the paste; nothing is pasted");
            tell(DeliveryOutcome::onClipboard, round, paste);
            co_return;
        }
    }
    deliveryLogger().logf(platform::LogLevel::debug,
                          "pasting with {} into a window of class \"{}\", instance \"{}\", program \"{}\" "
                          "(executable \"{}\"): {} (delivery {})",
                          platform::chordText(paste.chord), window.windowClass, window.instance, window.program,
                          window.executable, choice.why, round.number);
    // The pause shows whether the target's program read the text: judged where the clipboard knows who reads it and
    // the selection its chord pastes was ours when the chord went and still is.
    const std::vector<platform::Clipboard*> pasted = pastedFrom(paste);
    const bool knowsReaders = target.window != 0 && !pasted.empty() &&
        std::ranges::all_of(pasted, [](const platform::Clipboard* selection) { return selection->knowsReaders(); });
    if (primary)
        primary->markPasteChord();
    Chord chord{target.window,
                target.clientProcess,
                paste,
                choice.unchecked,
                knowsReaders,
                false,
                std::nullopt,
                std::string(platform::pasteOtherwise(window, paste.chord)),
                primaryClaim};
    chord.judged = knowsReaders && holdsOurs(pasted, chord, round);
    const std::uint64_t readsBefore = services_.clipboard.markPasteChord();
    chord.server = pasteboardServerOf(window);
    if (readsThroughItsRuntime(window) || !chord.server.empty())
        chord.readsBefore = readsBefore;
    services_.keys.postPasteChord(paste.chord);
    if (choice.unchecked) {
        // Whether it arrived is not known: the text stays where the person's own keys paste it from. Told after the
        // pause where that may show that it did not.
        if (!knowsReaders)
            notify(pastedUnchecked(paste));
        keepNothing(round.number);
    }
    // The pause also shows whether the target's program was refused the text in the only form it asked for. A quit
    // need not wait it out once the target has taken the text from the selection its chord pastes, or was refused.
    const Round judged = round;
    after(
        kRestoreDelaySeconds,
        [this, chord, round = std::move(round)]() mutable { return settlePaste(std::move(chord), std::move(round)); },
        [this, chord, judged] { return chord.window != 0 && (readBy(chord, judged) || refusedBy(chord, judged)); });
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

TextDelivery::Claim TextDelivery::claimIn(const platform::Clipboard* selection, const Chord& chord,
                                          const Round& round) const
{
    return selection == &services_.clipboard ? round.claim : chord.primaryClaim;
}

bool TextDelivery::holdsOurs(const std::vector<platform::Clipboard*>& selections, const Chord& chord,
                             const Round& round) const
{
    return std::ranges::all_of(selections, [&](const platform::Clipboard* selection) {
        const Claim ours = claimIn(selection, chord, round);
        return ours != 0 && selection->claim() == ours;
    });
}

bool TextDelivery::readBy(const Chord& chord, const Round& round) const
{
    platform::Clipboard* primary = chord.paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    return services_.clipboard.readBy(round.claim, chord.window, chord.process, chord.readsBefore, chord.server) ||
        (primary && primary->readBy(chord.primaryClaim, chord.window, chord.process, chord.readsBefore, chord.server));
}

bool TextDelivery::refusedBy(const Chord& chord, const Round& round) const
{
    platform::Clipboard* primary = chord.paste.viaPrimary() ? services_.clipboard.primarySelection() : nullptr;
    const bool refused = services_.clipboard.refusedTo(round.claim, chord.window) ||
        (primary && primary->refusedTo(chord.primaryClaim, chord.window));
    return chord.window != 0 && refused && !readBy(chord, round);
}

QCoro::Task<void> TextDelivery::settlePaste(Chord chord, Round round)
{
    if (refusedBy(chord, round)) {
        // Nothing arrived: the text stays in the selections, where a program that can take it pastes it from.
        deliveryLogger().notice("the target asked for the text only in a form that cannot hold all of it; "
                                "nothing was pasted and the text stays on the clipboard");
        notify(std::string(kRefusedByTarget));
        keepNothing(round.number);
        if (round.outcome)
            round.outcome(DeliveryOutcome::onClipboard);
        co_return;
    }
    const auto guard = lifetime_.guard();
    if (!chord.knowsReaders || readBy(chord, round)) {
        // Read by the window's program; or who reads is not known, and the paste is taken as done.
        if (chord.knowsReaders && chord.unchecked)
            notify(pastedUnchecked(chord.paste));
        deliveryLogger().logf(platform::LogLevel::debug, "delivery {} pasted", round.number);
        tell(DeliveryOutcome::pasted, round.outcome);
        auto restoring = restoreSelections(std::move(round));
        co_await std::move(restoring);
        co_return;
    }
    if (superseded(round.number)) {
        // Read none of it, and a newer delivery of ours has the selections now: its own paste says where its text is.
        deliveryLogger().notice("the target read none of the text, and a newer delivery took the clipboard since");
        endQuietly(round);
        co_return;
    }
    // Where another program served a selection the chord may paste (a clipboard manager that took it over), nobody
    // can tell who read it.
    const std::vector<platform::Clipboard*> pasted = pastedFrom(chord.paste);
    const bool seen = chord.judged && holdsOurs(pasted, chord, round);
    if (seen) {
        deliveryLogger().notice("the target read none of the text after the paste chord; it stays on the clipboard");
    } else {
        bool shown = false;
        for (platform::Clipboard* selection : pasted) {
            auto checking = shows(*selection, claimIn(selection, chord, round), round.delivered, round.number);
            const bool there = co_await std::move(checking);
            if (!guard)
                co_return;
            shown = shown || there;
        }
        if (superseded(round.number)) {
            // Ended by a newer delivery while it looked (a slow owner's answer): that one speaks for the selections.
            endQuietly(round);
            co_return;
        }
        if (!shown) {
            deliveryLogger().notice("another program's text took the place of ours before the target read it");
            tell(DeliveryOutcome::notDelivered, round);
            co_return;
        }
        deliveryLogger().notice("another program served the text the paste chord pastes (a clipboard manager that "
                                "took the selection over): whether it arrived cannot be known; it stays on the "
                                "clipboard");
    }
    // The keys the notice names paste either selection. The primary selection taken for the notice alone is given
    // back with a late paste.
    auto offering = offerOnPrimary(round);
    co_await std::move(offering);
    if (!guard)
        co_return;
    if (superseded(round.number)) {
        endQuietly(round);
        co_return;
    }
    std::string told = withHow(kPastedUnchecked, chord.otherwise);
    notify(told);
    if (!seen) {
        keepNothing(round.number);
        if (round.outcome)
            round.outcome(DeliveryOutcome::onClipboard);
        co_return;
    }
    const Round waiting = round;
    once(
        kLateReadSeconds, [this, chord, waiting] { return readBy(chord, waiting) || superseded(waiting.number); },
        [this, chord, told = std::move(told), round = std::move(round)](bool) mutable {
            return settleLateRead(std::move(chord), std::move(told), std::move(round));
        });
}

QCoro::Task<void> TextDelivery::settleLateRead(Chord chord, std::string told, Round round)
{
    if (!readBy(chord, round)) {
        if (!superseded(round.number)) {
            // The notice said where the text is: it stays there.
            keepNothing(round.number);
            if (round.outcome)
                round.outcome(DeliveryOutcome::onClipboard);
            co_return;
        }
        // A newer delivery of ours has the selections now and says itself where its text is. The notice goes, and so
        // does the primary selection taken for it alone, where it still holds this one's claim (what a newer paste
        // took over is that one's to give back).
        withdraw(told);
        if (round.outcome)
            round.outcome(DeliveryOutcome::onClipboard);
        auto restoring = restoreSelections(std::move(round));
        co_await std::move(restoring);
        co_return;
    }
    deliveryLogger().notice("the target read the text after the pause that follows the paste chord: it was pasted");
    withdraw(told);
    if (chord.unchecked)
        notify(pastedUnchecked(chord.paste));
    deliveryLogger().logf(platform::LogLevel::debug, "delivery {} pasted late", round.number);
    tell(DeliveryOutcome::pasted, round.outcome);
    auto restoring = restoreSelections(std::move(round));
    co_await std::move(restoring);
}

QCoro::Task<void> TextDelivery::offerOnPrimary(const Round& round)
{
    platform::Clipboard* primary = services_.clipboard.primarySelection();
    if (!primary)
        co_return;
    const std::uint64_t number = round.number;
    if (primary->holds(*round.delivered)) {
        keep(primarySelection, number, std::nullopt, false);
        co_return;
    }
    const auto guard = lifetime_.guard();
    auto reading = readSteady(*primary);
    std::optional<std::string> before = co_await std::move(reading);
    if (!guard || superseded(number))
        co_return;
    before = heldBefore(primarySelection, std::move(before));
    primary->setSharedText(round.delivered);
    keep(primarySelection, number, std::move(before), true);
}

QCoro::Task<void> TextDelivery::restoreSelections(Round round)
{
    const auto guard = lifetime_.guard();
    for (const Selection selection : {primarySelection, clipboardSelection}) {
        platform::Clipboard* held = selectionOf(selection);
        Kept& kept = kept_[selection];
        if (!held || kept.by != round.number)
            continue;
        Kept given = std::move(kept);
        kept = {};
        if (!given.text)
            continue;
        auto giving = giveBack(*held, std::move(*given.text), given.over, round.delivered, round.number);
        co_await std::move(giving);
        if (!guard)
            co_return;
    }
}

QCoro::Task<void> TextDelivery::giveBack(platform::Clipboard& selection, std::string restore, Claim over,
                                         platform::SharedText delivered, std::uint64_t round)
{
    const auto guard = lifetime_.guard();
    auto checking = shows(selection, over, std::move(delivered), round);
    const bool shown = co_await std::move(checking);
    if (!guard || !shown)
        co_return; // gone, or someone copied something else meanwhile
    // A text replaces ours without a clear between, which a clipboard manager would fill.
    if (restore.empty())
        selection.clear();
    else
        selection.setText(std::move(restore));
}

QCoro::Task<bool> TextDelivery::keysLetGo()
{
    const auto guard = lifetime_.guard();
    const auto start = clock_.now();
    while (services_.keys.modifiersHeld()) {
        const double left = kHeldKeysSeconds - platform::secondsBetween(start, clock_.now());
        if (left <= 0)
            co_return false;
        try {
            co_await clock_.sleep(std::min(left, kHeldKeysLookSeconds), stop_.get_token());
        } catch (const platform::CancellationError&) {
            co_return false;
        }
        if (!guard)
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<std::string>> TextDelivery::readSteady(platform::Clipboard& selection) const
{
    const auto guard = lifetime_.guard();
    std::optional<std::string> text;
    for (int read = 0; read < kSteadyReads; ++read) {
        const Claim asked = selection.claim();
        auto reading = selection.textAside();
        text = co_await std::move(reading);
        if (!guard || selection.claim() == asked)
            break;
    }
    co_return text;
}

QCoro::Task<bool> TextDelivery::shows(platform::Clipboard& selection, Claim ours, platform::SharedText delivered,
                                      std::uint64_t round) const
{
    const Claim held = selection.claim();
    if (held != 0 && held == ours)
        co_return true;
    // Another claim of ours, or a newer delivery since: not this one's text, whatever it reads.
    if (held != 0 || superseded(round))
        co_return false;
    const auto guard = lifetime_.guard();
    auto reading = selection.textAside();
    const bool same = co_await std::move(reading) == *delivered;
    co_return guard&& same && !superseded(round);
}

void TextDelivery::tell(DeliveryOutcome outcome, const Outcome& told, const platform::WindowPaste& paste) const
{
    if (outcome != DeliveryOutcome::pasted)
        notify(outcome == DeliveryOutcome::onClipboard ? pasteItYourself(paste) : std::string(kNotDelivered));
    if (told)
        told(outcome);
}

void TextDelivery::endQuietly(const Round& round)
{
    keepNothing(round.number);
    if (round.outcome)
        round.outcome(DeliveryOutcome::onClipboard);
}

void TextDelivery::tell(DeliveryOutcome outcome, const Round& round, const platform::WindowPaste& paste)
{
    if (outcome != DeliveryOutcome::pasted)
        keepNothing(round.number);
    tell(outcome, round.outcome, paste);
}

void TextDelivery::notify(const std::string& notice) const
{
    deliveryLogger().logf(platform::LogLevel::debug, "notice said: {}", notice);
    if (services_.showNotice)
        services_.showNotice(notice);
}

void TextDelivery::withdraw(const std::string& notice) const
{
    deliveryLogger().logf(platform::LogLevel::debug, "notice withdrawn: {}", notice);
    if (services_.withdrawNotice)
        services_.withdrawNotice(notice);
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
