#include "studio/StoreRecoveryNoticeModifier.h"

#include "studio/StudioModals.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/DesktopOpener.h"
#include "kit/AlertText.h"
#include "kit/InputStyle.h"
#include "kit/Question.h"

#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <utility>

namespace parlane {

StoreRecoveryNoticeModifier* StoreRecoveryNoticeModifier::attach(QWidget* root, platform::Clipboard& clipboard,
                                                                 platform::UserDefaults& defaults)
{
    return attach(root, Services{{}, &clipboard, &defaults});
}

StoreRecoveryNoticeModifier* StoreRecoveryNoticeModifier::attach(QWidget* root, Services services)
{
    return new StoreRecoveryNoticeModifier(root, std::move(services));
}

StoreRecoveryNoticeModifier::StoreRecoveryNoticeModifier(QWidget* root, Services services)
    : QObject(root), root_(root), services_(std::move(services))
{
    if (!services_.reveal)
        services_.reveal = [](const std::filesystem::path& file, std::function<void()> failed) {
            platform::revealFile(file, std::move(failed));
        };
    root->installEventFilter(this);
    if (root->isVisible())
        takeNext();
}

StoreRecoveryNoticeModifier::~StoreRecoveryNoticeModifier()
{
    // The root went with the notice still up (or not yet up): it is shown again by the next window.
    putBack();
}

void StoreRecoveryNoticeModifier::putBack()
{
    if (notice_)
        LaunchNotice::putBack(*std::exchange(notice_, std::nullopt));
}

void StoreRecoveryNoticeModifier::answered()
{
    if (const auto notice = std::exchange(notice_, std::nullopt); notice && !notice->answerMark.empty())
        services_.defaults->remove(notice->answerMark);
}

bool StoreRecoveryNoticeModifier::eventFilter(QObject* watched, QEvent* event)
{
    // Coming on screen takes a notice; one already up stays as it is.
    if (watched == root_ && event->type() == QEvent::Show && !notice_)
        takeNext();
    // QMessageBox finishes before it records its close button as the escape button it stands for: the window
    // system's close request is noted first. A close of our own (with the window) is no answer.
    if (watched == alert_.data() && event->type() == QEvent::Close && event->spontaneous())
        closedByItself_ = true;
    return false;
}

void StoreRecoveryNoticeModifier::takeNext()
{
    notice_ = LaunchNotice::next();
    if (notice_)
        present();
}

void StoreRecoveryNoticeModifier::present()
{
    const LaunchNotice shown = *notice_;
    auto* box = new QMessageBox(root_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    styleDialog(box);
    box->setWindowTitle(QString::fromStdString(shown.title));
    setAlertText(box, QString::fromStdString(shown.title), QString::fromStdString(shown.message));
    // One role for all three: the button box then keeps the order they were added in on every style.
    if (shown.reveal) {
        QPushButton* reveal = box->addButton(QStringLiteral("Show in Files"), QMessageBox::ActionRole);
        connect(reveal, &QPushButton::clicked, this, [this, file = *shown.reveal] {
            services_.reveal(file, [root = QPointer<QWidget>(root_), file] {
                if (!root)
                    return;
                QMessageBox* notice =
                    makeNotice(root, QStringLiteral("No file manager to show it"),
                               QStringLiteral("Parlane couldn't start a file manager. The file is here:\n\n") +
                                   QString::fromStdString(file.string()));
                StudioModals::of(root->window()).present(notice);
            });
        });
    }
    QPushButton* copy = box->addButton(QStringLiteral("Copy Details"), QMessageBox::ActionRole);
    connect(copy, &QPushButton::clicked, this, [this, message = shown.message] {
        // One claim, no clear first (a clipboard manager could refill the gap).
        services_.clipboard->setText(message);
    });
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // A button, Escape or the notice's own close button answer it, and the next one comes. Closed by its window
    // (rejected, no button), it waits for the window's next showing.
    closedByItself_ = false;
    box->installEventFilter(this);
    connect(box, &QMessageBox::finished, this, [this, box] {
        alert_ = nullptr;
        if (box->clickedButton() || std::exchange(closedByItself_, false)) {
            answered();
            takeNext();
        } else {
            putBack();
        }
    });
    alert_ = box;
    StudioModals::of(root_->window()).present(box);
}

} // namespace parlane
