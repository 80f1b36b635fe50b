/*
 * Turns the outcome of signature checking into a ProvenanceInfo with its display label.
 * userProvenance and signedProvenance set the kind first and derive the chip from it, so the two
 * agree. Neither verifies anything: signedProvenance relies on its caller having checked the
 * signature chain.
 */
#include "format/Provenance.h"

namespace tw6::fmt::sign {

namespace {

constexpr std::string_view kFactoryChip = "FACTORY";
constexpr std::string_view kUserChip = "USER";
// A blank and U+2713 CHECK MARK in UTF-8, put after a publisher's name.
constexpr std::string_view kPublisherChipSuffix = " \xE2\x9C\x93";

}  // namespace

std::string provenanceChipText(Provenance kind, std::string_view name) {
    switch (kind) {
    case Provenance::Factory:
        return std::string(kFactoryChip);
    case Provenance::Publisher: {
        std::string chip(name);
        chip += kPublisherChipSuffix;
        return chip;
    }
    case Provenance::User:
        return std::string(kUserChip);
    }
    return {};
}

bool isFactoryPublisher(std::string_view publisherId) {
    return publisherId.size() == kFactoryPublisherId.size() && publisherId == kFactoryPublisherId;
}

ProvenanceInfo userProvenance() {
    ProvenanceInfo info;
    info.kind = Provenance::User;
    info.chip = provenanceChipText(Provenance::User, {});
    return info;
}

ProvenanceInfo signedProvenance(std::string_view publisherId, std::string_view publisherName) {
    ProvenanceInfo info;
    info.kind = isFactoryPublisher(publisherId) ? Provenance::Factory : Provenance::Publisher;
    info.signedFile = true;
    info.publisherId = std::string(publisherId);
    info.publisherName = std::string(publisherName);
    // Reads the kind and name stored above, so it must come after them. For the factory kind the
    // name is ignored and the chip is "FACTORY".
    info.chip = provenanceChipText(info.kind, info.publisherName);
    return info;
}

}  // namespace tw6::fmt::sign
