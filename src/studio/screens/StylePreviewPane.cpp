#include "studio/screens/StylePreviewPane.h"

#include "kit/Announcer.h"
#include "kit/Dimming.h"
#include "kit/FocusRing.h"
#include "kit/Hairline.h"
#include "kit/KitAccessible.h"
#include "kit/KitPainting.h"
#include "kit/MetaText.h"
#include "kit/PlainTextArea.h"
#include "kit/QtText.h"
#include "kit/ReadByKeys.h"
#include "kit/StudioButton.h"
#include "studio/screens/StyleEditorText.h"
#include "studio/screens/StylesScreenModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace parlane {
namespace {

constexpr double kPreviewRadius = 9;

// A captioned column: the caption on a surface8 strip, a hairline, then the content, in a rounded outline.
class ExampleColumn : public QWidget {
public:
    ExampleColumn(const QString& caption, QWidget* content)
        : caption_(new MetaText(caption, StudioFont::mono10_5, StudioPalette::ink6, 0.6))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* strip = new QWidget;
        auto* stripLayout = new QVBoxLayout(strip);
        stripLayout->setContentsMargins(10, 5, 10, 5);
        stripLayout->addWidget(caption_);
        column->addWidget(strip);
        column->addWidget(new Hairline(Hairline::Axis::horizontal, StudioPalette::line2));
        column->addWidget(content);
        column->addStretch(1);
        strip_ = strip;
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    MetaText* caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPreviewRadius, kPreviewRadius);
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRect(0, 0, width(), strip_->height()), StudioPalette::surface8.on(this));
        painter.restore();
        painter.setPen(QPen(StudioPalette::line2.on(this), 1));
        painter.drawPath(shape);
    }

private:
    MetaText* caption_;
    QWidget* strip_ = nullptr;
};

// A wrapping caption of the result.
MetaText* resultCaption(ColorToken color)
{
    auto* text = new MetaText(QString(), StudioFont::mono10_5, color, 0.6);
    text->setWrapping(true);
    return text;
}

PlainTextArea* resultText(ColorToken color)
{
    return new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system12, color, 4);
}

} // namespace

StylePreviewPane::StylePreviewPane(StylesScreenModel& model, const Style& style, QWidget* parent)
    : QWidget(parent), model_(model), style_(style)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    parts_.sample = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
    parts_.sample->setObjectName("previewSample");
    parts_.sample->setMinimumTextHeight(92);
    connect(parts_.sample, &PlainTextArea::edited, this, [this](const QString& text) {
        StyleDraft next = model_.draft();
        next.sample = text.toStdString();
        model_.setDraft(std::move(next));
    });
    auto* sampleHolder = new QWidget;
    auto* sampleInset = new QVBoxLayout(sampleHolder);
    sampleInset->setContentsMargins(7, 4, 7, 4);
    sampleInset->addWidget(parts_.sample);

    parts_.result = new QWidget;
    parts_.result->setObjectName("previewResult");
    parts_.result->setMinimumHeight(100);
    auto* resultHolder = new QWidget;
    auto* resultInset = new QVBoxLayout(resultHolder);
    resultInset->setContentsMargins(11, 11, 11, 11);
    resultInset->addWidget(parts_.result);
    auto* result = new QVBoxLayout(parts_.result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(6);
    parts_.resultText = resultText(StudioPalette::ink5);
    parts_.fellBack = resultCaption(StudioPalette::warning);
    parts_.hint = resultCaption(StudioPalette::warning);
    parts_.returnedCaption = resultCaption(StudioPalette::ink6);
    parts_.returnedCaption->setText("WHAT THE MODEL RETURNED");
    parts_.returned = resultText(StudioPalette::ink3);
    result->addWidget(parts_.resultText);
    result->addWidget(parts_.fellBack);
    result->addWidget(parts_.hint);
    // 6 more above the caption than between the other blocks.
    returnedHolder_ = new QWidget;
    auto* returnedColumn = new QVBoxLayout(returnedHolder_);
    returnedColumn->setContentsMargins(0, 6, 0, 0);
    returnedColumn->setSpacing(6);
    returnedColumn->addWidget(parts_.returnedCaption);
    returnedColumn->addWidget(parts_.returned);
    result->addWidget(returnedHolder_);
    result->addStretch(1);

    auto* examples = new QHBoxLayout;
    examples->setSpacing(10);
    // Both outlines take the row's height, so they end level; each column's stretch keeps its content on top.
    auto* youSay = new ExampleColumn("YOU SAY", sampleHolder);
    FocusRing::attach(parts_.sample, kPreviewRadius, youSay);
    examples->addWidget(youSay, 1);
    auto* youGet = new ExampleColumn("YOU GET", resultHolder);
    examples->addWidget(youGet, 1);
    // What the run gave is what one came for: a stop of its own, read line by line, as a take's words are.
    readByKeys(parts_.resultText);
    readByKeys(parts_.returned);
    KitAccessible::nameBy(parts_.sample, youSay->caption());
    KitAccessible::nameBy(parts_.resultText, youGet->caption());
    KitAccessible::nameBy(parts_.returned, parts_.returnedCaption);
    column->addLayout(examples);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(11);
    parts_.run = new StudioButton("Run preview", [this] {
        if (const auto selected = model_.selectedStyle()) {
            runAsked_ = true;
            model_.runPreview(*selected);
            // The same refusal again changes nothing to render, and is said all the same.
            if (runAsked_)
                render();
        }
    });
    parts_.run->setObjectName("runPreview");
    actions->addWidget(parts_.run, 0, Qt::AlignVCenter);
    parts_.stale = new MetaText("INSTRUCTIONS CHANGED — RUN AGAIN", StudioFont::mono10_5, StudioPalette::warning, 0.6);
    actions->addWidget(parts_.stale, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);
    // A fixed height would be the one at the hinted width; the texts wrap to the real one.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A small model makes dozens of pieces a second: a screen reader told of each falls behind and, far behind,
    // drops what follows, the run's end with it. What came is shown (and so told) a few times a second.
    pieceWait_ = new QTimer(this);
    pieceWait_->setSingleShot(true);
    pieceWait_->setInterval(250);
    connect(pieceWait_, &QTimer::timeout, this, &StylePreviewPane::showPieces);
    render();
}

void StylePreviewPane::showPieces()
{
    const auto* running = model_.preview().state().asRunning();
    if (!running || pieceWait_->isActive())
        return;
    const QString text = running->partial.empty() ? QStringLiteral("Polishing…") : q(running->partial);
    if (parts_.resultText->text() == text)
        return;
    parts_.resultText->setText(text);
    pieceWait_->start();
}

void StylePreviewPane::render()
{
    const auto& state = model_.preview().state();
    parts_.sample->setText(q(model_.draft().sample));
    if (!state.asRunning())
        pieceWait_->stop();

    bool fellBack = false;
    bool hint = false;
    bool returned = false;
    // What a screen reader hears when a run ends: the result, or why it is the words as they were.
    QString ended;
    if (state.isIdle()) {
        parts_.resultText->setColor(StudioPalette::ink5);
        parts_.resultText->setText("Run the preview to polish what's on the left with these instructions.");
    } else if (state.asRunning()) {
        parts_.resultText->setColor(StudioPalette::ink2);
        showPieces();
    } else if (const auto* failed = state.asFailed()) {
        parts_.resultText->setColor(StudioPalette::warning);
        parts_.resultText->setText(q(failed->message));
        ended = q(failed->message);
    } else if (const auto* done = state.asDone()) {
        parts_.resultText->setColor(StudioPalette::ink2);
        parts_.resultText->setText(q(done->text));
        ended = q(done->text);
        if (done->reason) {
            fellBack = true;
            parts_.fellBack->setText("FELL BACK TO YOUR WORDS — " + q(std::string(fallbackReasonLabel(*done->reason))));
            ended = KitAccessible::spoken(parts_.fellBack->text());
            if (const auto text = allowanceHint(*done->reason, model_.draft().allowances)) {
                hint = true;
                parts_.hint->setText(q(*text));
                ended += u'\n' + KitAccessible::spoken(parts_.hint->text());
            }
            if (done->rejected && !done->rejected->empty()) {
                returned = true;
                parts_.returned->setText(q(*done->rejected));
            }
        }
    }
    parts_.fellBack->setVisible(fellBack);
    parts_.hint->setVisible(hint);
    returnedHolder_->setVisible(returned);

    const bool running = state.asRunning() != nullptr;
    const bool wasRunning = std::exchange(wasRunning_, running);
    // A run that reached no engine (Verbatim, a refusal) is over as soon as it is asked for.
    const bool asked = std::exchange(runAsked_, false);
    if ((wasRunning || asked) && !running && isVisible())
        Announcer::say(parts_.resultText, ended);
    parts_.run->setTitle(running ? QStringLiteral("Running…") : QStringLiteral("Run preview"));
    const bool available = !running && model_.canRunPreview();
    parts_.run->setDisabledState(!available);
    Dimming::set(parts_.run, available ? 1.0 : 0.4);
    parts_.stale->setVisible(model_.previewIsStale(style_));
}

} // namespace parlane
