#include "format/SignatureChain.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "format/Certificate.h"

namespace tw6::fmt::sign {

namespace {

using transcript::Rec;

using RecKey = std::pair<std::uint32_t, std::uint64_t>;  // (type, uid)

std::vector<RecKey> sortedKeys(const std::vector<Rec>& recs) {
    std::vector<RecKey> keys;
    keys.reserve(recs.size());
    for (const Rec& r : recs) keys.emplace_back(r.type, r.uid);
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool contains(const std::vector<RecKey>& sorted, const Rec& r) {
    return std::binary_search(sorted.begin(), sorted.end(), RecKey(r.type, r.uid));
}

// The signature verified over the stored transcript, so the file was signed
// and then changed: name the first change, most telling kind first.
Error describeChange(std::span<const std::uint8_t> storedBytes, std::span<const std::uint8_t> liveBytes) {
    const std::vector<Rec> stored = transcript::parseRecords(storedBytes);
    const std::vector<Rec> live = transcript::parseRecords(liveBytes);
    const std::vector<RecKey> liveKeys = sortedKeys(live);
    const std::vector<RecKey> storedKeys = sortedKeys(stored);

    for (const Rec& s : stored)
        if (!contains(liveKeys, s))
            return Error(ErrorCode::SignChunkRemoved,
                         "signed chunk " + transcript::chunkName(s) + " is missing from the file");
    for (const Rec& l : live)
        if (!contains(storedKeys, l))
            return Error(ErrorCode::SignChunkAdded,
                         "chunk " + transcript::chunkName(l) + " was added after signing (unsigned chunk)");

    const Error differs(ErrorCode::SignChunkMismatch, "live directory differs from the signed transcript");
    if (stored.size() != live.size()) return differs;

    for (std::size_t i = 0; i < stored.size(); ++i)
        if (stored[i].type != live[i].type || stored[i].uid != live[i].uid)
            return Error(ErrorCode::SignReordered,
                         "chunk order differs from the signed transcript (chunks reordered)");

    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Rec& s = stored[i];
        const Rec& l = live[i];
        const char* field = s.hash != l.hash ? "content hash"
                            : s.length != l.length ? "length"
                            : s.flags != l.flags ? "flags"
                                                 : nullptr;
        if (field)
            return Error(ErrorCode::SignChunkMismatch, "chunk " + transcript::chunkName(s) + ": " + field +
                                                           " differs from the signed transcript");
    }
    // Equal records but unequal bytes: only a live transcript with a torn
    // tail gets here. It is still not what was signed, so it never passes.
    return differs;
}

}  // namespace

Result<ProvenanceInfo> verifyChain(const ChainInputs& in) {
    if (in.model == nullptr || in.payload == nullptr)
        return Error(ErrorCode::SignInvalid, "verifyChain: missing inputs (internal)");
    const SignPayload& payload = *in.payload;

    auto decoded = decodePublisherCert(*in.model);
    if (!decoded.ok()) return decoded.takeError();
    if (!decoded.value().has_value())
        return Error(ErrorCode::CertMissing, "SIGNED file carries no publisher certificate (MTAD key 15)");
    const PublisherCert& cert = *decoded.value();

    if (payload.publisher_id != cert.publisher_id)
        return Error(ErrorCode::CertInvalid, "SIGN publisher_id '" + payload.publisher_id +
                                                 "' does not match the certificate's '" + cert.publisher_id +
                                                 "'");

    // The window is tested at the time the signature covers, so a library
    // signed while its certificate was valid stays valid after it expires.
    TW6_TRY(verifyPublisherCert(cert, in.rootKey, payload.signing_time));

    const bool unchanged = in.transcript.size() == payload.records.size() &&
                           std::equal(in.transcript.begin(), in.transcript.end(), payload.records.begin());
    if (unchanged) {
        // Verifying over the live transcript (not the stored copy) is what
        // ties the signature to the chunks actually present.
        const auto message = signMessage(in.transcript, payload.signing_time);
        if (!ed25519::verify(message, cert.pubkey, payload.signature))
            return Error(ErrorCode::SignatureInvalid,
                         "file signature by '" + cert.publisher_id +
                             "' does not verify over the transcript (wrong key or forged signature)");
        return Result<ProvenanceInfo>::success(signedProvenance(cert.publisher_id, cert.name));
    }

    // The stored transcript is only trusted once the signature covers it;
    // until then nothing it says about the chunks is reported.
    const auto storedMessage = signMessage(payload.records, payload.signing_time);
    if (!ed25519::verify(storedMessage, cert.pubkey, payload.signature))
        return Error(ErrorCode::SignatureInvalid,
                     "file signature by '" + cert.publisher_id +
                         "' verifies neither over the live directory nor over its own stored transcript");
    return describeChange(payload.records, in.transcript);
}

}  // namespace tw6::fmt::sign
