#include "platform/accessibility_bus/RelayAnswers.h"

#include "platform/accessibility_bus/RelayMessages.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace parlane::platform::relay {

AnswerQueue::AnswerQueue() : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

AnswerQueue::~AnswerQueue()
{
    if (ready_ >= 0)
        ::close(ready_);
}

void AnswerQueue::give(std::string message, bool toToolkit, std::shared_ptr<Delivery> delivery)
{
    if (message.empty())
        return;
    {
        const std::lock_guard lock(mutex_);
        if (toToolkit)
            handedBack_.push_back(std::move(message));
        else
            waiting_.push_back({std::move(message), std::move(delivery)});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(ready_, &one, sizeof one);
}

AnswerQueue::Taken AnswerQueue::take()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(ready_, &count, sizeof count);
    const std::lock_guard lock(mutex_);
    return {std::exchange(waiting_, {}), std::exchange(handedBack_, {})};
}

namespace {

// The answer to one call, given once: what is given first, or where nothing is (dropped unanswered), what `dropped`
// fills in.
class OnceAnswer {
public:
    // Fills a reply's arguments; an empty one answers with the error `none` says, or where the call's bytes are kept
    // (`passOn`), hands the call on to the toolkit to answer.
    using Fill = std::function<bool(DBusMessage*)>;

    OnceAnswer(std::shared_ptr<AnswerQueue> answers, const MessageFraming::Head& call, Fill dropped, Refusal none,
               std::string passOn = {})
        : answers_(std::move(answers)), caller_(call.sender), serial_(call.serial), wanted_(call.replyExpected),
          dropped_(std::move(dropped)), none_(std::move(none)), passOn_(std::move(passOn))
    {
    }
    ~OnceAnswer() { give(dropped_); }
    // Answers with the error `none` says, where the call would otherwise be handed on.
    void refuse()
    {
        passOn_.clear();
        give(nullptr);
    }
    OnceAnswer(const OnceAnswer&) = delete;
    OnceAnswer& operator=(const OnceAnswer&) = delete;

    // `rewrite` (where there is one) rewrites the reply's bytes; an empty rewrite gives it up, as a failing fill does.
    // `delivery` is kept until the reply is written to the bus.
    void give(const Fill& fill, const std::function<std::string(std::string)>& rewrite = {},
              std::shared_ptr<Delivery> delivery = {})
    {
        if (given_.exchange(true))
            return;
        if (!fill && !passOn_.empty()) {
            answers_->give(std::move(passOn_), true);
            return;
        }
        if (!wanted_)
            return;
        if (!fill) {
            if (std::string refused = refusalReply(serial_, caller_, none_, answers_->ownSerial()); !refused.empty())
                answers_->give(std::move(refused));
            return;
        }
        const OwnedMessage reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
        if (!reply || !dbus_message_set_reply_serial(reply.get(), serial_) ||
            !dbus_message_set_destination(reply.get(), caller_.c_str()) || !fill(reply.get())) {
            if (!passOn_.empty())
                answers_->give(std::move(passOn_), true);
            return;
        }
        dbus_message_set_no_reply(reply.get(), true);
        std::string bytes = bytesOf(reply.get(), answers_->ownSerial());
        if (rewrite && !bytes.empty() && (bytes = rewrite(std::move(bytes))).empty() && !passOn_.empty())
            answers_->give(std::move(passOn_), true);
        answers_->give(std::move(bytes), false, std::move(delivery));
    }

private:
    std::shared_ptr<AnswerQueue> answers_;
    std::string caller_;
    std::uint32_t serial_;
    bool wanted_;
    Fill dropped_;
    Refusal none_;
    std::string passOn_;
    std::atomic<bool> given_{false};
};

OnceAnswer::Fill boolean(bool value)
{
    return [value](DBusMessage* reply) {
        const dbus_bool_t held = value;
        return dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &held, DBUS_TYPE_INVALID) != 0;
    };
}

// The reply to `question` from `answer`, an object named on the bus by `busName`.
OnceAnswer::Fill tableFill(const TableQuestion& question, const TableReply& answer, const std::string& busName)
{
    using Asked = TableQuestion::Asked;
    switch (question.asked) {
    case Asked::childSelected:
    case Asked::cellSelected: return boolean(answer.selected);
    case Asked::rowExtent:
    case Asked::columnExtent:
        return
            [extent = question.asked == Asked::rowExtent ? answer.rowExtent : answer.columnExtent](DBusMessage* reply) {
                const dbus_int32_t value = extent;
                return dbus_message_append_args(reply, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID) != 0;
            };
    case Asked::childExtents:
        return [answer](DBusMessage* reply) {
            const dbus_bool_t found = true, selected = answer.selected;
            const dbus_int32_t row = answer.row, column = answer.column, rows = answer.rowExtent,
                               columns = answer.columnExtent;
            return dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &found, DBUS_TYPE_INT32, &row, DBUS_TYPE_INT32,
                                            &column, DBUS_TYPE_INT32, &rows, DBUS_TYPE_INT32, &columns,
                                            DBUS_TYPE_BOOLEAN, &selected, DBUS_TYPE_INVALID) != 0;
        };
    case Asked::count:
        return [count = answer.count](DBusMessage* reply) {
            DBusMessageIter arguments, variant;
            dbus_message_iter_init_append(reply, &arguments);
            const dbus_int32_t value = count;
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "i", &variant) &&
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value) &&
                dbus_message_iter_close_container(&arguments, &variant);
        };
    case Asked::table: // handed on
        return {};
    case Asked::children: // an empty list, its references written in as bytes (withReferences)
        return [](DBusMessage* reply) {
            DBusMessageIter arguments, array;
            dbus_message_iter_init_append(reply, &arguments);
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(so)", &array) &&
                dbus_message_iter_close_container(&arguments, &array);
        };
    case Asked::selectedChild:
        if (busName.empty() || !dbus_validate_path(answer.child.c_str(), nullptr))
            return {};
        return [name = busName, path = answer.child](DBusMessage* reply) {
            DBusMessageIter arguments, reference;
            dbus_message_iter_init_append(reply, &arguments);
            const char* nameText = name.c_str();
            const char* pathText = path.c_str();
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &reference) &&
                dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &nameText) &&
                dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &pathText) &&
                dbus_message_iter_close_container(&arguments, &reference);
        };
    }
    return {};
}

// A text scroll, answered by `scroller`: one never given is false.
void scrollOnBehalf(const MessageFraming::Head& head, const TextScroll& scroll, const TextScroller& scroller,
                    const std::shared_ptr<AnswerQueue>& answers)
{
    const auto answer = std::make_shared<OnceAnswer>(answers, head, boolean(false),
                                                     Refusal{DBUS_ERROR_UNKNOWN_OBJECT, "no text there"});
    scroller(scroll, [answer](std::optional<bool> done) { answer->give(done ? boolean(*done) : nullptr); });
}

// A text's item, answered by `texts`: one never given is an error.
void textOnBehalf(const MessageFraming::Head& head, const TextQuestion& question, const TextReader& texts,
                  const std::shared_ptr<AnswerQueue>& answers)
{
    const auto answer =
        std::make_shared<OnceAnswer>(answers, head, nullptr, Refusal{DBUS_ERROR_UNKNOWN_OBJECT, "no text there"});
    texts(question, [answer](std::optional<TextReply> reply) {
        if (!reply)
            return answer->give(nullptr);
        answer->give([reply = std::move(*reply)](DBusMessage* message) {
            // A string on the bus is UTF-8 (libdbus ends the program on one that is not); up to a NUL, as sent.
            const char* text = dbus_validate_utf8(reply.text.c_str(), nullptr) ? reply.text.c_str() : "";
            const dbus_int32_t start = reply.start, end = reply.end;
            return dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &start,
                                            DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID) != 0;
        });
    });
}

// A question of a table's, answered by `tables`: one never given is an error, and children it does not give are the
// toolkit's to tell.
void tableOnBehalf(const MessageFraming::Head& head, std::string_view bytes, const TableQuestion& question,
                   const TableReader& tables, const std::shared_ptr<AnswerQueue>& answers, const std::string& busName)
{
    using Asked = TableQuestion::Asked;
    const bool passes = question.asked == Asked::children || question.asked == Asked::table;
    const auto answer =
        std::make_shared<OnceAnswer>(answers, head, nullptr,
                                     Refusal{DBUS_ERROR_FAILED, "no such table there, or no such child or cell of it"},
                                     passes ? std::string(bytes) : std::string());
    tables(question, [answer, question, name = busName](std::optional<TableReply> reply) {
        if (question.asked == Asked::table) // the toolkit's to answer, a table's only
            return reply ? answer->give(nullptr) : answer->refuse();
        if (!reply || question.asked != TableQuestion::Asked::children)
            return answer->give(reply ? tableFill(question, *reply, name) : nullptr);
        answer->give(
            tableFill(question, *reply, name),
            [&](std::string bytes) {
                return name.empty() ? std::string() : withReferences(std::move(bytes), name, reply->children);
            },
            std::move(reply->delivery));
    });
}

} // namespace

bool answerOnBehalf(const MessageFraming::Head& head, std::string_view bytes, const Answerers& answerers, bool table,
                    const std::shared_ptr<AnswerQueue>& answers, const std::string& busName)
{
    if (answerers.scroller)
        if (const auto scroll = textScrollIn(head, bytes)) {
            scrollOnBehalf(head, *scroll, answerers.scroller, answers);
            return true;
        }
    if (answerers.texts)
        if (const auto question = textQuestionIn(head, bytes)) {
            textOnBehalf(head, *question, answerers.texts, answers);
            return true;
        }
    if (answerers.tables)
        if (const auto question = tableQuestionIn(head, bytes);
            question && handedOver(question->asked, answerers.answered, table)) {
            tableOnBehalf(head, bytes, *question, answerers.tables, answers, busName);
            return true;
        }
    return false;
}

} // namespace parlane::platform::relay
