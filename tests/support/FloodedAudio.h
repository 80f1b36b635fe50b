// WAV and AIFF files whose metadata comes in a quantity a reader must not
// spend time or memory on in proportion to its square: tens of thousands of
// cue points and labels, labels of length zero, and floods of empty chunks,
// each before a short sound. Made at any size, so that the tests need not
// commit megabytes of them.
#pragma once

#include "support/LibraryFiles.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tw6::test {

struct FloodedAudio {
    std::string name;  // with the extension of its container
    Bytes bytes;
    std::size_t frames;  // the mono 16-bit sound it holds
    // The flood follows the sound, where editors store markers; before it,
    // a reader meets the flood first and may give up on the file.
    bool afterAudio;
};

// One file of each kind, each about `bytes` long, with the flood after the
// sound and again before it: a cue chunk of points; a LIST/adtl chunk of
// labels; a LIST/adtl chunk of labels that declare no length; WAV "inst"
// chunks, AIFF "basc" and "INST" chunks, all empty.
std::vector<FloodedAudio> floodedAudioFiles(std::size_t bytes);

}  // namespace tw6::test
