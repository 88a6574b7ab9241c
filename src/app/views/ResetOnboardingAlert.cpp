/*
 * Asks in a non-blocking message box whether to reset onboarding, and resumes the caller's
 * coroutine with true only when "Reset Onboarding" was clicked. The answer comes from the box
 * finishing, from the box being destroyed, or from a stop on the token, which rejects the box so
 * it finishes as Cancel.
 */
#include "app/views/ResetOnboardingAlert.h"

#include "platform/async/Continuation.h"
#include "kit/AlertText.h"
#include "kit/InputStyle.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace parlane {

QCoro::Task<bool> confirmResetOnboarding(QWidget* parent, std::stop_token stop)
{
    // A token that is already stopped answers false before any box is made.
    if (stop.stop_requested())
        co_return false;
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Question);
    styleDialog(box);
    box->setWindowTitle(QStringLiteral("Parlane"));
    setAlertText(box, QStringLiteral("Reset onboarding?"),
                 QStringLiteral("The setup guide will open again, so you can choose your engines, Style and "
                                "permissions afresh.\n\nYour downloaded models, history and Styles are not affected."));
    QPushButton* reset = box->addButton(QStringLiteral("Reset Onboarding"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(reset);
    // Escape presses Cancel, so clickedButton differs from `reset` and the answer is false.
    box->setEscapeButton(cancel);

    auto ask = platform::withContinuation<bool>([box, reset](platform::Continuation<bool> answer) {
        QObject::connect(box, &QMessageBox::finished, box, [box, reset, answer] {
            answer.resume(box->clickedButton() == reset);
            box->deleteLater();
        });
        // A parent that goes takes the alert with it: no answer is a "no".
        QObject::connect(box, &QObject::destroyed, [answer] { answer.resume(false); });
        box->open();
        box->raise();
        box->activateWindow();
    });
    // Main thread (the application's task scope stops its tasks there): the alert closes as Cancel at once.
    const std::function<void()> closeAsCancel = [box = QPointer<QMessageBox>(box)] {
        if (box)
            box->reject();
    };
    // Registered before the await, so a stop during the wait rejects the box; the QPointer skips a
    // box already gone.
    const std::stop_callback onStop(stop, closeAsCancel);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

} // namespace parlane
