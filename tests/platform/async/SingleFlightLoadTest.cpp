#include "platform/async/Continuation.h"
#include "platform/async/SingleFlightLoad.h"
#include "support/Started.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace parlane::platform;
using parlane::testing::Started;
using parlane::testing::waitUntil;

namespace {

// A service holding one model: each load waits for the test to let it end, then installs its model or fails.
struct Service {
    SingleFlightLoad modelLoad;
    std::optional<std::string> currentModelID;
    std::optional<std::string> installed;
    std::vector<std::string> loadsBegun;
    std::map<std::string, Continuation<void>> pending;

    QCoro::Task<SingleFlightLoad::Outcome> ensure(std::string id)
    {
        auto isLoaded = [this] { return installed == currentModelID; };
        auto load = [this, id](std::stop_token) -> QCoro::Task<void> {
            loadsBegun.push_back(id);
            auto gate = withContinuation<void>([this, id](Continuation<void> c) { pending.emplace(id, c); });
            co_await gate;
            installed = id;
            currentModelID = id;
        };
        co_return co_await modelLoad.ensure(currentModelID, id, isLoaded, load);
    }

    void finish(const std::string& id) { pending.extract(id).mapped().resume(); }
    void fail(const std::string& id)
    {
        pending.extract(id).mapped().resumeThrowing(std::make_exception_ptr(std::runtime_error("no " + id)));
    }
};

using Request = Started<SingleFlightLoad::Outcome>;

SingleFlightLoad::Outcome outcomeOf(Request& request)
{
    EXPECT_TRUE(waitUntil([&] { return request.ended(); }, "the request to end"));
    return request.get();
}

} // namespace

// Requests for the model being loaded share its load; a request for another waits for that load to end and then
// loads its own; a failed load clears the mark, so the next request loads again, and a loaded model is kept.
TEST(SingleFlightLoad, RequestsForTheLoadingModelJoinItAndAnotherModelWaitsItsTurn)
{
    Service service;
    Request first(service.ensure("a"));
    Request joining(service.ensure("a"));
    Request other(service.ensure("b"));
    ASSERT_TRUE(waitUntil([&] { return service.pending.contains("a"); }, "the load of a"));
    EXPECT_TRUE(service.modelLoad.isLoading());
    EXPECT_EQ(service.currentModelID, "a");

    service.finish("a");
    EXPECT_EQ(outcomeOf(first), SingleFlightLoad::Outcome::loaded);
    EXPECT_EQ(outcomeOf(joining), SingleFlightLoad::Outcome::joined);
    ASSERT_TRUE(waitUntil([&] { return service.pending.contains("b"); }, "the load of b"));
    EXPECT_EQ(service.currentModelID, "b");

    service.fail("b");
    EXPECT_THROW(outcomeOf(other), std::runtime_error);
    EXPECT_EQ(service.currentModelID, std::nullopt);
    EXPECT_FALSE(service.modelLoad.isLoading());

    Request again(service.ensure("a"));
    ASSERT_TRUE(waitUntil([&] { return service.pending.contains("a"); }, "a to load again"));
    service.finish("a");
    EXPECT_EQ(outcomeOf(again), SingleFlightLoad::Outcome::loaded);
    Request held(service.ensure("a"));
    EXPECT_EQ(outcomeOf(held), SingleFlightLoad::Outcome::alreadyLoaded);
    EXPECT_EQ(service.loadsBegun, (std::vector<std::string>{"a", "b", "a"}));
}

// An unload forgets the load in flight: the next request starts its own, and the forgotten load's failure leaves the
// newer load's marks alone.
TEST(SingleFlightLoad, AForgottenLoadNeitherHoldsUpNorUndoesTheNextOne)
{
    Service service;
    Request forgotten(service.ensure("a"));
    ASSERT_TRUE(waitUntil([&] { return service.pending.contains("a"); }, "the load of a"));
    service.modelLoad.forget();
    service.currentModelID.reset();

    Request next(service.ensure("b"));
    ASSERT_TRUE(waitUntil([&] { return service.pending.contains("b"); }, "the load of b"));
    service.fail("a");
    EXPECT_THROW(outcomeOf(forgotten), std::runtime_error);
    EXPECT_EQ(service.currentModelID, "b");
    EXPECT_TRUE(service.modelLoad.isLoading());

    service.finish("b");
    EXPECT_EQ(outcomeOf(next), SingleFlightLoad::Outcome::loaded);
    EXPECT_FALSE(service.modelLoad.isLoading());
}
