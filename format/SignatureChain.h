// The whole trust chain of a signed library: root key -> publisher
// certificate -> file signature over the transcript of the file's chunks.
// Any break fails the open; the provenance is what a complete chain yields.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/Ed25519.h"
#include "format/MtadChunk.h"
#include "format/Provenance.h"
#include "format/Result.h"
#include "format/Signature.h"

namespace tw6::fmt::sign {

// What the opener hands over once the signature slot has been parsed.
struct ChainInputs {
    // The file's decoded library metadata; its key 15 holds the publisher
    // certificate.
    const MtadModel* model = nullptr;
    // The live transcript: one appendTranscriptRecord per chunk of the file
    // (every chunk but DIRC and SIGN), in ascending offset.
    std::span<const std::uint8_t> transcript;
    // What parseSignSlot returned.
    const SignPayload* payload = nullptr;
    // compiledRootPublicKey() in every real open.
    ed25519::PublicKey rootKey{};
};

// Certificate, root signature, validity window at the signing time, then the
// file signature; when the signature only covers the stored transcript, the
// first difference between it and the live one is reported.
Result<ProvenanceInfo> verifyChain(const ChainInputs& inputs);

}  // namespace tw6::fmt::sign
