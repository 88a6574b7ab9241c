#pragma once
// Store files made for start-up tests: with a take, or with only preferences and usage rows.

#include <filesystem>

namespace parlane::testing {

void writeStoreWithTake(const std::filesystem::path& store);
void writeStoreWithoutUserRecords(const std::filesystem::path& store);

} // namespace parlane::testing
