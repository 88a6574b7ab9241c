/*
 * Lays out checkable labelled segments in a row inside one outlined track and joins them in an
 * exclusive button group whose ids are the label indexes. A click reaches picked through the
 * group's idClicked. setCurrent checks a button directly, so it emits no idClicked. The picker
 * paints the track and each segment paints its own fill when chosen. Disabling the picker dims the
 * whole widget.
 */
#include "kit/SegmentedPicker.h"

#include "kit/Dimming.h"
#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/WithHover.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace parlane {
namespace {

// The track's margin around the row, so the chosen segment's fill sits 2 inside the outline.
constexpr int kInset = 2;
constexpr double kDisabledOpacity = 0.55;
constexpr double kSegmentRadius = 5;

class Segment : public WithHover<QAbstractButton> {
public:
    explicit Segment(const QString& label, QWidget* parent = nullptr) : WithHover<QAbstractButton>(parent)
    {
        setText(label);
        setCheckable(true);
        // A choice of one, as Qt's and GTK's radio groups: Qt says an exclusive checkable button is a radio button
        // (a check box otherwise), named by its label. The group keeps the choice and the arrows.
        setAutoExclusive(true);
        setFont(StudioFont::system12.font());
        setFocusPolicy(Qt::TabFocus);
        FocusRing::attach(this, kSegmentRadius);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The label's width plus 20 across and the font's height plus 6 down, rounded up: a label 40.3
    // wide gives a width of 61.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 20,
                static_cast<int>(std::ceil(metrics.height())) + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ColorToken ink = StudioPalette::ink3;
        // A checked segment gets a filled outline and the brightest ink; hovering only brightens
        // the ink of an enabled, unchecked segment.
        if (isChecked()) {
            paintOutlined(painter, rect(), kSegmentRadius, StudioPalette::surface5.on(this), StudioPalette::line3.on(this));
            ink = StudioPalette::ink1;
        } else if (hovering_ && isEnabled()) {
            ink = StudioPalette::ink2;
        }
        painter.setFont(font());
        painter.setPen(ink.on(this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(0);
    // Each segment's group id is its index, so current(), segment(i) and picked(i) all count from
    // 0 in label order; current() is -1 while none is checked.
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new Segment(labels[i]);
        segment->setObjectName(labels[i]);
        group_->addButton(segment, i);
        row->addWidget(segment);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrent(int index)
{
    // An index with no button does nothing, and an already checked button is left alone.
    if (auto* button = group_->button(index); button && !button->isChecked())
        button->setChecked(true);
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOutlined(painter, rect(), 7, StudioPalette::surface12.on(this), StudioPalette::line3.on(this));
}

void SegmentedPicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        Dimming::set(this, isEnabled() ? 1.0 : kDisabledOpacity);
    QWidget::changeEvent(event);
}

} // namespace parlane
