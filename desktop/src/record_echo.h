// The echo canceller of recordings: removes from the microphone what the
// speakers played, 10 ms at a time, with the audio processing library
// (echo cancellation on; noise suppression and gain control off; both
// streams 48 kHz mono). The recorder reaches it through the C functions
// kelu_echo_new, kelu_echo_cancel and kelu_echo_free (native/recording/
// record_audio.h); it is used on the recorder's write thread only.
#pragma once

namespace record_echo {

inline constexpr int kChunkFrames = 480;

struct Echo;

}  // namespace record_echo
