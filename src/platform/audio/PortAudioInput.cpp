/*
 * Reads the default input device with PortAudio's blocking reads on a capture thread and hands
 * each filled buffer to the handler given to start. openDefault initialises the library and opens
 * the stream, and start starts the stream and the thread. pause and resume only change a flag that
 * the thread acts on, so only the thread stops and restarts the stream. stop ends and joins the
 * thread. mutex_ guards paused_ and stopping_, and changed_ wakes the thread.
 */
#include "platform/audio/PortAudioInput.h"

#include "platform/audio/PortAudioLibrary.h"

#include <algorithm>
#include <system_error>

namespace parlane::platform {

namespace {

std::string paText(PaError error)
{
    return Pa_GetErrorText(error);
}

} // namespace

std::shared_ptr<PortAudioInput> PortAudioInput::openDefault()
{
    // This is made before the lock is taken, because the library's constructor locks the same
    // mutex. It is declared before `lock`, so on a throw the lock is released before Pa_Terminate
    // locks again.
    auto library = std::make_shared<PortAudioLibrary>();
    std::unique_lock lock(portAudioMutex());
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1)
        throw AudioInputError("No audio input device is available.");
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = std::min(info->maxInputChannels, kMaxChannels);
    input.sampleFormat = paFloat32;
    input.suggestedLatency = info->defaultLowInputLatency;
    PaStream* stream = nullptr;
    // There is no callback, so the stream is in blocking mode and is read by Pa_ReadStream in run.
    const PaError error =
        Pa_OpenStream(&stream, &input, nullptr, info->defaultSampleRate, kFramesPerBuffer, paNoFlag, nullptr, nullptr);
    if (error != paNoError)
        throw AudioInputError("The audio input could not be opened: " + paText(error));
    const AudioFormat format{info->defaultSampleRate, static_cast<uint32_t>(input.channelCount), SampleFormat::float32,
                             true};
    // The object holds the library, so Pa_Terminate comes only after the destructor has closed the
    // stream.
    return std::shared_ptr<PortAudioInput>(new PortAudioInput(std::move(library), stream, format));
}

PortAudioInput::PortAudioInput(std::shared_ptr<PortAudioLibrary> library, void* stream, AudioFormat format)
    : library_(std::move(library)), stream_(stream), format_(format)
{
}

PortAudioInput::~PortAudioInput()
{
    stop();
    if (stream_) {
        const std::lock_guard lock(portAudioMutex());
        Pa_CloseStream(stream_);
    }
}

void PortAudioInput::start(BufferHandler handler)
{
    if (thread_.joinable())
        throw AudioInputError("The audio input is already running.");
    const PaError error = Pa_StartStream(stream_);
    if (error != paNoError)
        throw AudioInputError("The audio input could not be started: " + paText(error));
    handler_ = std::move(handler);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        // No capture thread (a thread limit): the stream stops again, so that a later start finds it as it was.
        handler_ = nullptr;
        Pa_StopStream(stream_);
        throw AudioInputError(std::string("The audio input could not be started: ") + error.what());
    }
}

void PortAudioInput::run()
{
    bool streamRunning = true;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A pause stops the stream here, on the capture thread, with the mutex released so
            // that pause, resume and stop never wait on PortAudio.
            if (paused_ && streamRunning) {
                lock.unlock();
                Pa_StopStream(stream_);
                streamRunning = false;
                lock.lock();
            }
            changed_.wait(lock, [this] { return stopping_ || !paused_; });
            if (stopping_)
                break;
        }
        if (!streamRunning) {
            // A failed restart is tried again on the next pass, because the wait finds paused_
            // still false.
            if (Pa_StartStream(stream_) != paNoError)
                continue;
            streamRunning = true;
        }
        auto buffer = PcmBuffer::make(format_, kFramesPerBuffer);
        if (!buffer)
            continue;
        // Without paNonInterleaved, PortAudio writes interleaved frames of every channel from the
        // channel-0 pointer.
        const PaError error = Pa_ReadStream(stream_, buffer->floatChannelData(0), kFramesPerBuffer);
        // An overflow still fills the buffer; other errors mean the device went away.
        if (error != paNoError && error != paInputOverflowed)
            break;
        buffer->setFrameLength(kFramesPerBuffer);
        {
            std::lock_guard lock(mutex_);
            // This is checked after the read, so a buffer captured while stop ran is never
            // delivered.
            if (stopping_)
                break;
        }
        handler_(std::move(*buffer));
    }
    if (streamRunning)
        Pa_StopStream(stream_);
}

void PortAudioInput::pause()
{
    std::lock_guard lock(mutex_);
    // This sets only the flag. The thread stops the stream after the read in progress, so one more
    // buffer may still reach the handler.
    paused_ = true;
}

void PortAudioInput::resume()
{
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void PortAudioInput::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // This also runs from the destructor. When start never ran, there is no thread to join.
    if (thread_.joinable())
        thread_.join();
}

} // namespace parlane::platform
