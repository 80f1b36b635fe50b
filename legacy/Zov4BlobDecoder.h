// The decoder of version 4.0 legacy FLAC payloads: checks the stored CRC-32,
// then decodes the FLAC stream to packed PCM of the slot's declared geometry.
// Used by the legacy reader's decode workers, the conversion and hit decoding.
#pragma once

#include "legacy/LegacyZovFile.h"

namespace tw6::fmt {

// A fresh decoder. It keeps no state, so one may be called from several
// threads at once.
zov::Zov4BlobDecoder makeZov4FlacBlobDecoder();

}  // namespace tw6::fmt
