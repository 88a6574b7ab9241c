#pragma once
// PortAudio's library-wide state, held for as long as a stream of ours is open (PortAudio counts the holds).

#include "platform/audio/AudioInput.h"

#include <portaudio.h>

namespace parlane::platform {

class PortAudioLibrary {
public:
    // Throws AudioInputError when the audio system cannot start.
    PortAudioLibrary()
    {
        if (const PaError error = Pa_Initialize(); error != paNoError)
            throw AudioInputError(std::string("The audio system could not start: ") + Pa_GetErrorText(error));
    }
    ~PortAudioLibrary() { Pa_Terminate(); }
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

} // namespace parlane::platform
