#pragma once

// The outcome type and its detail texts live with the take record that stores them.
#include "model/PolishOutcome.h"
