#pragma once
// The audio engine's switch for tests: with CORWIN_AUDIO_OUTPUT=none no sound
// reaches a device. Qt's player picks its sink among the GStreamer audio
// sinks by rank; with every one of them ranked out, it falls back to a silent
// sink that still keeps real time, so playback progresses as it would.

namespace corwin::media {

// Whether CORWIN_AUDIO_OUTPUT is "none".
bool silentOutput();

// Takes every audio sink of the process's GStreamer registry out of the
// automatic choice. Once per process; it affects every player made after it.
void muteAudioSinks();

}  // namespace corwin::media
