/*
 * Diarization errors can be made only through the named static factories, because the constructor
 * is private. Each factory fixes both the case and its text. The case is stored next to the
 * runtime_error message and is read back with kind().
 */
#pragma once
// Failures of the diarization side; what() is the user text of each case.
#include <stdexcept>
#include <string>

namespace murmurik {

class DiarizerError : public std::runtime_error {
public:
    enum class Kind {
        processingFailed,
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds
    };

    static DiarizerError processingFailed(const std::string& message);
    static DiarizerError notInitialized();
    static DiarizerError modelDownloadFailed();
    static DiarizerError modelCompilationFailed();
    static DiarizerError embeddingExtractionFailed();
    static DiarizerError invalidAudioData();
    static DiarizerError memoryAllocationFailed();
    static DiarizerError invalidArrayBounds();

    Kind kind() const { return kind_; }

private:
    // Private, so a case can never be paired with arbitrary text from outside.
    DiarizerError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

} // namespace murmurik
