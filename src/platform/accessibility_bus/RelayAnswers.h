#pragma once
// The relay's answers on the toolkit's behalf (RelayQuestions.h): each call handed to the scroller, the table reader or
// the text reader it asks, and its answer, given later from any thread, queued for the relay's thread to send the bus.

#include "platform/accessibility_bus/RelayQuestions.h"
#include "platform/accessibility_bus/RelayRules.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform::relay {

// Answers given for the bus, from any thread, until the relay's thread takes them.
class AnswerQueue {
public:
    AnswerQueue();
    ~AnswerQueue();
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    // Queues a whole message for the bus (or a call from it handed back, for the toolkit) and wakes the relay's thread;
    // `delivery` is kept until the message is written to the bus.
    void give(std::string message, bool toToolkit = false, std::shared_ptr<Delivery> delivery = {});
    struct ToBus {
        std::string message;
        std::shared_ptr<Delivery> delivery;
    };
    struct Taken {
        std::vector<ToBus> toBus;
        std::vector<std::string> toToolkit;
    };
    Taken take();

    // An eventfd, readable while answers wait.
    int ready() const { return ready_; }
    // The serial of a message of the relay's own to the bus, with the top bit set: apart from those the toolkit's
    // connection counts up from 1, and never 0 (the bus and the caller match an answer by the serial it answers alone).
    std::uint32_t ownSerial() { return serial_++ | 0x80000000u; }

private:
    int ready_;
    std::atomic<std::uint32_t> serial_{0};
    std::mutex mutex_;
    std::vector<ToBus> waiting_;
    std::vector<std::string> handedBack_;
};

// What answers the bus's calls on the toolkit's behalf: the scroller, the table reader with which of a table's
// questions it is handed, and the text reader (any may be none).
struct Answerers {
    TextScroller scroller;
    TableReader tables;
    TablesAnswered answered;
    TextReader texts;
};

// Hands the bus's call `head` (`bytes`) to the answerer that answers it, where one does, and sends the bus the answer
// once given; false where none does, and the call is the toolkit's. `table`: whether the object the call names is one
// the toolkit said is a table; `busName` names the toolkit's objects on the bus (Hello's answer).
bool answerOnBehalf(const MessageFraming::Head& head, std::string_view bytes, const Answerers& answerers, bool table,
                    const std::shared_ptr<AnswerQueue>& answers, const std::string& busName);

} // namespace parlane::platform::relay
