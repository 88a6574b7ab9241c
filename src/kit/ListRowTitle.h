#pragma once
// A row's title as a widget: the text (semibold ink1 when selected, else medium ink2), limited to its lines,
// then one badge per entry in order, 6 apart.

#include <QStringList>
#include <QWidget>

namespace parlane {

class KitText;
class StudioBadge;

class ListRowTitle : public QWidget {
    Q_OBJECT
public:
    ListRowTitle(const QString& text, bool isSelected, const QStringList& badges, int lineLimit,
                 QWidget* parent = nullptr);
    KitText* text() const { return text_; }
    QList<StudioBadge*> badges() const { return badges_; }

private:
    KitText* text_;
    QList<StudioBadge*> badges_;
};

} // namespace parlane
