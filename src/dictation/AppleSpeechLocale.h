#pragma once
// Which language the operating system's speech transcriber should use for a take: the user's preferred
// languages against what the transcriber supports and has installed.

#include "platform/speech/Locale.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class SpeechTranscriber;
} // namespace platform

namespace AppleSpeechLocale {

struct Plan {
    enum class Kind { ready, needsInstall };
    Kind kind = Kind::needsInstall;
    platform::Locale locale;

    static Plan ready(platform::Locale locale) { return {Kind::ready, std::move(locale)}; }
    static Plan needsInstall(platform::Locale locale) { return {Kind::needsInstall, std::move(locale)}; }
    bool operator==(const Plan&) const = default;
    // "ready(en_US)" or "needsInstall(de_DE)": the case and the locale's identifier.
    std::string description() const;
};

// The plan for the user's current preferences on `backend`, its case decided by whether the transcriber of its
// locale has audio formats (its assets are installed). Runs the backend's calls on a worker.
QCoro::Task<Plan> currentPlan(std::shared_ptr<platform::SpeechTranscriber> backend);

} // namespace AppleSpeechLocale

// Same language code and same region (absent only equals absent).
bool sameLocale(const platform::Locale& a, const platform::Locale& b);
// The preferred languages as locales, a language without a region given the current region.
std::vector<platform::Locale> preferredSpeechLocales();
// The pure choice: a preferred language with any supported variant beats English; a language is never chosen by
// region alone; the last fallback is en_US.
AppleSpeechLocale::Plan planSpeechLocale(const std::vector<platform::Locale>& preferred,
                                         const std::vector<platform::Locale>& supported,
                                         const std::vector<platform::Locale>& installed);

} // namespace parlane
