#include "polish/PolishStreamReading.h"

namespace parlane {

QCoro::Task<std::optional<PolishStreamResult>> readPolishEvents(platform::AsyncStream<PolishStreamEvent> stream,
                                                                std::stop_token stop,
                                                                std::function<void(const std::string& text)> onText)
{
    PolishStreamResult result;
    for (;;) {
        // The stop request wakes a waiting read by ending the stream on the reader's side.
        std::optional<PolishStreamEvent> event = co_await stream.next(stop);
        if (stop.stop_requested())
            co_return std::nullopt;
        if (!event)
            co_return result;
        result.add(*event);
        if (event->asToken() && onText)
            onText(result.text);
    }
}

} // namespace parlane
