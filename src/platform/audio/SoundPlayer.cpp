/*
 * Plays named interface sounds in order on one worker thread. play queues a name and starts the
 * worker on first use. The worker takes names off the queue under mutex_ and plays each file to
 * its end. The destructor sets quit_ and joins the worker, and names still queued at that point
 * are not played. playFile takes its own PortAudio hold and stream for each sound and holds
 * portAudioMutex only around device queries, opening and closing.
 */
#include "platform/audio/SoundPlayer.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/PortAudioLibrary.h"
#include "platform/log/Logger.h"

#include <optional>
#include <stdexcept>
#include <system_error>

namespace parlane::platform {

namespace {

const Logger& soundLog()
{
    static const Logger logger("sounds");
    return logger;
}

} // namespace

PortAudioSoundPlayer::PortAudioSoundPlayer(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

PortAudioSoundPlayer::~PortAudioSoundPlayer()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PortAudioSoundPlayer::play(const std::string& name)
{
    std::optional<std::string> refused;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(name);
        // Started by the first sound: one that cannot be made (a thread limit) costs that sound only.
        if (!thread_.joinable()) {
            try {
                // The thread is created under the mutex so that two callers at once cannot both
                // start a worker. The log line waits until the lock is released.
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error& error) {
                queue_.pop_back();
                refused = error.what();
            }
        }
    }
    if (refused) {
        soundLog().error("Could not play the sound " + name + ": " + *refused);
        return;
    }
    changed_.notify_all();
}

void PortAudioSoundPlayer::run()
{
    for (;;) {
        std::string name;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            name = std::move(queue_.front());
            queue_.pop_front();
        }
        // Only plain names: a sound's name never reaches outside the sounds folder.
        if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') {
            soundLog().error("Unknown sound: " + name);
            continue;
        }
        try {
            playFile(folder_ / (name + ".wav"));
        } catch (const std::exception& error) {
            soundLog().error("Could not play the sound " + name + ": " + error.what());
        }
    }
}

void PortAudioSoundPlayer::playFile(const std::filesystem::path& file)
{
    AudioFile audio = AudioFile::openForReading(file);
    const AudioFormat format = audio.processingFormat();
    // The length must be between 1 and 2^24 (16,777,216) frames, which also keeps it within the
    // uint32_t cast below.
    if (audio.length() <= 0 || audio.length() > (1 << 24))
        throw std::runtime_error("not a short sound: " + file.string());
    auto samples = PcmBuffer::make(format, static_cast<uint32_t>(audio.length()));
    if (!samples)
        throw std::runtime_error("no memory for " + file.string());
    audio.read(*samples);

    // This is built before the lock, because its constructor takes the same mutex. On a throw the
    // lock is released first, then Pa_Terminate runs.
    PortAudioLibrary library;
    std::unique_lock lock(portAudioMutex());
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1)
        throw std::runtime_error("no audio output device");
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = 1;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    // This opens a blocking stream at the file's own rate, with 1024 frames per buffer.
    PaError error = Pa_OpenStream(&stream, nullptr, &output, format.sampleRate, 1024, paNoFlag, nullptr, nullptr);
    if (error != paNoError)
        throw std::runtime_error(Pa_GetErrorText(error));
    // Starting and writing run without the mutex, so other PortAudio users are not held for the
    // length of the sound.
    lock.unlock();
    error = Pa_StartStream(stream);
    // Mono: channel 0 of the file, however many it has.
    const float* data = samples->floatChannelData(0);
    const unsigned long frames = samples->frameLength();
    if (error == paNoError)
        error = Pa_WriteStream(stream, data, frames);
    // An underflow is not reported as a failure.
    if (error == paOutputUnderflowed)
        error = paNoError;
    // The stream is always stopped and closed, whatever failed before, and any error is thrown
    // only after that.
    Pa_StopStream(stream);
    lock.lock();
    Pa_CloseStream(stream);
    lock.unlock();
    if (error != paNoError)
        throw std::runtime_error(Pa_GetErrorText(error));
}

} // namespace parlane::platform
