#pragma once
// A dictionary pair on one line: the heard word, an arrow in the accent's text colour, the meant word; "…"
// for an empty side. The large form heads the replacement editor. Short of room, the longer side gives way first,
// so that a short side stays whole.

#include <QWidget>

namespace parlane {

class KitText;
class SymbolView;

class PairTitle : public QWidget {
    Q_OBJECT
public:
    PairTitle(const QString& hears, const QString& meant, bool isSelected, bool large, QWidget* parent = nullptr);

    void setWords(const QString& hears, const QString& meant);
    // The texts shown: the two sides as displayed.
    QString hearsText() const;
    QString meantText() const;
    SymbolView* arrow() const { return arrow_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    KitText* hears_;
    SymbolView* arrow_;
    KitText* meant_;
    int spacing_;
};

} // namespace parlane
