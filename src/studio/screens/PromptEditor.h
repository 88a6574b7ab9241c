#pragma once
// The editor of a Style's instructions: monospaced plain text on a rounded field, at least `minHeight` high,
// growing with its text.

#include "kit/OutlinedBox.h"

namespace parlane {

class PlainTextArea;

class PromptEditor : public OutlinedBox {
    Q_OBJECT
public:
    explicit PromptEditor(int minHeight, QWidget* parent = nullptr);

    PlainTextArea* editor() const { return editor_; }
    // Unless the editor holds it already, so typing keeps the cursor.
    void setText(const QString& text);

signals:
    void edited(const QString& text);

private:
    PlainTextArea* editor_;
};

} // namespace parlane
