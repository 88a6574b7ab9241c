#pragma once
#include <string_view>

namespace murmurik {

// Which of the recognizer's decoder states a call uses.
enum class AudioSource { microphone, system };

inline std::string_view toString(AudioSource source)
{
    return source == AudioSource::microphone ? "microphone" : "system";
}

} // namespace murmurik
