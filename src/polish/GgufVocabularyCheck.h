#pragma once
// A look at a GGUF file's vocabulary before llama.cpp loads it: llama.cpp stops the whole process on some
// faults of a vocabulary (one token text twice, for one) instead of failing the load.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace parlane {

// What is wrong with the vocabulary, or nothing when it is sound or the file has none. A file the GGUF reader
// cannot read at all is a fault too.
std::optional<std::string> ggufVocabularyFault(const std::filesystem::path& file);
// The same for a whole file in memory.
std::optional<std::string> ggufVocabularyFault(std::span<const std::byte> bytes);

} // namespace parlane
