#pragma once
// The question "Reset Onboarding…" asks first. The alert opens without blocking; the caller's coroutine resumes
// with the answer once the user chose a button.

#include <QCoro/QCoroTask>

class QWidget;

namespace parlane {

// Brings the application forward and asks; true for "Reset Onboarding". An alert that goes without an answer
// (its parent closed) counts as "Cancel". `parent` may be null.
QCoro::Task<bool> confirmResetOnboarding(QWidget* parent = nullptr);

} // namespace parlane
