/*
 * Builds a permission banner as a painted frame that holds a row: a warning symbol, a stretching
 * column with the title and the wrapping message, and an optional prominent button. The frame sits
 * inside a CappedLayout, so the banner takes the full width of its place while the frame's width
 * is capped. Both the frame and the banner report height-for-width, so the wrapped message can set
 * the height. The two subclasses only supply fixed texts and, for the microphone, the action
 * behind the button.
 */
#include "studio/screens/PermissionBanner.h"

#include "app/SettingsLinks.h"
#include "kit/CappedLayout.h"
#include "kit/KitPainting.h"
#include "kit/KitText.h"
#include "kit/NoticeVoice.h"
#include "kit/Question.h"
#include "kit/StudioButton.h"
#include "kit/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace parlane {
namespace {

constexpr int kMargin = 11;

class BannerFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The outline is the warning colour at half opacity, drawn around a surface6 fill with
        // radius 5.
        QColor outline = StudioPalette::warning.on(this);
        outline.setAlphaF(0.5);
        paintOutlined(painter, rect(), 5, StudioPalette::surface6.on(this), outline);
    }
};

} // namespace

PermissionBanner::PermissionBanner(const QString& title, const QString& message, const QString& actionTitle,
                                   std::function<void()> action, QWidget* parent)
    : QWidget(parent),
      frame_(new BannerFrame),
      title_(new KitText(title, StudioFont::semibold12_5, StudioPalette::ink2)),
      message_(new KitText(message, StudioFont::system12, StudioPalette::ink5)),
      button_(action ? new StudioButton(actionTitle, std::move(action)) : nullptr)
{
    message_->setWrapping(true);

    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(8);
    // The symbol and the button are aligned to the top, so they stay level with the title while
    // the message wraps onto more lines.
    row->addWidget(new SymbolView("exclamationmark.triangle.fill", StudioPalette::warning, 14), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    texts->addWidget(title_);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    if (button_) {
        button_->setProminent(true);
        // With the row's spacing of 8, this adds 3, which brings the gap before the button to 11.
        row->addSpacing(11 - row->spacing());
        row->addWidget(button_, 0, Qt::AlignTop);
    }
    QSizePolicy framePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the frame grow taller as the message wraps in a narrower width.
    framePolicy.setHeightForWidth(true);
    frame_->setSizePolicy(framePolicy);

    auto* layout = new CappedLayout(this);
    layout->setWidget(frame_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Hands NoticeVoice a function that joins the current title and message with a newline.
    NoticeVoice::attach(this, [this] { return title_->text() + QLatin1Char('\n') + message_->text(); });
}

MicrophonePermissionBanner::MicrophonePermissionBanner(std::function<bool()> openSettings, QWidget* parent)
    : PermissionBanner("Parlane can't hear you",
                       "No microphone could be opened. Until one can, every take is refused rather than capturing "
                       "silence.",
                       "Open Sound Settings",
                       [this, openSettings = std::move(openSettings)] {
                           // Captures this banner as the parent for openOrExplain, along with the
                           // settings opener and the title and message of kNoSoundSettingsNotice.
                           openOrExplain(this, openSettings, kNoSoundSettingsNotice.title,
                                         kNoSoundSettingsNotice.message);
                       },
                       parent)
{
}

AccessibilityPermissionBanner::AccessibilityPermissionBanner(QWidget* parent)
    : PermissionBanner("Parlane can't paste yet",
                       "Pasting into another app needs the X server's XTEST extension, which this display doesn't "
                       "offer. Until it does, results are left on the clipboard for you to paste with Ctrl+V.",
                       {}, {}, parent)
{
}

} // namespace parlane
