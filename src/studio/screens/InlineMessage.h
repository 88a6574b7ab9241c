#pragma once
// A failure, a reason or a notice under an engine's summary: a symbol in the tone's colour beside text that
// wraps and is never cut, in a rounded box at most 680 wide, outlined in the tone's colour at 0.4.

#include "kit/StudioPalette.h"

#include <QWidget>

namespace parlane {

class KitText;
class SymbolView;

class InlineMessage : public QWidget {
    Q_OBJECT
public:
    enum class Tone { danger, muted };

    InlineMessage(const QString& symbol, const QString& text, Tone tone, QWidget* parent = nullptr);

    QString symbol() const;
    QString text() const;
    Tone tone() const { return tone_; }
    // Each changes the message in place.
    void setSymbol(const QString& symbol);
    void setText(const QString& text);
    void setTone(Tone tone);

    static ColorToken toneColor(Tone tone);

    KitText* label() const { return label_; }
    QWidget* box() const { return box_; }

private:
    Tone tone_;
    QWidget* box_;
    SymbolView* icon_;
    KitText* label_;
};

} // namespace parlane
