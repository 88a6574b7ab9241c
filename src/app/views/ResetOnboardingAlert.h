#pragma once
// The question "Reset Onboarding…" asks first. The alert opens without blocking; the caller's coroutine resumes
// with the answer once the user chose a button.

#include <QCoro/QCoroTask>

#include <stop_token>

class QWidget;

namespace parlane {

// Brings the application forward and asks; true for "Reset Onboarding". An alert that goes without an answer
// (its parent closed) counts as "Cancel", and so does a stop (a quit): the alert closes then. `parent` may be null.
QCoro::Task<bool> confirmResetOnboarding(QWidget* parent = nullptr, std::stop_token stop = {});

} // namespace parlane
