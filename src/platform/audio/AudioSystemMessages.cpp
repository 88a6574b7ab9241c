/*
 * Sends ALSA and JACK library messages to an "AudioSystem" logger at debug level, by handlers
 * installed once.
 */
#include "platform/audio/AudioSystemMessages.h"

#include "platform/log/Logger.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace parlane::platform {
namespace {

const Logger& audioSystemLogger()
{
    // Made on the first message, with thread-safe initialisation of the local static.
    static const Logger log("AudioSystem");
    return log;
}

void alsaMessage(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to the 511 characters that fit the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    audioSystemLogger().logf(LogLevel::debug, "ALSA {}:{} {}: {}", file ? file : "", line, function ? function : "",
                             text);
}

void jackMessage(const char* text)
{
    audioSystemLogger().debug(std::string("JACK: ") + (text ? text : ""));
}

} // namespace

void routeAudioSystemMessagesToLog()
{
    // call_once lets any number of callers, on any threads, install the handlers exactly once.
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsaMessage);
        jack_set_error_function(&jackMessage);
        jack_set_info_function(&jackMessage);
    });
}

} // namespace parlane::platform
