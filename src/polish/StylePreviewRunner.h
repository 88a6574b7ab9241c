#pragma once
// The model behind the Styles screen's preview pane: runs a Style (the editor's unsaved edits) on its sample text
// and publishes what the pane shows. Main thread only; each property signals only when its value really changes.

#include "model/PolishFallbackReason.h"
#include "model/Style.h"
#include "platform/async/Lifetime.h"
#include "platform/async/TaskScope.h"
#include "polish/PolishRehearsal.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace parlane {

class UserPreferences;

// What the preview's result depends on: the normalise switch, the engine, the instructions overlay and the
// allowances in their order, joined with U+001F. The examples, the name and the sample are left out.
std::string previewFingerprint(const Style& style);

class StylePreviewRunner final : public QObject {
    Q_OBJECT
public:
    struct State {
        // The engine's output so far, raw.
        struct Running {
            std::string partial;
            friend bool operator==(const Running&, const Running&) = default;
        };
        // With a reason, `text` is the sample and `rejected` the output that was refused.
        struct Done {
            std::string text;
            std::optional<PolishFallbackReason> reason;
            std::optional<std::string> rejected;
            friend bool operator==(const Done&, const Done&) = default;
        };
        struct Failed {
            std::string message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        struct Idle {
            friend bool operator==(const Idle&, const Idle&) = default;
        };

        std::variant<Running, Done, Failed, Idle> value = Idle{};

        static State running(std::string partial) { return {Running{std::move(partial)}}; }
        static State done(std::string text, std::optional<PolishFallbackReason> reason = std::nullopt,
                          std::optional<std::string> rejected = std::nullopt)
        {
            return {Done{std::move(text), reason, std::move(rejected)}};
        }
        static State failed(std::string message) { return {Failed{std::move(message)}}; }
        static State idle() { return {Idle{}}; }

        const Running* asRunning() const { return std::get_if<Running>(&value); }
        const Done* asDone() const { return std::get_if<Done>(&value); }
        const Failed* asFailed() const { return std::get_if<Failed>(&value); }
        bool isIdle() const { return std::holds_alternative<Idle>(value); }

        friend bool operator==(const State&, const State&) = default;
    };

    // A null engine is one the preview does not have. Keeps `registry`, which outlives it: a Style's own engine is
    // checked against it. A preview is kept by `tasks` too, when given.
    explicit StylePreviewRunner(ModelRegistry& registry, PolishRehearsal::Engines engines = {},
                                platform::TaskScope* tasks = nullptr, QObject* parent = nullptr);
    // Cancels the running preview; it then writes nothing.
    ~StylePreviewRunner() override;

    const State& state() const { return state_; }
    // The fingerprint of the Style the shown result was started for.
    const std::optional<std::string>& ranAgainst() const { return ranAgainst_; }
    // The Style's own engine cannot run, so the app's engine served (or was refused).
    bool fellBackToAppEngine() const { return fellBackToAppEngine_; }
    // The latest preview's task, kept after it ends; none before the first polishing run and after reset().
    const std::optional<platform::TaskHandle<void>>& task() const { return task_; }

    // Cancels the running preview and starts one of `style` on `sample`. `preferences` is the stored record, or
    // null when none exists.
    void run(const Style& style, std::string_view sample, const UserPreferences* preferences);
    // Cancels and forgets the running preview; back to idle.
    void reset();
    // Whether the shown result is out of date for a Style with this fingerprint; never while a preview runs.
    bool isStale(std::string_view signature) const;

signals:
    void stateChanged();
    void ranAgainstChanged();
    void fellBackToAppEngineChanged();

private:
    // Which properties a step changed: their observers are told once all of them are written.
    struct Changes {
        bool state = false;
        bool ranAgainst = false;
        bool fellBack = false;
    };
    // Whether `field` took a new value.
    template <typename T>
    static bool write(T& field, T value)
    {
        if (field == value)
            return false;
        field = std::move(value);
        return true;
    }
    void setState(State state);
    void tell(const Changes& changes);

    ModelRegistry& registry_;
    PolishRehearsal::Engines engines_;
    platform::TaskScope* tasks_;
    State state_;
    std::optional<std::string> ranAgainst_;
    std::optional<platform::TaskHandle<void>> task_;
    bool fellBackToAppEngine_ = false;
    platform::Lifetime lifetime_;
};

} // namespace parlane
