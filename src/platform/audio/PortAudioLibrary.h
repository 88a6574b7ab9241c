#pragma once
// PortAudio's library-wide state, held for as long as a stream of ours is open (PortAudio counts the holds).
// PortAudio is not thread-safe: starting, ending, device queries and opening or closing a stream go one at a
// time through portAudioMutex (two microphone probes on workers at once crashed inside Pa_Initialize).

#include "platform/audio/AudioInput.h"
#include "platform/audio/AudioSystemMessages.h"

#include <portaudio.h>

#include <mutex>

namespace parlane::platform {

inline std::mutex& portAudioMutex()
{
    static std::mutex mutex;
    return mutex;
}

class PortAudioLibrary {
public:
    // Throws AudioInputError when the audio system cannot start.
    PortAudioLibrary()
    {
        routeAudioSystemMessagesToLog();
        const std::lock_guard lock(portAudioMutex());
        if (const PaError error = Pa_Initialize(); error != paNoError)
            throw AudioInputError(std::string("The audio system could not start: ") + Pa_GetErrorText(error));
    }
    ~PortAudioLibrary()
    {
        const std::lock_guard lock(portAudioMutex());
        Pa_Terminate();
    }
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

} // namespace parlane::platform
