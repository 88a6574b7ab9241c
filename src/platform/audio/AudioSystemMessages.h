#pragma once
// ALSA and JACK write their own lines on standard error while PortAudio looks for devices: on a computer without a
// sound card or a JACK server, some hundred lines on every start. Those lines go to the log at debug level instead;
// what matters to the user (no input device) is said once by whoever opens the input.

namespace parlane::platform {

// Installs the handlers once; safe to call from any thread, before PortAudio starts.
void routeAudioSystemMessagesToLog();

} // namespace parlane::platform
