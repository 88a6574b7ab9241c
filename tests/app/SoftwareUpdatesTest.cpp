/*
 * Tests the update front end against a local HTTP server that serves a JSON feed at one path and
 * its base64 Ed25519 signature at another. Each test builds a SoftwareUpdates with a recording
 * driver, a manual clock and a wall clock derived from it, then checks what was requested, shown,
 * logged and stored. serve() swaps the served feed and signature under the same mutex the server's
 * handlers take. Setting holdFeed keeps the feed request open on the gate, so a check can be
 * watched while it runs. finished() waits until a new check may start.
 */
#include "app/SoftwareUpdates.h"
#include "app/views/UpdateAlerts.h"

#include "support/platform/async/ManualClock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogCapture.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "support/BodyGate.h"
#include "support/Ed25519Signer.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace parlane;
using namespace parlane::testing;
using parlane::platform::UpdateChecker;
using parlane::platform::UpdateOffer;
using parlane::platform::UpdateSettings;
using parlane::platform::UserDefaults;

namespace {

// Keeps every outcome shown, one list per kind; total() sums them so a test can assert that
// nothing at all was shown.
struct RecordingDriver final : platform::UpdateUserDriver {
    std::vector<std::string> upToDate;
    std::vector<UpdateOffer> offers;
    std::vector<std::string> failures;
    void showUpToDate(const std::string& version) override { upToDate.push_back(version); }
    void showUpdateFound(const UpdateOffer& offer) override { offers.push_back(offer); }
    void showFailure(const std::string& reason) override { failures.push_back(reason); }
    std::size_t total() const { return upToDate.size() + offers.size() + failures.size(); }
};

std::string feedJson(const std::string& version, const std::string& page = "https://example.org/parlane/release")
{
    return R"({"version":")" + version + R"(","releasePage":")" + page + R"(","notes":"Quicker polishing."})";
}

class SoftwareUpdatesTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>("updates", dir / "updates.plist");
    platform::ManualClock clock;
    // Taken at construction; make() adds the manual clock's elapsed time to wallStart, so
    // advancing the manual clock also moves the wall time the checker sees.
    const platform::Clock::Instant start = clock.now();
    const std::chrono::system_clock::time_point wallStart{std::chrono::seconds(1'800'000'000)};
    RecordingDriver driver;
    Ed25519Signer signer;
    LoopbackServer server;
    BodyGate gate;
    std::mutex mutex;
    // By default the server offers a feed signed with the right key for 0.2.0, newer than the
    // 0.1.0 that make() passes, so a plain check finds an update.
    std::string feed = feedJson("0.2.0");
    std::optional<std::string> signature = signer.signBase64(feed);
    // Read by the feed handler under the mutex; while true, each feed request waits on the gate.
    bool holdFeed = false;

    SoftwareUpdatesTest()
    {
        // Copies the body and the hold flag under the lock and waits on the gate only after
        // releasing it, so serve() and the signature handler are not blocked by a held request.
        server.server().Get("/feed.json", [this](const httplib::Request&, httplib::Response& response) {
            std::string body;
            bool hold = false;
            {
                std::lock_guard lock(mutex);
                body = feed;
                hold = holdFeed;
            }
            if (hold)
                gate.waitForRelease();
            response.set_content(body, "application/json");
        });
        // Answers 404 when no signature is set, which is how a test serves an unsigned feed.
        server.server().Get("/feed.json.sig", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            if (signature)
                response.set_content(*signature, "text/plain");
            else
                response.status = 404;
        });
        // Started only after both routes are registered, so no request can reach an unrouted path.
        server.start();
    }

    void serve(std::string newFeed, std::optional<std::string> newSignature)
    {
        std::lock_guard lock(mutex);
        feed = std::move(newFeed);
        signature = std::move(newSignature);
    }

    UpdateSettings settings() const
    {
        return {server.url("/feed.json"), server.url("/feed.json.sig"), signer.publicKey()};
    }

    // Passes *defaults by reference, so the returned object must be destroyed before defaults is
    // replaced.
    std::unique_ptr<SoftwareUpdates> make(platform::UpdateUserDriver& shownBy)
    {
        return std::make_unique<SoftwareUpdates>(platform::Environment{}, settings(), "0.1.0", *defaults, shownBy,
                                                 clock, [this] { return wallStart + (clock.now() - start); });
    }
    std::unique_ptr<SoftwareUpdates> make() { return make(driver); }

    static bool finished(SoftwareUpdates& updates)
    {
        return waitUntil([&] { return updates.canCheckForUpdates(); }, "the update check to end", DeferredDeletes::run);
    }
};

} // namespace

TEST_F(SoftwareUpdatesTest, WithoutAFeedOrOnATestHostThereIsNoController)
{
    // The settings shipped in the source tree's resources yield no value.
    EXPECT_FALSE(UpdateSettings::application({std::filesystem::path(PARLANE_SOURCE_DIR) / "resources"}))
        << "the shipped settings name no feed";

    // One instance has no feed settings, the other runs with PARLANE_UI_TEST set; the loop below
    // expects both to have no controller and to ignore every call.
    SoftwareUpdates noFeed(platform::Environment{}, std::nullopt, "0.1.0", *defaults, driver, clock);
    SoftwareUpdates testHost(platform::Environment{{"PARLANE_UI_TEST", "1"}}, settings(), "0.1.0", *defaults, driver,
                             clock);
    for (SoftwareUpdates* updates : {&noFeed, &testHost}) {
        EXPECT_EQ(updates->controller(), nullptr);
        EXPECT_FALSE(updates->canCheckForUpdates());
        updates->checkForUpdates();
        updates->setAutomaticallyChecksForUpdates(true);
        EXPECT_FALSE(updates->automaticallyChecksForUpdates());
    }
    // After queued work has had its chance to run, nothing was stored, requested or shown.
    settle();
    EXPECT_FALSE(defaults->object(UpdateChecker::automaticKey));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(driver.total(), 0u);
}

TEST_F(SoftwareUpdatesTest, ANewerSignedVersionIsOfferedAndTheCheckBlocksAnother)
{
    auto updates = make();
    ASSERT_NE(updates->controller(), nullptr);
    EXPECT_TRUE(updates->canCheckForUpdates());
    QSignalSpy changes(updates.get(), &SoftwareUpdates::canCheckForUpdatesChanged);

    {
        // Keeps the feed request open so the check stays in progress.
        std::lock_guard lock(mutex);
        holdFeed = true;
    }
    updates->checkForUpdates();
    EXPECT_FALSE(updates->canCheckForUpdates());
    updates->checkForUpdates(); // refused while the first runs
    // Exactly one request arrives, showing that the second call started no fetch of its own.
    ASSERT_TRUE(
        waitUntil([&] { return server.requests().size() == 1; }, "the first feed request", DeferredDeletes::run));
    EXPECT_FALSE(updates->canCheckForUpdates());
    gate.set(true, false);
    ASSERT_TRUE(finished(*updates));
    // Two changes: to false when the check began and back to true when it ended.
    EXPECT_EQ(changes.count(), 2);

    ASSERT_EQ(driver.offers.size(), 1u);
    EXPECT_EQ(driver.offers[0].currentVersion, "0.1.0");
    EXPECT_EQ(driver.offers[0].newVersion, "0.2.0");
    EXPECT_EQ(driver.offers[0].releasePage, "https://example.org/parlane/release");
    EXPECT_EQ(driver.offers[0].notes, "Quicker polishing.");
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    // The feed is fetched before its signature.
    EXPECT_EQ(targets, (std::vector<std::string>{"/feed.json", "/feed.json.sig"}));

    // The same version (or an older one) is up to date.
    for (const char* version : {"0.1.0", "0.0.9"}) {
        const std::string same = feedJson(version);
        serve(same, signer.signBase64(same));
        updates->checkForUpdates();
        ASSERT_TRUE(finished(*updates));
    }
    // Being up to date reports the running version, 0.1.0, both for an equal feed and for the
    // older 0.0.9.
    EXPECT_EQ(driver.upToDate, (std::vector<std::string>{"0.1.0", "0.1.0"}));
    EXPECT_EQ(driver.offers.size(), 1u);
    EXPECT_TRUE(driver.failures.empty());
}

TEST_F(SoftwareUpdatesTest, AFeedThatIsNotSignedOrNotSoundIsRefusedAndLogged)
{
    const Ed25519Signer stranger;
    const std::string good = feedJson("9.0.0");
    const std::string big =
        R"({"version":"9.0.0","releasePage":"https://example.org/","notes":")" + std::string(70 * 1024, 'x') + "\"}";
    const std::string insecure = feedJson("9.0.0", "http://example.org/parlane/release");
    // Each case must end in exactly one failure, no offer and one log line: no signature, the
    // wrong key, a signature of other bytes, garbage, a 70 KiB body, truncated JSON, and a release
    // page over plain http.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {good, std::nullopt},                   // unsigned
        {good, stranger.signBase64(good)},      // signed by another key
        {good, signer.signBase64(good + "\n")}, // signature of other bytes
        {good, "not a signature"},
        {big, signer.signBase64(big)}, // over 64 KiB
        {"{\"version\": \"9.0.0\",", signer.signBase64("{\"version\": \"9.0.0\",")},
        {insecure, signer.signBase64(insecure)},
    };
    auto updates = make();
    for (const auto& [body, sig] : cases) {
        serve(body, sig);
        // A capture per case, so log lines from earlier cases are not counted.
        platform::LogCapture capture;
        driver.failures.clear();
        updates->checkForUpdates();
        ASSERT_TRUE(finished(*updates));
        EXPECT_TRUE(driver.offers.empty()) << body.substr(0, 60);
        ASSERT_EQ(driver.failures.size(), 1u) << body.substr(0, 60);
        // The log line is the failure reason shown, after a fixed prefix.
        EXPECT_EQ(capture.messages("updates"), std::vector<std::string>{"update check failed: " + driver.failures[0]});
    }
}

TEST_F(SoftwareUpdatesTest, AutomaticChecksRunEveryDayAndTheSettingSurvivesARestart)
{
    // One day in seconds, 86400.
    const auto day = std::chrono::duration<double>(std::chrono::hours(24)).count();
    // The last check is stored as epoch seconds an hour before wallStart, so the next automatic
    // check is due 23 hours in.
    defaults->set(UpdateChecker::lastCheckKey,
                  std::chrono::duration<double>(wallStart.time_since_epoch()).count() - 3600.0);
    auto updates = make();
    EXPECT_FALSE(updates->automaticallyChecksForUpdates());
    updates->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updates->automaticallyChecksForUpdates());
    settle();
    // Turning checks on starts none at once, since the last one was under a day ago.
    EXPECT_TRUE(server.requests().empty());

    // 86400 - 3600 - 1 = 82799 seconds leaves the clock one second short of 24 hours after the
    // stored check.
    clock.advance(day - 3600.0 - 1.0);
    settle();
    EXPECT_TRUE(server.requests().empty()) << "not before 24 hours after the last check";
    clock.advance(1.0);
    // Two requests: the feed and its signature.
    ASSERT_TRUE(
        waitUntil([&] { return server.requests().size() == 2; }, "the second feed request", DeferredDeletes::run));
    ASSERT_TRUE(finished(*updates));
    EXPECT_EQ(driver.offers.size(), 1u) << "a newer version found in the background is offered";

    // The next check is due 24 hours after the previous one: 86399 seconds bring nothing, one more
    // brings requests 3 and 4.
    clock.advance(day - 1.0);
    settle();
    EXPECT_EQ(server.requests().size(), 2u);
    clock.advance(1.0);
    ASSERT_TRUE(
        waitUntil([&] { return server.requests().size() == 4; }, "the fourth feed request", DeferredDeletes::run));
    ASSERT_TRUE(finished(*updates));

    // Up to date in the background: nothing is shown.
    const std::string same = feedJson("0.1.0");
    serve(same, signer.signBase64(same));
    // A background check that finds no newer version shows nothing, so upToDate stays empty.
    clock.advance(day);
    ASSERT_TRUE(
        waitUntil([&] { return server.requests().size() == 6; }, "the sixth feed request", DeferredDeletes::run));
    ASSERT_TRUE(finished(*updates));
    EXPECT_TRUE(driver.upToDate.empty());

    // The old instance goes first, as it holds a reference to defaults; reloading the same plist
    // shows that the setting was stored.
    updates.reset();
    defaults = std::make_unique<UserDefaults>("updates", dir / "updates.plist");
    updates = make();
    EXPECT_TRUE(updates->automaticallyChecksForUpdates());
    updates->setAutomaticallyChecksForUpdates(false);
    // Once checks are turned off, two days pass with no new request.
    clock.advance(2 * day);
    settle();
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(SoftwareUpdatesTest, TheAlertsShowEachOutcomeAndOpenTheReleasePage)
{
    RecordingWebAddressOpener browser;
    // The alerts act as the driver, and the recording opener keeps each address they open.
    UpdateAlerts alerts(browser);
    auto updates = make(alerts);

    updates->checkForUpdates();
    ASSERT_TRUE(finished(*updates));
    settle();
    // The box's title and text, joined by a newline.
    EXPECT_EQ(messageBoxText(),
              "A new version of Parlane is available\nParlane 0.2.0 is available \u2014 you have "
              "0.1.0.\n\nQuicker polishing.");
    if (QWidget* box = QApplication::activeModalWidget())
        shot(box, "offer");
    // The offer's button opens the feed's release page.
    ASSERT_TRUE(answerMessageBox("Open Release Page"));
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://example.org/parlane/release"});

    const std::string same = feedJson("0.1.0");
    serve(same, signer.signBase64(same));
    updates->checkForUpdates();
    ASSERT_TRUE(finished(*updates));
    settle();
    EXPECT_EQ(messageBoxText(), "You're up to date\nParlane 0.1.0 is the newest version available.");
    if (QWidget* box = QApplication::activeModalWidget())
        shot(box, "up-to-date");
    ASSERT_TRUE(answerMessageBox("OK"));

    // Unsigned this time, so the alert is a failure; only its title is compared.
    serve(same, std::nullopt);
    updates->checkForUpdates();
    ASSERT_TRUE(finished(*updates));
    settle();
    EXPECT_EQ(messageBoxText().toStdString().rfind("Couldn't check for updates\n", 0), 0u);
    if (QWidget* box = QApplication::activeModalWidget())
        shot(box, "failure");
    ASSERT_TRUE(answerMessageBox("OK"));
    // Only the offer opened a page; the other alerts opened none.
    EXPECT_EQ(browser.opened.size(), 1u);
}
