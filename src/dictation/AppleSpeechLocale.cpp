/*
 * Chooses the locale for the system speech transcriber and whether its assets are ready.
 * preferredSpeechLocales turns the user's preferred languages into locales. planSpeechLocale
 * matches those against the supported and installed lists, first by language and region, then by
 * language alone, and finally through an en_US fallback. currentPlan runs that choice on a worker
 * and settles readiness by asking the backend for a transcriber and its audio formats.
 */
#include "dictation/AppleSpeechLocale.h"

#include "platform/async/Worker.h"
#include "platform/speech/SpeechTranscriber.h"

#include <algorithm>
#include <optional>

namespace parlane {

using platform::Locale;
using Plan = AppleSpeechLocale::Plan;

namespace {

bool anyMatches(const std::vector<Locale>& list, const Locale& locale)
{
    return std::any_of(list.begin(), list.end(), [&](const Locale& other) { return sameLocale(other, locale); });
}

// The supported variants of the locale's language: the first installed one is ready, else the first needs
// installing; none when the language has no supported variant.
std::optional<Plan> languageMatch(const Locale& locale, const std::vector<Locale>& supported,
                                  const std::vector<Locale>& installed)
{
    std::vector<Locale> variants;
    for (const auto& candidate : supported)
        if (candidate.languageCode() == locale.languageCode())
            variants.push_back(candidate);
    if (variants.empty())
        return std::nullopt;
    // Supported order is kept, so among several installed variants the one listed first in
    // supported wins.
    for (const auto& variant : variants)
        if (anyMatches(installed, variant))
            return Plan::ready(variant);
    return Plan::needsInstall(variants.front());
}

} // namespace

std::string Plan::description() const
{
    return (kind == Kind::ready ? "ready(" : "needsInstall(") + locale.identifier() + ")";
}

bool sameLocale(const Locale& a, const Locale& b)
{
    // Script and variant are ignored, so locales that differ only in script compare equal.
    return a.languageCode() == b.languageCode() && a.region() == b.region();
}

std::vector<Locale> preferredSpeechLocales()
{
    const auto region = platform::currentRegion();
    std::vector<Locale> out;
    for (const auto& identifier : platform::preferredLanguages()) {
        const Locale parsed = Locale::fromIdentifier(identifier);
        // A language without a region, say de with current region CH, becomes de_CH. One that has
        // a region, or any language when no current region is known, stays as parsed.
        out.push_back(parsed.region() || !region ? parsed : Locale::fromComponents(parsed.languageCode(), region, parsed.script(),
                                                                                 parsed.variant()));
    }
    return out;
}

Plan planSpeechLocale(const std::vector<Locale>& preferred, const std::vector<Locale>& supported,
                      const std::vector<Locale>& installed)
{
    for (const auto& locale : preferred) {
        // An exact match in supported wins for this preferred locale before any other variant of
        // its language is considered.
        for (const auto& candidate : supported)
            if (sameLocale(candidate, locale))
                return anyMatches(installed, candidate) ? Plan::ready(candidate) : Plan::needsInstall(candidate);
        // The language-only match is tried before moving on, so a later preferred language never
        // beats any variant of an earlier one.
        if (auto plan = languageMatch(locale, supported, installed))
            return *plan;
    }
    const Locale fallback = Locale::fromIdentifier("en_US");
    std::optional<Locale> supportedFallback;
    for (const auto& candidate : supported)
        if (sameLocale(candidate, fallback)) {
            supportedFallback = candidate;
            break;
        }
    // An installed en_US is ready at once. Failing that, an installed English variant is preferred
    // over en_US needing an install.
    if (supportedFallback && anyMatches(installed, *supportedFallback))
        return Plan::ready(*supportedFallback);
    if (auto plan = languageMatch(fallback, supported, installed); plan && plan->kind == Plan::Kind::ready)
        return *plan;
    if (supportedFallback)
        return Plan::needsInstall(*supportedFallback);
    // With no English at all, the first supported locale needs installing; with nothing supported,
    // en_US itself does.
    return Plan::needsInstall(supported.empty() ? fallback : supported.front());
}

QCoro::Task<Plan> AppleSpeechLocale::currentPlan(std::shared_ptr<platform::SpeechTranscriber> backend)
{
    auto decide = [backend = std::move(backend)] {
        const auto preferred = preferredSpeechLocales();
        const auto supported = backend->supportedLocales();
        const auto installed = backend->installedLocales();
        const Locale locale = planSpeechLocale(preferred, supported, installed).locale;
        const auto transcriber = backend->makeTranscriber(locale);
        // The installed list only picks the locale. The result's case rests on the transcriber: if
        // none is made, or it has no audio formats, the plan is needsInstall.
        if (!transcriber || transcriber->availableCompatibleAudioFormats().empty())
            return Plan::needsInstall(locale);
        return Plan::ready(locale);
    };
    co_return co_await platform::onWorker(decide);
}

} // namespace parlane
