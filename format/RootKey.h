// The root public key: the one Ed25519 key, built into the program, under
// which every publisher certificate must be signed.
#pragma once

#include "format/Ed25519.h"

namespace tw6::fmt::sign {

// The compiled-in root key, assembled on the first call (thread-safe) and
// kept for the life of the process.
const ed25519::PublicKey& compiledRootPublicKey();

}  // namespace tw6::fmt::sign
