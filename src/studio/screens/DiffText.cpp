/*
 * Builds the diff view. runs() turns transcript segments into styled runs for a selectable
 * PlainTextArea, and the constructor stacks that text above a fixed two-item legend inside a
 * column whose width is capped. setSegments is the only way the content changes afterwards; the
 * legend stays as built.
 */
#include "studio/screens/DiffText.h"

#include "kit/CappedLayout.h"
#include "kit/MetaText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace parlane {
namespace {

// The width cap handed to CappedLayout for the column of text and legend.
constexpr int kMaxWidth = 500;

// The legend's coloured dot.
class Dot : public QWidget {
public:
    // A fixed 5×5 widget whose ellipse fills the whole rect, so it draws as a circle.
    explicit Dot(ColorToken color, QWidget* parent = nullptr) : QWidget(parent), color_(color) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour token is resolved against this widget at each paint.
        painter.setBrush(color_.on(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ColorToken color_;
};

QWidget* legendItem(const QString& label, ColorToken color)
{
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Dot(color), 0, Qt::AlignVCenter);
    auto* text = new MetaText(label, StudioFont::mono10_5, StudioPalette::ink6, 0.6);
    // The label doubles as the object name, so each legend text can be found by "REMOVED" or
    // "ADDED".
    text->setObjectName(label);
    row->addWidget(text, 0, Qt::AlignVCenter);
    return item;
}

} // namespace

DiffText::DiffText(QWidget* parent)
    : QWidget(parent),
      text_(new PlainTextArea(PlainTextArea::Mode::selectableReadingRuns, StudioFont::system14_5, StudioPalette::ink2,
                              5)),
      legend_(new QWidget)
{
    text_->setObjectName("diffText");
    auto* legendRow = new QHBoxLayout(legend_);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(14);
    legendRow->addWidget(legendItem("REMOVED", StudioPalette::danger), 0, Qt::AlignVCenter);
    legendRow->addWidget(legendItem("ADDED", StudioPalette::success), 0, Qt::AlignVCenter);
    legendRow->addStretch();

    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);
    stack->addWidget(text_);
    stack->addWidget(legend_);
    auto* capped = new CappedLayout(this, kMaxWidth);
    capped->setWidget(column);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DiffText::setSegments(const std::vector<TranscriptDiff::Segment>& segments)
{
    text_->setRuns(runs(segments));
}

std::vector<PlainTextArea::Run> DiffText::runs(const std::vector<TranscriptDiff::Segment>& segments)
{
    using Kind = TranscriptDiff::Segment::Kind;
    std::vector<PlainTextArea::Run> out;
    // No segments gives one plain notice run instead of an empty text.
    if (segments.empty()) {
        out.push_back({QStringLiteral("Nothing was transcribed."), std::nullopt, false});
        return out;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A plain blank run goes between segments, never before the first, so n segments give 2n−1
        // runs; three segments give five.
        if (i > 0)
            out.push_back({QStringLiteral(" "), std::nullopt, false});
        const auto& segment = segments[i];
        PlainTextArea::Run run{QString::fromStdString(segment.text), std::nullopt, false};
        // Removed text gets the danger colour, a strike-through and spoken markers around it.
        // Inserted text gets the success colour and markers but no strike, and any other kind
        // stays plain.
        if (segment.kind == Kind::removed) {
            run.color = StudioPalette::danger;
            run.struckOut = true;
            run.readBefore = QStringLiteral("removed, ");
            run.readAfter = QStringLiteral(", end removed");
        } else if (segment.kind == Kind::inserted) {
            run.color = StudioPalette::success;
            run.readBefore = QStringLiteral("added, ");
            run.readAfter = QStringLiteral(", end added");
        }
        out.push_back(std::move(run));
    }
    return out;
}

} // namespace parlane
