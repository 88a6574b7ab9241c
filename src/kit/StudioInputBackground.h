#pragma once
// The field look around an input: inset 11 / 8, a surface8 fill and a 1 px line2 outline, radius 7.

#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QWidget>

namespace parlane {

class StudioInputBackground : public QWidget {
    Q_OBJECT
public:
    // Takes `input` inside; it gets the kit's input style in `font` and `text` colour.
    explicit StudioInputBackground(QWidget* input, FontToken font = StudioFont::system12,
                                   ColorToken text = StudioPalette::ink2, QWidget* parent = nullptr);
    QWidget* input() const { return input_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* input_;
};

} // namespace parlane
