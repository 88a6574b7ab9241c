#pragma once
// A segmented picker: one outlined track holding an exclusive group of labelled segments, the chosen one filled.
// It keeps its ideal size. Disabled, it is dimmed and picks nothing. To assistive technology the segments are radio
// buttons named by their labels, the chosen one checked.

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

class QAbstractButton;

namespace parlane {

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);

    int current() const { return group_->checkedId(); }
    // Chooses a segment without telling `picked`.
    void setCurrent(int index);
    QAbstractButton* segment(int index) const { return group_->button(index); }
    int count() const { return static_cast<int>(group_->buttons().size()); }

signals:
    // The user chose the segment at `index`.
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QButtonGroup* group_;
};

} // namespace parlane
