/*
 * Keeps one process-wide list of live SignpostCaptures and hands every interval begin and end to
 * each of them. A capture adds itself to the list when it is constructed and removes itself when
 * it is destroyed, both under the list's lock. mark holds that same lock while delivering, so no
 * capture is destroyed while a record is being added to it. Interval ids come from one atomic
 * counter starting at 1 and shared by all signposters. Each capture guards its own records with
 * its own mutex.
 */
#include "speech/common/Signposter.h"

#include "speech/common/SignpostCapture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace murmurik {
namespace {

struct Captures {
    std::mutex mutex;
    std::vector<SignpostCapture*> list;
};

Captures& captures()
{
    static Captures instance;
    return instance;
}

std::atomic<std::uint64_t> nextID{1};

} // namespace

SignpostCapture::SignpostCapture()
{
    std::lock_guard lock(captures().mutex);
    captures().list.push_back(this);
}

SignpostCapture::~SignpostCapture()
{
    std::lock_guard lock(captures().mutex);
    std::erase(captures().list, this);
}

std::vector<SignpostRecord> SignpostCapture::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

void SignpostCapture::add(const SignpostRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

Signposter::Signposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

Signposter::Interval Signposter::beginInterval(std::string_view name, std::string_view /*message*/) const
{
    // The counter only has to hand out distinct numbers, so relaxed ordering is enough.
    Interval interval(std::string(name), nextID.fetch_add(1, std::memory_order_relaxed));
    mark(interval, SignpostRecord::Kind::begin);
    return interval;
}

void Signposter::endInterval(Interval& interval) const
{
    if (interval.ended_)
        return;
    interval.ended_ = true;
    mark(interval, SignpostRecord::Kind::end);
}

void Signposter::mark(const Interval& interval, SignpostRecord::Kind kind) const
{
    // Captures unregister under the same lock, so adding here keeps them alive.
    std::lock_guard lock(captures().mutex);
    // With no capture alive, the record and its three string copies are never built.
    if (captures().list.empty())
        return;
    const SignpostRecord record{subsystem_, category_, interval.name_, interval.id_, kind};
    for (auto* capture : captures().list)
        capture->add(record);
}

} // namespace murmurik
