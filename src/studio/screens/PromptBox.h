#pragma once
// Instruction-like text shown read-only: monospaced, selectable, on a rounded surface.

#include "kit/OutlinedBox.h"

namespace parlane {

class PlainTextArea;

class PromptBox : public OutlinedBox {
    Q_OBJECT
public:
    explicit PromptBox(const QString& text, QWidget* parent = nullptr);
    PlainTextArea* view() const { return view_; }

private:
    PlainTextArea* view_;
};

} // namespace parlane
