#pragma once
// A block of plain text the user can select: it wraps and grows to its full height, at most 680 wide at the
// leading edge, padded 11 on every side, on a rounded surface (radius 7). The notice has a hairline around
// it; the licence text (LicenseTextBlock) is set in the monospaced font without one.

#include "kit/PlainTextArea.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"

#include <QWidget>

#include <optional>

namespace parlane {

class NoticeBlock : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBlock(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    // The selectable text inside.
    PlainTextArea* textView() const { return view_; }

protected:
    struct Look {
        FontToken font;
        ColorToken color;
        double lineSpacing;
        ColorToken fill;
        std::optional<ColorToken> stroke;
    };
    NoticeBlock(const QString& text, const Look& look, QWidget* parent);

private:
    PlainTextArea* view_;
};

class LicenseTextBlock : public NoticeBlock {
    Q_OBJECT
public:
    explicit LicenseTextBlock(const QString& text, QWidget* parent = nullptr);
};

} // namespace parlane
