#pragma once
// A start that finds the Library held waits for the Parlane that holds it to answer (one that is stopped or hung
// keeps it waiting up to the answer bound, some ten seconds). Once the wait has lasted a moment, the sign shows
// that the start is under way: a line on standard error from a terminal, and where nobody reads that (see
// endingNeedsWindow) a small window "Starting Parlane…" with a busy bar, which goes with the sign. Main thread, once
// the application object is made.

#include <chrono>
#include <cstdio>
#include <memory>

class QWidget;

namespace parlane {

class StudioAppearance;
class KitAnimation;

class StartingSign {
public:
    enum class Form { none, line, window };
    // A start that is answered at once shows nothing.
    static constexpr std::chrono::milliseconds kDelay{500};

    // `standardError`: where the line goes.
    explicit StartingSign(Form form, std::FILE* standardError = stderr, std::chrono::milliseconds delay = kDelay);
    ~StartingSign();
    StartingSign(const StartingSign&) = delete;
    StartingSign& operator=(const StartingSign&) = delete;

    // The form for a start whose standard error is `standardError`.
    static Form formFor(int standardError);

    // Runs while the start waits, at least every tick of its wait: shows the sign once the wait has lasted the
    // delay, and keeps the window drawn.
    void waiting();

    // The window while it shows; none before, and for the other forms.
    QWidget* window() const { return window_.get(); }

    static constexpr const char* kLine = "Starting Parlane… waiting for the Parlane already running to answer.";

private:
    void show();

    Form form_;
    std::FILE* standardError_;
    std::chrono::steady_clock::time_point due_;
    bool shown_ = false;
    // The window draws as every window of the program does; the start has made nothing else yet.
    std::unique_ptr<StudioAppearance> appearance_;
    std::unique_ptr<KitAnimation> animations_;
    std::unique_ptr<QWidget> window_;
};

} // namespace parlane
