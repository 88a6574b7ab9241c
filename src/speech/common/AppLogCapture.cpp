/*
 * Each capture adds itself to the logger's shared capture list when constructed and removes itself
 * when destroyed. While registered, the logger hands it every written record through add(). All
 * readers take the same mutex as add() and return copies, so a test can read the records while
 * other threads keep logging.
 */
#include "speech/common/AppLogCapture.h"

namespace murmurik {

void registerCapture(AppLogCapture* capture);
void unregisterCapture(AppLogCapture* capture);

AppLogCapture::AppLogCapture()
{
    registerCapture(this);
}

AppLogCapture::~AppLogCapture()
{
    unregisterCapture(this);
}

std::vector<AppLogRecord> AppLogCapture::records() const
{
    std::lock_guard lock(mutex_);
    // A copy is returned so the caller can walk it after the lock is released.
    return records_;
}

std::vector<std::string> AppLogCapture::messages() const
{
    std::vector<std::string> texts;
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
        texts.push_back(record.message);
    return texts;
}

std::vector<AppLogRecord> AppLogCapture::withPrefix(std::string_view prefix) const
{
    std::vector<AppLogRecord> found;
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
        if (record.message.starts_with(prefix))
            found.push_back(record);
    return found;
}

void AppLogCapture::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

void AppLogCapture::add(const AppLogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

} // namespace murmurik
