#pragma once
// Records one take: captures the input, mixes a chosen channel pair to mono on inputs with three or more
// channels, converts every buffer to 16 kHz mono float and appends it to "<UUID>.wav" in the recordings folder,
// publishing one input level per buffer. One worker, started by the first start, handles the captured buffers in
// arrival order; every operation is serialised with it, so the recorder may be called from any thread.

#include "dictation/RecorderError.h"
#include "dictation/RecordingsInUse.h"
#include "platform/async/AsyncStream.h"
#include "platform/async/Clock.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/PcmConverter.h"
#include "platform/files/Library.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace parlane {

class AudioRecorder {
public:
    enum class State { idle, recording, stopped };

    struct Stopped {
        std::filesystem::path url;
        double duration = 0; // seconds of recording, pauses not counted
    };

    // On the default PortAudio input, recording into the recordings folder below `library`. The recorder's files
    // are listed in `inUse` while it uses them; it holds the list, as a recorder a timed-out take let go may end
    // late on a worker. `clock` must outlive it.
    AudioRecorder(platform::Clock& clock, platform::Library library, std::shared_ptr<RecordingsInUse> inUse);
    AudioRecorder(platform::AudioInputFactory inputs, std::shared_ptr<const platform::AudioDeviceInfo> deviceInfo,
                  platform::Clock& clock, platform::Library library, std::shared_ptr<RecordingsInUse> inUse);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the input and the file, starts capture and returns the file. Throws RecorderError when no converter
    // exists for the input, platform::AudioInputError when the input cannot start, platform::AudioFileError when
    // the file cannot be created, std::system_error when the recorder's worker cannot be started (nothing is
    // opened then).
    std::filesystem::path start();
    void pause();
    void resume();
    // Ends capture, records what was captured before, closes the file. None unless recording.
    std::optional<Stopped> stop();

    State state() const;
    bool isPaused() const;
    double duration() const;
    std::optional<std::vector<int>> channelMix() const;
    // One RMS level per captured buffer until stop(); a new read replaces the stream read before.
    platform::AsyncStream<float> levels();

    // "Application Support/Parlane/Recordings" below `library`, created when missing.
    static std::filesystem::path recordingsFolderURL(const platform::Library& library);
    // The 0-based channels to average into mono for an input of `channelCount` channels, or none to convert
    // the input as it comes.
    static std::optional<std::vector<int>> chooseChannelMix(uint32_t channelCount,
                                                            const platform::AudioDeviceInfo& deviceInfo);
    // The mean of the listed channels as a mono buffer; none when it cannot be made.
    static std::optional<platform::PcmBuffer> mixToMono(const platform::PcmBuffer& buffer,
                                                        const std::vector<int>& channels);
    // Frames of 16 kHz output made room for when converting `frames` frames at `sourceRate`; 0 when none fits.
    static uint32_t outputCapacity(double sourceRate, uint32_t frames);

private:
    struct Handled {
        std::optional<float> level;
        std::optional<platform::AsyncStream<float>> stream;
    };
    void enqueue(platform::PcmBuffer buffer);
    void work();
    // Takes the oldest queued buffer and handles it; caller holds mutex_.
    std::optional<Handled> handleNext();
    Handled handleTap(platform::PcmBuffer buffer);
    void setActive(bool active);

    platform::AudioInputFactory inputs_;
    std::shared_ptr<const platform::AudioDeviceInfo> deviceInfo_;
    platform::Clock& clock_;
    const platform::Library library_;
    std::shared_ptr<RecordingsInUse> inUse_;

    // The recorder's own state, one operation at a time.
    mutable std::mutex mutex_;
    State state_ = State::idle;
    std::shared_ptr<platform::AudioInput> input_;
    std::optional<std::filesystem::path> recordingURL_;
    std::optional<platform::AudioFile> audioFile_;
    std::unique_ptr<platform::PcmConverter> converter_;
    std::optional<platform::AudioFormat> targetFormat_;
    std::optional<std::vector<int>> channelMix_;
    double duration_ = 0;
    std::optional<platform::Clock::Instant> startTime_;
    std::optional<platform::Clock::Instant> pausedAt_;
    std::optional<platform::AsyncStream<float>> rmsContinuation_;
    // Levels the worker has taken out and not yet handed to their stream.
    int deliveries_ = 0;
    std::condition_variable delivered_;

    // Buffers from the capture thread, waiting for the worker.
    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::deque<platform::PcmBuffer> queue_;
    bool quit_ = false;
    std::thread worker_;
};

} // namespace parlane
