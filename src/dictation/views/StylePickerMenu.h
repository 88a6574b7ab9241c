#pragma once
// The recording panel's Style menu: the current Style's symbol and a chevron in the tint, a pop-up list of the
// Styles (the current one ticked) that runs the choice action. It keeps only what the recording view gave it
// last; the view gives it again whenever the Styles or the current one change.

#include "model/Style.h"
#include "kit/StudioPalette.h"

#include <QToolButton>

#include <functional>
#include <vector>

class QMenu;

namespace parlane {

class StylePickerMenu : public QToolButton {
    Q_OBJECT
public:
    using SelectAction = std::function<void(const StyleID&)>;

    static constexpr double kSymbolSize = 11;
    static constexpr double kChevronSize = 8;
    static constexpr double kSpacing = 4;

    StylePickerMenu(ColorToken tint, SelectAction onSelect, QWidget* parent = nullptr);

    // The Styles in menu order and the current Style's id; equal values change nothing.
    void setStyles(std::vector<Style> styles, StyleID current);
    const std::vector<Style>& styles() const { return styles_; }
    const StyleID& current() const { return current_; }
    QMenu* items() const { return menu_; }
    // The label's first symbol: the current id's own, listed or not.
    QString symbolName() const;
    // The name in the help text: the current Style's, else the built-in default Style's.
    QString helpName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ColorToken tint_;
    SelectAction onSelect_;
    std::vector<Style> styles_;
    StyleID current_;
    QMenu* menu_;
};

} // namespace parlane
