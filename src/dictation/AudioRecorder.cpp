/*
 * Records a take on two threads. The capture callback only enqueues buffers under queueMutex_. The
 * worker started by start() takes them in order and, under mutex_, mixes them to mono when a
 * channel mix was chosen, measures the RMS level, resamples to 16 kHz and appends the result to
 * the WAV file. Levels are pushed to the levels stream outside mutex_ and counted in deliveries_,
 * so stop() can wait for them before finishing the stream. stop() drains the queue itself after
 * stopping the input. The recording's path is listed in inUse_ from a successful start until the
 * recorder is destroyed or started again.
 */
#include "dictation/AudioRecorder.h"

#include "dictation/SilenceMonitor.h"
#include "platform/audio/PortAudioInput.h"
#include "platform/base/Uuid.h"
#include "platform/files/FileOps.h"
#include "platform/files/Folders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

namespace parlane {

using platform::AudioFormat;
using platform::PcmBuffer;

namespace {

constexpr double kTargetRate = 16000;

bool containsLoop(const std::string& name)
{
    // Bytes are lowered through unsigned char, so non-ASCII names never reach tolower as negative
    // values. "Loopback 1" and "LOOP" both match.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("loop") != std::string::npos;
}

} // namespace

// Delegates with a factory that opens the default PortAudio input anew on each start.
AudioRecorder::AudioRecorder(platform::Clock& clock, platform::Library library, std::shared_ptr<RecordingsInUse> inUse)
    : AudioRecorder([] { return std::shared_ptr<platform::AudioInput>(platform::PortAudioInput::openDefault()); },
                    std::make_shared<platform::UnknownAudioDeviceInfo>(), clock, std::move(library), std::move(inUse))
{
}

AudioRecorder::AudioRecorder(platform::AudioInputFactory inputs,
                             std::shared_ptr<const platform::AudioDeviceInfo> deviceInfo, platform::Clock& clock,
                             platform::Library library, std::shared_ptr<RecordingsInUse> inUse)
    : inputs_(std::move(inputs)), deviceInfo_(std::move(deviceInfo)), clock_(clock), library_(std::move(library)),
      inUse_(std::move(inUse))
{
}

AudioRecorder::~AudioRecorder()
{
    std::shared_ptr<platform::AudioInput> input;
    {
        std::lock_guard lock(mutex_);
        input = std::move(input_);
        if (state_ != State::idle)
            setActive(false);
    }
    if (input)
        input->stop();
    {
        std::lock_guard lock(queueMutex_);
        quit_ = true;
    }
    queued_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

std::filesystem::path AudioRecorder::recordingsFolderURL(const platform::Library& library)
{
    const std::filesystem::path folder = library.applicationSupport() / "Parlane" / "Recordings";
    (void)platform::createPrivateDirectories(folder);
    return folder;
}

void AudioRecorder::setActive(bool active)
{
    if (!recordingURL_)
        return;
    if (active)
        inUse_->add(*recordingURL_);
    else
        inUse_->remove(*recordingURL_);
}

uint32_t AudioRecorder::outputCapacity(double sourceRate, uint32_t frames)
{
    // Scales the frame count by the rate ratio and adds one frame of headroom; for example, 4410
    // frames at 44100 Hz give 16000/44100*4410 + 1 = 1601. A zero or negative rate, or a count too
    // large for 32 bits, lands outside the range and gives 0.
    const double capacity = kTargetRate / sourceRate * frames + 1;
    return capacity >= 1 && capacity < 4294967296.0 ? static_cast<uint32_t>(capacity) : 0;
}

std::filesystem::path AudioRecorder::start()
{
    std::lock_guard lock(mutex_);
    // Made by the first start, not with the recorder: a take refused before it records makes no thread, and one
    // that cannot be made (a thread limit) fails the start before anything is opened.
    if (!worker_.joinable())
        worker_ = std::thread([this] { work(); });
    // One recorder serves one take; a repeated start must not leave the earlier input running.
    if (input_) {
        input_->stop();
        input_.reset();
    }
    if (state_ != State::idle)
        setActive(false);

    // Everything from here on is rebuilt per start, so a stopped recorder can start again with a
    // fresh file name.
    input_ = inputs_();
    const AudioFormat inputFormat = input_->format();
    recordingURL_ = recordingsFolderURL(library_) / (platform::Uuid::random().toString() + ".wav");
    targetFormat_ = AudioFormat::floatMono(kTargetRate);
    channelMix_ = chooseChannelMix(inputFormat.channelCount, *deviceInfo_);

    AudioFormat source = inputFormat;
    // With a mix, the converter's source is the mono buffer that mixToMono makes at the input's
    // rate, not the input's own format.
    if (channelMix_) {
        source = AudioFormat::floatMono(inputFormat.sampleRate);
        if (!source.isValid())
            throw RecorderError();
    }
    converter_ = platform::PcmConverter::make(source, *targetFormat_);
    if (!converter_)
        throw RecorderError();

    // Created before capture starts, so the first buffer already has a file to go to.
    audioFile_.emplace(
        platform::AudioFile::createForWriting(*recordingURL_, {kTargetRate, 1, platform::SampleFormat::float32}));
    startTime_ = clock_.now();
    try {
        input_->start([this](PcmBuffer buffer) { enqueue(std::move(buffer)); });
    } catch (...) {
        // A take that never started leaves no empty recording behind.
        audioFile_.reset();
        std::error_code ignored;
        std::filesystem::remove(*recordingURL_, ignored);
        recordingURL_.reset();
        input_.reset();
        throw;
    }
    state_ = State::recording;
    setActive(true);
    return *recordingURL_;
}

// Runs on the capture thread and takes only queueMutex_, so capture is never held up by a recorder
// operation or by a slow level push.
void AudioRecorder::enqueue(PcmBuffer buffer)
{
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(buffer));
    }
    queued_.notify_one();
}

void AudioRecorder::work()
{
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            // Wakes on a new buffer or on quit_. At quit it keeps handling until the queue is
            // empty, so buffers enqueued before the destructor are still written.
            queued_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_ && queue_.empty())
                return;
        }
        std::optional<Handled> handled;
        {
            std::lock_guard lock(mutex_);
            handled = handleNext();
            // Only a buffer that produced both a level and a stream is counted for delivery. Its
            // work on the file is already done either way.
            if (handled && handled->level && handled->stream)
                ++deliveries_;
            else
                handled.reset();
        }
        if (!handled)
            continue;
        // The level goes out after the recorder's lock is released; stop() waits for it before ending the stream.
        handled->stream->push(*handled->level);
        {
            std::lock_guard lock(mutex_);
            --deliveries_;
        }
        delivered_.notify_all();
    }
}

std::optional<AudioRecorder::Handled> AudioRecorder::handleNext()
{
    std::optional<PcmBuffer> buffer;
    {
        // queueMutex_ is only ever taken alone or after mutex_, never the other way round, so the
        // worker, stop() and enqueue cannot deadlock on each other.
        std::lock_guard lock(queueMutex_);
        if (queue_.empty())
            return std::nullopt;
        buffer.emplace(std::move(queue_.front()));
        queue_.pop_front();
    }
    return handleTap(std::move(*buffer));
}

AudioRecorder::Handled AudioRecorder::handleTap(PcmBuffer buffer)
{
    Handled out;
    // A mix that does not fit the buffer drops the whole buffer, with no level and nothing
    // written.
    if (channelMix_) {
        auto mono = mixToMono(buffer, *channelMix_);
        if (!mono)
            return out;
        buffer = std::move(*mono);
    }
    const uint32_t frames = buffer.frameLength();
    // The level comes from the mixed mono channel, or from the first channel of an unmixed input,
    // before conversion. No level is computed when nobody asked for levels.
    if (frames > 0 && rmsContinuation_) {
        out.level = rootMeanSquare(buffer.floatChannelData(0), frames, buffer.stride());
        out.stream = rmsContinuation_;
    }
    if (!converter_ || !targetFormat_ || !audioFile_)
        return out;
    const uint32_t capacity = outputCapacity(buffer.format().sampleRate, frames);
    if (capacity == 0)
        return out;
    auto output = PcmBuffer::make(*targetFormat_, capacity);
    if (!output)
        return out;
    // The buffer is handed over once; after it the converter hears "nothing now", never the end, so it keeps
    // its resampling state for the next buffer.
    auto input = std::make_shared<const PcmBuffer>(std::move(buffer));
    bool given = false;
    std::string errorText;
    const auto status =
        converter_->convert(*output, errorText, [&](uint32_t, platform::ConverterInputStatus& inputStatus) {
            if (given) {
                inputStatus = platform::ConverterInputStatus::noDataNow;
                return std::shared_ptr<const PcmBuffer>();
            }
            given = true;
            inputStatus = platform::ConverterInputStatus::haveData;
            return input;
        });
    // A conversion error or an empty output writes nothing but still returns the level.
    if (status == platform::ConverterOutputStatus::error || output->frameLength() == 0)
        return out;
    try {
        audioFile_->write(*output);
    } catch (const platform::AudioFileError&) {
        // The recording lacks this stretch; the take goes on.
    }
    // A buffer captured before a pause but handled during it counts up to the pause only.
    if (startTime_)
        duration_ = platform::secondsBetween(*startTime_, pausedAt_.value_or(clock_.now()));
    return out;
}

void AudioRecorder::pause()
{
    std::lock_guard lock(mutex_);
    // A second pause is ignored, so the first pause time is kept.
    if (state_ != State::recording || pausedAt_)
        return;
    if (input_)
        input_->pause();
    pausedAt_ = clock_.now();
}

void AudioRecorder::resume()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::recording || !pausedAt_)
        return;
    if (startTime_)
        *startTime_ += clock_.now() - *pausedAt_;
    pausedAt_.reset();
    if (input_) {
        try {
            input_->resume();
        } catch (const std::exception&) {
            // The recorder still counts as recording; the take shows the gap.
        }
    }
}

std::optional<AudioRecorder::Stopped> AudioRecorder::stop()
{
    std::vector<Handled> late;
    std::optional<platform::AsyncStream<float>> stream;
    Stopped result;
    {
        std::lock_guard lock(mutex_);
        // A paused take still stops, because pausing leaves state_ at recording. A second stop, or
        // a stop before start, returns none.
        if (state_ != State::recording || !recordingURL_)
            return std::nullopt;
        if (input_) {
            input_->stop();
            input_.reset();
        }
        // What was captured before the stop still belongs to the take.
        while (auto handled = handleNext())
            late.push_back(std::move(*handled));
        // Cleared only after the drain above, so late buffers of a paused take count duration only
        // up to the pause.
        pausedAt_.reset();
        if (audioFile_) {
            try {
                audioFile_->close();
            } catch (const platform::AudioFileError&) {
            }
        }
        audioFile_.reset();
        converter_.reset();
        targetFormat_.reset();
        channelMix_.reset();
        state_ = State::stopped;
        // Taken out so the worker queues no further level for it. Late levels collected above
        // still go to the stream copies they carry.
        stream = std::move(rmsContinuation_);
        rmsContinuation_.reset();
        result = {*recordingURL_, duration_};
    }
    {
        std::unique_lock lock(mutex_);
        // Waits until a level the worker took before this stop reaches its stream, so the late
        // levels and finish() come after it.
        delivered_.wait(lock, [this] { return deliveries_ == 0; });
    }
    for (const Handled& handled : late)
        if (handled.level && handled.stream)
            handled.stream->push(*handled.level);
    if (stream)
        stream->finish();
    return result;
}

AudioRecorder::State AudioRecorder::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool AudioRecorder::isPaused() const
{
    std::lock_guard lock(mutex_);
    return pausedAt_.has_value();
}

double AudioRecorder::duration() const
{
    std::lock_guard lock(mutex_);
    return duration_;
}

std::optional<std::vector<int>> AudioRecorder::channelMix() const
{
    std::lock_guard lock(mutex_);
    return channelMix_;
}

platform::AsyncStream<float> AudioRecorder::levels()
{
    std::lock_guard lock(mutex_);
    platform::AsyncStream<float> stream;
    // The stream read before gets no further levels.
    rmsContinuation_ = stream;
    return stream;
}

std::optional<std::vector<int>> AudioRecorder::chooseChannelMix(uint32_t channelCount,
                                                                const platform::AudioDeviceInfo& deviceInfo)
{
    // Mono and stereo inputs convert as they come. Only three or more channels are mixed.
    if (channelCount < 3)
        return std::nullopt;
    // Capped at 65536, so a channel index fits an int and the loops stay bounded.
    const int n = static_cast<int>(std::min<uint32_t>(channelCount, 1u << 16));
    const auto device = deviceInfo.defaultInputDevice();

    std::vector<int> candidates;
    for (int c = 0; c < n; ++c) {
        // A channel whose name contains "loop" is left out. A channel with no name, or beyond the
        // listed names, stays a candidate.
        const bool loop = device && static_cast<size_t>(c) < device->channelNames.size() && device->channelNames[c] &&
            containsLoop(*device->channelNames[c]);
        if (!loop)
            candidates.push_back(c);
    }
    // If every channel is a loop channel, all of them become candidates again rather than none.
    if (candidates.empty())
        for (int c = 0; c < n; ++c)
            candidates.push_back(c);

    std::vector<int> mix;
    if (device && device->preferredStereoPair) {
        for (const uint32_t oneBased : {device->preferredStereoPair->first, device->preferredStereoPair->second}) {
            // The preferred pair is 1-based. Each member is kept only if it is a candidate not yet
            // taken, so a pair (3, 3) gives just channel 2.
            const int channel = static_cast<int>(oneBased) - 1;
            if (std::find(candidates.begin(), candidates.end(), channel) != candidates.end() &&
                std::find(mix.begin(), mix.end(), channel) == mix.end())
                mix.push_back(channel);
        }
    }
    if (mix.empty())
        mix.assign(candidates.begin(), candidates.begin() + std::min<size_t>(2, candidates.size()));
    return mix;
}

std::optional<PcmBuffer> AudioRecorder::mixToMono(const PcmBuffer& buffer, const std::vector<int>& channels)
{
    const uint32_t count = buffer.format().channelCount;
    if (channels.empty())
        return std::nullopt;
    // One out-of-range channel refuses the whole mix rather than mixing the rest.
    for (const int c : channels)
        if (c < 0 || static_cast<uint32_t>(c) >= count)
            return std::nullopt;
    const AudioFormat mono = AudioFormat::floatMono(buffer.format().sampleRate);
    if (!mono.isValid())
        return std::nullopt;
    const uint32_t frames = buffer.frameLength();
    auto out = PcmBuffer::make(mono, frames);
    if (!out)
        return std::nullopt;
    float* dst = out->floatChannelData(0);
    std::fill(dst, dst + frames, 0.0f);
    const uint32_t stride = buffer.stride();
    for (const int c : channels) {
        // Interleaved data starts at channel c's offset into the single block; planar data has a
        // block per channel. Both are read at stride.
        const float* src = buffer.format().interleaved ? buffer.floatChannelData(0) + c : buffer.floatChannelData(c);
        for (uint32_t i = 0; i < frames; ++i)
            dst[i] += src[static_cast<size_t>(i) * stride];
    }
    // Dividing by the channel count gives the mean, so channels at 0.5 and 0.3 give 0.4.
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (uint32_t i = 0; i < frames; ++i)
        dst[i] *= scale;
    out->setFrameLength(frames);
    return out;
}

} // namespace parlane
