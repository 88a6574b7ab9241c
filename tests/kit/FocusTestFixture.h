#pragma once
// The fixture the focus tests share across their files (gtest asks one class per suite).

#include "widgets/WidgetTest.h"

namespace parlane::testing {

class FocusTest : public WidgetTest {};

} // namespace parlane::testing
