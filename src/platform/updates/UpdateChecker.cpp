/*
 * Runs update checks: a check downloads the feed and its signature file on a worker, verifies the
 * Ed25519 signature over the feed's raw bytes before parsing it, and compares the feed's version
 * with the running one. State holds everything the worker touches, behind a shared_ptr, so a check
 * still running can outlive the checker. runCheck, on the main thread, sets canCheck off for the
 * run, records the finish time in the defaults and reports through the driver. schedule loops,
 * sleeping on the injected clock until the next check is due. The lifetime guard and the stop
 * sources end both when the checker is destroyed.
 */
#include "platform/updates/UpdateChecker.h"

#include "platform/async/Worker.h"
#include "platform/crypto/Ed25519.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpSession.h"
#include "platform/log/Logger.h"
#include "platform/updates/UpdateFeed.h"

#include <QByteArray>

namespace parlane::platform {

namespace {

const Logger& checkerLogger()
{
    static const Logger log("updates");
    return log;
}

// A check's result: an offer when the feed is newer, a failure text when anything threw, and
// neither when up to date.
struct Outcome {
    std::optional<UpdateOffer> offer;
    std::optional<std::string> failure;
};

// The body, refused as soon as it grows past `cap`.
std::string fetchCapped(HttpSession& session, const std::string& url, std::size_t cap, std::stop_token stop)
{
    std::string body;
    HttpTransferHandlers handlers;
    // The cap is tested before appending, so the body never holds more than cap bytes: with cap
    // 1024 and 1000 bytes held, a 30-byte piece throws.
    handlers.onData = [&](std::span<const char> piece) {
        if (body.size() + piece.size() > cap)
            throw UpdateError("The update information is larger than allowed.");
        body.append(piece.data(), piece.size());
    };
    HttpRequest request(url);
    request.timeout = std::chrono::seconds(30);
    HttpResponse response;
    try {
        response = session.send(request, handlers, stop);
    } catch (const HttpError& error) {
        throw UpdateError(std::string("The update information could not be downloaded: ") + error.what());
    }
    // Any status but 200 fails, other 2xx included, and the gathered body is dropped.
    if (response.status != 200)
        throw UpdateError("The update server answered with status " + std::to_string(response.status) + ".");
    return body;
}

} // namespace

struct UpdateChecker::State {
    UpdateSettings settings;
    std::string currentVersion;
    HttpSession session;
    std::stop_source stop;

    // Runs on a worker thread. Every exception from fetching, decoding, verifying or parsing
    // becomes the failure text, so nothing is thrown back across the worker.
    Outcome check()
    {
        try {
            const std::string feed = fetchCapped(session, settings.feed, UpdateFeed::maxBytes, stop.get_token());
            std::string signatureText;
            try {
                // A missing or oversized signature file is reported as unsigned, followed by the
                // download reason.
                signatureText = fetchCapped(session, settings.signature, maxSignatureBytes, stop.get_token());
            } catch (const UpdateError& error) {
                throw UpdateError(std::string("The update information is not signed, so it was refused. ") +
                                  error.what());
            }
            // trimmed drops the file's trailing newline, and AbortOnBase64DecodingErrors makes any
            // stray character fail the decode instead of being skipped.
            const auto signature = QByteArray::fromBase64Encoding(QByteArray::fromStdString(signatureText).trimmed(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
            const auto* bytes =
                signature ? reinterpret_cast<const std::uint8_t*>(signature.decoded.constData()) : nullptr;
            // Nothing of the feed is read before its signature holds.
            if (!signature ||
                !verifyEd25519(settings.publicKey, feed, std::span(bytes, std::size_t(signature.decoded.size()))))
                throw UpdateError("The update information is not signed correctly, so it was refused.");
            const UpdateFeed parsed = UpdateFeed::parse(feed);
            // parse has already rejected a feed version that is not dotted numbers, so an empty
            // result here means the running version is not dotted numbers.
            const auto order = compareVersions(parsed.version, currentVersion);
            if (!order)
                throw UpdateError("The update information could not be read.");
            // An equal or older feed version gives the empty outcome, reported as up to date.
            if (*order != std::strong_ordering::greater)
                return {};
            return {UpdateOffer{currentVersion, parsed.version, parsed.releasePage, parsed.notes}, std::nullopt};
        } catch (const std::exception& error) {
            return {std::nullopt, std::string(error.what())};
        }
    }
};

// With no wallClock given, system_clock is used. The schedule starts at once when the defaults'
// key is on.
UpdateChecker::UpdateChecker(UpdateSettings settings, std::string currentVersion, UserDefaults& defaults,
                             UpdateUserDriver& driver, Clock& clock, WallClock wallClock)
    : state_(std::make_shared<State>()), defaults_(defaults), driver_(driver), clock_(clock),
      wallClock_(wallClock ? std::move(wallClock) : WallClock([] { return std::chrono::system_clock::now(); }))
{
    state_->settings = std::move(settings);
    state_->currentVersion = std::move(currentVersion);
    if (automaticallyChecksForUpdates())
        startSchedule();
}

UpdateChecker::~UpdateChecker()
{
    // The lifetime is ended first, so a check or schedule that resumes later sees a dead guard.
    // The stop requests then cancel the worker's HTTP transfer and the schedule's sleep.
    lifetime_.end();
    state_->stop.request_stop();
    stopSchedule();
}

// Emits only on a real change.
void UpdateChecker::setCanCheck(bool value)
{
    if (canCheck_ == value)
        return;
    canCheck_ = value;
    emit canCheckForUpdatesChanged(value);
}

void UpdateChecker::checkForUpdates()
{
    runCheck(true);
}

bool UpdateChecker::automaticallyChecksForUpdates() const
{
    return defaults_.boolForKey(automaticKey);
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool enabled)
{
    defaults_.set(automaticKey, enabled);
    if (enabled)
        startSchedule();
    else
        stopSchedule();
}

QCoro::Task<void> UpdateChecker::runCheck(bool userInitiated)
{
    // canCheck_ being false marks a run in progress, so a second call returns at once.
    if (!canCheck_)
        co_return;
    setCanCheck(false);
    const auto guard = lifetime_.guard();
    // The worker captures its own copy of the shared_ptr, which keeps State alive if the checker
    // is destroyed during the check.
    auto state = state_;
    auto work = [state] { return state->check(); };
    const Outcome outcome = co_await onWorker(work);
    // If the checker was destroyed meanwhile, nothing of it is touched, and canCheck_ stays false.
    if (!guard)
        co_return;
    // The time is written for failures too, so a failing automatic check also waits a whole
    // interval.
    const double now = std::chrono::duration<double>(wallClock_().time_since_epoch()).count();
    defaults_.set(lastCheckKey, now);
    setCanCheck(true);
    if (outcome.failure) {
        checkerLogger().logf(LogLevel::error, "update check failed: {}", *outcome.failure);
        if (userInitiated)
            driver_.showFailure(*outcome.failure);
    } else if (outcome.offer) {
        checkerLogger().logf(LogLevel::notice, "version {} is available (running {})", outcome.offer->newVersion,
                             outcome.offer->currentVersion);
        driver_.showUpdateFound(*outcome.offer);
    } else if (userInitiated) {
        driver_.showUpToDate(state_->currentVersion);
    }
}

// Example: with an interval of 86400 s and a last check 80000 s ago, this returns 6400 s. With no
// key recorded, last is 0, so elapsed exceeds the interval and the check is due now.
Clock::Duration UpdateChecker::untilNextCheck() const
{
    const auto last = defaults_.object(lastCheckKey) ? defaults_.doubleForKey(lastCheckKey) : 0.0;
    const double now = std::chrono::duration<double>(wallClock_().time_since_epoch()).count();
    const double interval = std::chrono::duration<double>(UpdateChecker::interval).count();
    const double elapsed = now - last;
    // A last check in the future (the clock was set back) counts as long ago.
    if (elapsed < 0 || elapsed >= interval)
        return Clock::Duration::zero();
    return seconds(interval - elapsed);
}

void UpdateChecker::startSchedule()
{
    // A start while a schedule runs does nothing.
    if (scheduleStop_)
        return;
    scheduleStop_ = std::make_unique<std::stop_source>();
    schedule(scheduleStop_->get_token());
}

void UpdateChecker::stopSchedule()
{
    if (!scheduleStop_)
        return;
    // Moving the source out leaves scheduleStop_ empty, so a later start makes a fresh source
    // while the old loop sees its own token stopped.
    auto stop = std::move(scheduleStop_);
    stop->request_stop();
}

QCoro::Task<void> UpdateChecker::schedule(std::stop_token token)
{
    const auto guard = lifetime_.guard();
    Clock& clock = clock_;
    bool waitWholeInterval = false;
    while (true) {
        const auto delay = waitWholeInterval ? Clock::Duration(interval) : untilNextCheck();
        if (delay > Clock::Duration::zero()) {
            try {
                // A cancelled sleep ends the schedule.
                co_await clock.sleep(delay, token);
            } catch (const CancellationError&) {
                co_return;
            }
        }
        if (!guard || token.stop_requested())
            co_return;
        // A check the user started stands for this one; the next comes a whole interval later.
        waitWholeInterval = !canCheck_;
        auto check = runCheck(false);
        // Awaiting the check makes the loop compute its next delay only after the finish time has
        // been written.
        co_await std::move(check);
        // The checker may have gone, or the schedule may have been stopped, during the check.
        if (!guard || token.stop_requested())
            co_return;
    }
}

} // namespace parlane::platform
