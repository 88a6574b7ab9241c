#pragma once
// A dictionary pair on one line: the heard word, an arrow in the accent's text colour, the meant word; "…"
// for an empty side. The large form heads the replacement editor.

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

private:
    KitText* hears_;
    SymbolView* arrow_;
    KitText* meant_;
};

} // namespace parlane
