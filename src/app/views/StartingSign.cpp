#include "app/views/StartingSign.h"

#include "app/views/EndingNotice.h"
#include "kit/Appearance.h"
#include "kit/CapsuleProgress.h"
#include "kit/InputStyle.h"
#include "kit/KitAnimation.h"
#include "kit/KitText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <unistd.h>

namespace parlane {

namespace {

// Goes with the sign only: closing it would not end the wait, and nothing else would show that the start goes on.
class StartingWindow : public QWidget {
public:
    StartingWindow() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

StartingSign::StartingSign(Form form, std::FILE* standardError, std::chrono::milliseconds delay)
    : form_(form), standardError_(standardError), due_(std::chrono::steady_clock::now() + delay)
{
}

StartingSign::~StartingSign() = default;

StartingSign::Form StartingSign::formFor(int standardError)
{
    if (endingNeedsWindow(standardError))
        return Form::window;
    return ::isatty(standardError) ? Form::line : Form::none;
}

void StartingSign::waiting()
{
    if (!shown_ && std::chrono::steady_clock::now() >= due_) {
        shown_ = true;
        show();
    }
    if (window_)
        QCoreApplication::processEvents();
}

void StartingSign::show()
{
    switch (form_) {
    case Form::none: return;
    case Form::line:
        std::fprintf(standardError_, "%s\n", kLine);
        std::fflush(standardError_);
        return;
    case Form::window: break;
    }
    appearance_ = std::make_unique<StudioAppearance>();
    animations_ = std::make_unique<KitAnimation>();
    window_ = std::make_unique<StartingWindow>();
    window_->setWindowTitle(QStringLiteral("Parlane"));
    styleDialog(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    // As large as what it shows, no more: nothing in it gains from another size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(24, 20, 24, 22);
    layout->setSpacing(6);
    layout->addWidget(new KitText(QStringLiteral("Starting Parlane…"), StudioFont::semibold13_5, StudioPalette::ink1));
    layout->addWidget(new KitText(QStringLiteral("Waiting for the Parlane already running to answer."),
                                  StudioFont::system12, StudioPalette::ink3));
    layout->addSpacing(10);
    auto* busy = new CapsuleProgress;
    busy->setIndeterminate(true);
    layout->addWidget(busy);
    // Where the person looks, the middle of the screen the pointer is on: a window manager left to place it may put it
    // in a corner (openbox: the bottom-left one).
    window_->adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    window_->show();
}

} // namespace parlane
