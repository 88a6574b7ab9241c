#pragma once
// A screen whose edit is not saved yet: whatever would take the screen away (another screen, closing the window,
// quitting) asks it first, and goes on only once the edit is saved or discarded. The answers of its question
// "Save changes to …?".

#include <functional>

namespace parlane {

enum class UnsavedEditAnswer { save, discard, cancel };

class UnsavedEdit {
public:
    // Whether leaving now would drop an edit.
    virtual bool holdsUnsavedEdit() const = 0;
    // Runs `go` at once without such an edit; otherwise asks, and runs it after a Save that held or a Discard,
    // never after Cancel. Asked again while the question is up, the newer `go` takes the place of the older.
    virtual void askToLeave(std::function<void()> go) = 0;

protected:
    ~UnsavedEdit() = default;
};

} // namespace parlane
