// Provenance: where an opened library comes from, as far as its signature
// proves it. Decided once while a file is opened and fixed for the life of
// the open file; programs use it to refuse overwriting signed content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/Result.h"

namespace tw6::fmt::sign {

enum class Provenance : std::uint32_t {
    // 0 is "not decided yet": the value of a default-made ProvenanceInfo.
    Factory = 1,    // signed under the factory publisher's certificate
    Publisher = 2,  // signed under any other certificate that verified
    User = 3,       // not signed
};

// The publisher_id of the maker's own factory publisher. Compared byte for
// byte, whole text, no case folding or trimming: a look-alike id in another
// letter case is an ordinary publisher.
inline constexpr std::string_view kFactoryPublisherId = "org.zovlibrary.factory.kits";

struct ProvenanceInfo {
    Provenance kind{};  // 0 until decided
    bool signedFile = false;
    std::string publisherId;    // the certificate's publisher_id; empty for User
    std::string publisherName;  // the certificate's name; empty for User
    std::string chip;           // short display label
    Error verifyError;          // always the default {ReadIo, ""} in an open file
};

// The display label of a kind: "FACTORY", name + " ✓", or "USER". Any other
// value (an undecided provenance) gives an empty label.
std::string provenanceChipText(Provenance kind, std::string_view name);

// Whether a certificate's publisher_id names the factory publisher.
bool isFactoryPublisher(std::string_view publisherId);

// The provenance of an unsigned file.
ProvenanceInfo userProvenance();

// The provenance of a file whose signature chain verified under a
// certificate with this id and display name.
ProvenanceInfo signedProvenance(std::string_view publisherId, std::string_view publisherName);

}  // namespace tw6::fmt::sign
