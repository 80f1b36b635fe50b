// AiffLayout is the check an AIFF or AIFF-C file passes before the toolkit's
// AIFF reader is given it. That reader believes every declaration it meets:
// a frame wider than its read buffer makes its read loop spin for ever,
// marker and comment counts send it reading and storing entries far past
// their chunk (and past the end of the file), an instrument chunk's length is
// allocated as it stands, a sample width it has no conversion for leaves the
// audio unwritten, and a missing or misplaced sound chunk has it read audio
// from wherever its stream happens to be; markers, comments and category
// tags cost it far more time and memory than their bytes. The check walks
// the chunks as that reader walks them, reading only what it reads, and says
// whether the file may be handed over.
#pragma once

namespace juce {
class InputStream;
}

namespace tw6::maker {

enum class AiffLayout {
    NotAiff,          // no "FORM" header of type "AIFF" or "AIFC": the check has no say
    Sound,            // the toolkit's reader may open it (it may still decline it)
    NotMonoOrStereo,  // it would open with a channel count other than 1 or 2
    Unsafe,           // the toolkit's reader must not see it
};

// Reads headers only, never the audio; leaves the stream where it found it.
AiffLayout checkAiffLayout(juce::InputStream& stream);

}  // namespace tw6::maker
