#pragma once
// The general pasteboard, plain text only: read, write, clear. Main thread.

#include <optional>
#include <string>

namespace parlane::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The plain text on the clipboard; none when it holds no text (nothing, or only an image).
    virtual std::optional<std::string> text() const = 0;
    // Replaces everything on the clipboard with the text.
    virtual void setText(const std::string& text) = 0;
    // Empties the clipboard (every kind of content).
    virtual void clear() = 0;
};

// The application's clipboard over QClipboard (needs a QGuiApplication).
class QtClipboard final : public Clipboard {
public:
    static QtClipboard& shared();

    std::optional<std::string> text() const override;
    void setText(const std::string& text) override;
    void clear() override;
};

// An in-memory clipboard for tests; it can also hold an image.
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override { return text_; }
    void setText(const std::string& text) override
    {
        text_ = text;
        hasImage_ = false;
    }
    void clear() override
    {
        text_.reset();
        hasImage_ = false;
    }
    void setImage()
    {
        text_.reset();
        hasImage_ = true;
    }
    bool hasImage() const { return hasImage_; }

private:
    std::optional<std::string> text_;
    bool hasImage_ = false;
};

} // namespace parlane::platform
