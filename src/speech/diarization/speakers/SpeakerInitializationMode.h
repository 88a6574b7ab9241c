#pragma once
// How loading known speakers treats an id that is already taken.
namespace murmurik {

enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

} // namespace murmurik
