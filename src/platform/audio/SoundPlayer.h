#pragma once
// Short interface sounds ("Tink" when a take starts, "Pop" when it ends), WAV files of our own in
// resources/sounds. Playing never blocks the caller.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parlane::platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the sound of that name; an unknown name or a missing device plays nothing.
    virtual void play(const std::string& name) = 0;
};

// Plays through the default output device with PortAudio, one sound after another on a thread of its own, started
// by the first sound.
class PortAudioSoundPlayer final : public SoundPlayer {
public:
    // Sounds are "<folder>/<name>.wav" (the resources' `sounds()`).
    explicit PortAudioSoundPlayer(std::filesystem::path folder);
    ~PortAudioSoundPlayer() override;

    // A sound that cannot be played says why in the log.
    void play(const std::string& name) override;

    // Plays one file to the end on the calling thread; throws std::runtime_error with the reason.
    static void playFile(const std::filesystem::path& file);

private:
    void run();

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace parlane::platform
