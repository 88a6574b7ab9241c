#pragma once
// Plain text painted in a kit font and colour token: never interpreted as markup. Wraps, limits its lines
// and elides the last one when asked; the colour is resolved at each paint.

#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/TextLines.h"

#include <QWidget>

namespace parlane {

class KitText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    KitText(const QString& text, FontToken font, ColorToken color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // Changes the text; setting the same text does nothing.
    void setText(const QString& text);
    FontToken fontToken() const { return font_; }
    void setFontToken(FontToken font);
    ColorToken color() const { return color_; }
    void setColor(ColorToken color);
    double tracking() const { return tracking_; }
    void setTracking(double tracking);

    // Wraps at word boundaries within the given width (its height follows).
    void setWrapping(bool wraps);
    bool wraps() const { return wraps_; }
    // At most `lines` lines (0: no limit); text beyond ends the last line with an ellipsis.
    void setLineLimit(int lines);
    int lineLimit() const { return lineLimit_; }
    // Extra pixels between lines.
    void setLineSpacing(double spacing);
    // Qt::AlignLeft or Qt::AlignHCenter, line by line.
    void setTextAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

signals:
    // The text is another one now (what names a control after it follows).
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TextLines lay(double width) const;
    double lineHeight() const;
    void changed();

    QString text_;
    FontToken font_;
    ColorToken color_;
    double tracking_ = 0;
    bool wraps_ = false;
    int lineLimit_ = 0;
    double lineSpacing_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

} // namespace parlane
