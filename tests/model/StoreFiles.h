#pragma once
// Store files made for start-up tests: with a take, with only preferences and usage rows, or garbage.

#include <filesystem>
#include <string>

namespace parlane::testing {

void writeStoreWithTake(const std::filesystem::path& store);
void writeStoreWithoutUserRecords(const std::filesystem::path& store);
// Writes `text` to the file, creating its folders.
void writeTextFile(const std::filesystem::path& file, const std::string& text);

} // namespace parlane::testing
