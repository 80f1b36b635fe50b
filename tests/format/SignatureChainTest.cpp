/*
 * Checks how verifyChain decides who stands behind a signed library and which fault it names first
 * when several are present, then repeats the main outcomes through Zov6File::open on files written
 * to disk. The in-memory fixture keeps the chunk list, certificate, SIGN payload and live
 * transcript apart, so a test can sign once and then disturb one of them. sign() has to run after
 * a change that should count as signed, while live alone is rebuilt after a change that should
 * count as made later. The file fixture gets the same effect by signing one chunk list and
 * assembling the file from another.
 */
#include "format/SignatureChain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/Certificate.h"
#include "format/Container.h"
#include "format/RootKey.h"
#include "format/Zov6Reader.h"
#include "support/LibraryFiles.h"
#include "support/SigningKit.h"

namespace tw6::fmt::sign {
namespace {

using test::Bytes;
using test::TestChunk;

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// A small signed library: the chunks as they stand in the file (every chunk
// but DIRC and SIGN, ascending offset), the certificate in the metadata's
// kept entries, and a SIGN payload made by the publisher over the chunks.
class SignedLibrary : public ::testing::Test {
protected:
    // Must stay above cert: members are initialised in declaration order, and the initialiser of
    // cert reads this key pair.
    test::KeyPair publisher = test::keyPairFromSeedByte(0x42);
    // The validity window is 1000 to 2000 and signingTime starts in its middle, so tests that do
    // not touch the time cannot fail on the window.
    PublisherCert cert = test::issueCert("com.example.drums", "Example Drums", publisher, 1000, 2000);
    std::uint64_t signingTime = 1500;
    // Tests address these by position: 0 MTAD, 1 SMPL, 2 PEAK (the one chunk without the critical
    // flag), 3 AUDI uid 1, 4 AUDI uid 2. Reordering or inserting entries changes which chunk the
    // expected messages name.
    std::vector<TestChunk> chunks = {
        {chunk::kMtad, kChunkCritical, 0, filled(30, 0x01)}, {chunk::kSmpl, kChunkCritical, 0, filled(50, 0x02)},
        {chunk::kPeak, 0, 0, filled(16, 0x03)},             {chunk::kAudi, kChunkCritical, 1, filled(200, 0x04)},
        {chunk::kAudi, kChunkCritical, 2, filled(300, 0x05)},
    };
    MtadModel model;
    // An alias into model, so edits made through it reach verifyChain by way of in.model. It has
    // to be declared after model.
    std::vector<RawKv>& extras = model.extras;
    SignPayload payload;
    // Transcript of the chunks as the file holds them now. It does not follow edits to chunks by
    // itself; a test that changes them must assign it again.
    Bytes live;

    void SetUp() override { sign(); }

    // Signs the chunks as they are now; later edits to `chunks` then play the
    // part of changes made after signing.
    void sign() {
        // Replaces the whole list, so sign() can be called repeatedly without piling up
        // certificates. The certificate sits at index 1, behind an unrelated key 12 entry, and
        // tests remove or damage it by that index.
        extras = {{12, test::cborUint(1)}, {kMtadKeyPublisherCert, test::encodeCert(cert)}};
        payload = test::signTranscript(test::transcriptOf(chunks), cert.publisher_id, signingTime, publisher);
        live = test::transcriptOf(chunks);
    }

    void reissue(std::string id, std::string name) {
        // Keeps the publisher key and the window, changing just the identity. Signing again is
        // needed because both the certificate in extras and the publisher id in the payload must
        // carry the new id, or the id comparison would fail first.
        cert = test::issueCert(std::move(id), std::move(name), publisher, 1000, 2000);
        sign();
    }

    Result<ProvenanceInfo> verify() {
        // Reads the fixture at the time of the call, so a test changes members first and calls
        // this afterwards. The intact case passes only if the default root used by issueCert
        // belongs to the compiled public key set here.
        ChainInputs in;
        in.model = &model;
        in.transcript = live;
        in.payload = &payload;
        in.rootKey = compiledRootPublicKey();
        return verifyChain(in);
    }

    void expectFailure(ErrorCode code, const std::string& message) {
        auto r = verify();
        // A failed ASSERT leaves this helper but not the calling test, so loops over cases carry
        // on with the next one. It must come first, since the lines below read an error that a
        // successful result does not have.
        ASSERT_FALSE(r.ok()) << "expected: " << message;
        EXPECT_EQ(r.error().code, code);
        EXPECT_EQ(r.error().message, message);
    }
};

// ----------------------------------------------------------- success ----

TEST_F(SignedLibrary, IntactLibraryIsPublisherContent) {
    auto r = verify();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->kind, Provenance::Publisher);
    EXPECT_TRUE(r->signedFile);
    EXPECT_EQ(r->publisherId, "com.example.drums");
    EXPECT_EQ(r->publisherName, "Example Drums");
    // The chip is the certificate's name, a space and U+2713, written as its three UTF-8 bytes.
    EXPECT_EQ(r->chip, "Example Drums \xE2\x9C\x93");
    // Success is expected to leave ReadIo in this code, so the code by itself does not tell a
    // failure from a pass; the empty message goes with it.
    EXPECT_EQ(r->verifyError.code, ErrorCode::ReadIo);
    EXPECT_EQ(r->verifyError.message, "");
}

TEST_F(SignedLibrary, FactoryPublisherIdMakesFactoryContentWhateverTheName) {
    // The id alone selects Factory. The name still reaches publisherName but is left out of the
    // chip, which is the fixed word FACTORY.
    reissue(std::string(kFactoryPublisherId), "Somebody Else");
    auto r = verify();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->kind, Provenance::Factory);
    EXPECT_TRUE(r->signedFile);
    EXPECT_EQ(r->publisherId, kFactoryPublisherId);
    EXPECT_EQ(r->publisherName, "Somebody Else");
    EXPECT_EQ(r->chip, "FACTORY");
}

TEST_F(SignedLibrary, FactoryIdInAnotherLetterCaseIsOrdinaryPublisherContent) {
    // The id comparison is case sensitive: with KITS in capitals the library gets the Publisher
    // kind and a chip built from its own name, not the factory one.
    reissue("org.zovlibrary.factory.KITS", "Look Alike");
    auto r = verify();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->kind, Provenance::Publisher);
    EXPECT_EQ(r->chip, "Look Alike \xE2\x9C\x93");
}

TEST_F(SignedLibrary, EmptyCertificateNameGivesABareCheckMark) {
    reissue("com.example.drums", "");
    auto r = verify();
    ASSERT_TRUE(r.ok()) << r.error().message;
    // An empty name is accepted, and the separating space stays in front of the check mark because
    // nothing trims the chip.
    EXPECT_EQ(r->chip, " \xE2\x9C\x93");
}

TEST_F(SignedLibrary, WindowIsTestedAtTheSigningTimeAtItsEdges) {
    // Both ends of the window are inclusive. The time compared is the one stored in the payload,
    // and sign() has to run again for it because the signature covers that time.
    for (std::uint64_t t : {std::uint64_t(1000), std::uint64_t(2000)}) {
        signingTime = t;
        sign();
        EXPECT_TRUE(verify().ok()) << t;
    }
}

// ----------------------------------------- certificate and its chain ----

TEST_F(SignedLibrary, MissingInputsAreAnInternalError) {
    // Each of the two inputs leaves one pointer at its default. Either gap must come back as an
    // ordinary error with the same message, before the missing object is read.
    ChainInputs noModel;
    noModel.payload = &payload;
    ChainInputs noPayload;
    noPayload.model = &model;
    for (const ChainInputs* in : {&noModel, &noPayload}) {
        auto r = verifyChain(*in);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::SignInvalid);
        EXPECT_EQ(r.error().message, "verifyChain: missing inputs (internal)");
    }
}

TEST_F(SignedLibrary, NoCertificateIsReportedBeforeAnythingOfThePayload) {
    // Three faults are set up at once: no certificate, a foreign publisher id and a removed chunk.
    // The expected error shows that the certificate lookup comes before the id comparison and the
    // transcript comparison.
    extras.erase(extras.begin() + 1);
    payload.publisher_id = "someone.else";
    chunks.pop_back();
    live = test::transcriptOf(chunks);
    expectFailure(ErrorCode::CertMissing, "SIGNED file carries no publisher certificate (MTAD key 15)");
}

TEST_F(SignedLibrary, UndecodableCertificateKeepsItsOwnError) {
    // A certificate map holding key 1 alone stops the certificate decoder at key 2. The decoder's
    // message has to come through unchanged, with no text from verifyChain around it.
    extras[1].value = test::cborMap({{1, test::cborText("x")}});
    expectFailure(ErrorCode::CertInvalid, "publisher cert: missing key 2");
}

TEST_F(SignedLibrary, PublisherIdMustMatchTheCertificateByteForByte) {
    // The publisher's own key signs the unchanged transcript, so the capital C is the one fault.
    // The signed message consists of a domain, the time and a records digest, without the id, so
    // this comparison is what ties the payload's id to the certificate.
    payload = test::signTranscript(live, "Com.example.drums", signingTime, publisher);
    expectFailure(ErrorCode::CertInvalid,
                  "SIGN publisher_id 'Com.example.drums' does not match the certificate's 'com.example.drums'");
}

TEST_F(SignedLibrary, CertificateFromAnotherRootFailsEvenOutsideItsWindow) {
    const test::KeyPair otherRoot = test::keyPairFromSeedByte(0x99);
    cert = test::issueCert("com.example.drums", "Example Drums", publisher, 1000, 2000, otherRoot);
    // Time 5000 lies outside 1000 to 2000, so this certificate has two faults. The root signature
    // is judged before the window, because the window's own values mean nothing until the root is
    // known to have signed them.
    signingTime = 5000;
    sign();
    expectFailure(ErrorCode::CertChainInvalid, "publisher cert 'com.example.drums' is not signed by the root key "
                                               "(its root signature does not verify)");
}

TEST_F(SignedLibrary, SigningTimeOutsideTheWindowFails) {
    // One step beyond either inclusive edge. Signing again at that time keeps the file signature
    // valid, which leaves the window as the sole reason to fail.
    for (std::uint64_t t : {std::uint64_t(999), std::uint64_t(2001)}) {
        signingTime = t;
        sign();
        expectFailure(ErrorCode::CertExpired, "publisher cert 'com.example.drums' validity [1000,2000] does not "
                                              "cover the verification time " +
                                                  std::to_string(t));
    }
}

// ------------------------------------------------- the file signature ----

TEST_F(SignedLibrary, SignatureByAnotherKeyFails) {
    // The id still matches the certificate, but key 0x43 made the signature instead of 0x42. The
    // check must use the public key the certificate vouches for, not merely the id.
    payload = test::signTranscript(live, cert.publisher_id, signingTime, test::keyPairFromSeedByte(0x43));
    expectFailure(ErrorCode::SignatureInvalid, "file signature by 'com.example.drums' does not verify over the "
                                               "transcript (wrong key or forged signature)");
}

TEST_F(SignedLibrary, SigningTimeIsCoveredByTheSignature) {
    // Moving 1500 to 1501 passes the window check, so the failure can come only from the time
    // being part of the signed message.
    payload.signing_time += 1;  // still inside the window
    expectFailure(ErrorCode::SignatureInvalid, "file signature by 'com.example.drums' does not verify over the "
                                               "transcript (wrong key or forged signature)");
}

TEST_F(SignedLibrary, ChangedFileWithAForgedSignatureFailsAsForgedNotAsChanged) {
    // With the signature broken it fits neither the live transcript nor the stored records. The
    // stored records then prove nothing about what was signed, so the removed chunk must not be
    // reported by name.
    payload.signature[10] ^= 1;
    chunks.pop_back();
    live = test::transcriptOf(chunks);
    expectFailure(ErrorCode::SignatureInvalid, "file signature by 'com.example.drums' verifies neither over the "
                                               "live directory nor over its own stored transcript");
}

TEST_F(SignedLibrary, StoredRecordsEditedToMatchAChangedFileDoNotVerify) {
    // Here the stored records and the live transcript agree, yet the signature was made over the
    // earlier records. Agreement between the two is therefore not enough; the signature has to
    // verify over them as well.
    chunks[4].payload[0] ^= 1;
    live = test::transcriptOf(chunks);
    payload.records = live;  // transcript replaced, signature kept
    expectFailure(ErrorCode::SignatureInvalid, "file signature by 'com.example.drums' does not verify over the "
                                               "transcript (wrong key or forged signature)");
}

// ------------------------------------------ changes made after signing ----

struct ChangeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(std::vector<TestChunk>&);
    ErrorCode code;
    std::string message;
};

TEST_F(SignedLibrary, EveryChangeAfterSigningIsNamed) {
    // Chunks are matched by type and uid. Renumbering AUDI 2 to 3 is thus one removal plus one
    // addition, and a removal is reported ahead of an addition. Changing flags is reported as a
    // content hash difference because the hash covers the header. With all chunks gone, the first
    // signed record, MTAD, is the one named.
    const std::vector<ChangeCase> cases = {
        {"content changed, same length",
         [](std::vector<TestChunk>& c) { c[4].payload[123] ^= 0x40; }, ErrorCode::SignChunkMismatch,
         "chunk 'AUDI' uid 2: content hash differs from the signed transcript"},
        {"content grew", [](std::vector<TestChunk>& c) { c[1].payload.push_back(0); },
         ErrorCode::SignChunkMismatch, "chunk 'SMPL' uid 0: content hash differs from the signed transcript"},
        {"flags changed", [](std::vector<TestChunk>& c) { c[2].flags = kChunkCritical; },
         ErrorCode::SignChunkMismatch, "chunk 'PEAK' uid 0: content hash differs from the signed transcript"},
        {"two chunks swapped", [](std::vector<TestChunk>& c) { std::swap(c[1], c[2]); }, ErrorCode::SignReordered,
         "chunk order differs from the signed transcript (chunks reordered)"},
        {"chunk added",
         [](std::vector<TestChunk>& c) { c.push_back({chunk::kXtra, 0, 0, Bytes{1}}); }, ErrorCode::SignChunkAdded,
         "chunk 'XTRA' uid 0 was added after signing (unsigned chunk)"},
        {"chunk removed", [](std::vector<TestChunk>& c) { c.erase(c.begin() + 3); }, ErrorCode::SignChunkRemoved,
         "signed chunk 'AUDI' uid 1 is missing from the file"},
        {"one removed, one added",
         [](std::vector<TestChunk>& c) {
             c.push_back({chunk::kXtra, 0, 0, Bytes{1}});
             c.erase(c.begin() + 2);
         },
         ErrorCode::SignChunkRemoved, "signed chunk 'PEAK' uid 0 is missing from the file"},
        {"uid renumbered", [](std::vector<TestChunk>& c) { c[4].uid = 3; }, ErrorCode::SignChunkRemoved,
         "signed chunk 'AUDI' uid 2 is missing from the file"},
        {"all chunks gone", [](std::vector<TestChunk>& c) { c.clear(); }, ErrorCode::SignChunkRemoved,
         "signed chunk 'MTAD' uid 0 is missing from the file"},
    };
    // Each case starts from this copy, so one change does not leak into the next.
    const std::vector<TestChunk> original = chunks;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        chunks = original;
        c.change(chunks);
        // Only the live side is rebuilt; sign() is deliberately left out. The payload from SetUp
        // still verifies over its own stored records, and that is what allows the difference to be
        // named.
        live = test::transcriptOf(chunks);
        expectFailure(c.code, c.message);
    }
}

// A chunk's hash covers its header, so a real file cannot change a length or
// flags word without changing the hash; records built by hand show which
// field is named when several differ.
TEST_F(SignedLibrary, FirstDifferingFieldIsNamedHashThenLengthThenFlags) {
    struct FieldCase {
        const char* name;
        // The length delta is added and the flags delta is XORed into the record, so a delta of 0
        // leaves that field as signed.
        std::uint64_t lengthDelta;
        std::uint32_t flagsDelta;
        bool hash;
        std::string field;
    };
    const std::vector<FieldCase> cases = {
        {"hash, length and flags", 1, 1, true, "content hash"},
        {"length and flags", 1, 1, false, "length"},
        {"flags only", 0, 2, false, "flags"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the live transcript record by record in the signed order, so that the one
        // altered record is the sole difference.
        live.clear();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const TestChunk& ch = chunks[i];
            Hash128 h = test::chunkHash(ch);
            std::uint64_t length = ch.payload.size();
            std::uint32_t flags = ch.flags;
            // Index 3 is AUDI uid 1. In the second row its length becomes 201 instead of 200 while
            // its hash stays as signed, a pairing that transcriptOf would not produce.
            if (i == 3) {
                length += c.lengthDelta;
                flags ^= c.flagsDelta;
                if (c.hash) h[0] ^= 1;
            }
            appendTranscriptRecord(live, ch.type, flags, length, ch.uid, h);
        }
        expectFailure(ErrorCode::SignChunkMismatch,
                      "chunk 'AUDI' uid 1: " + c.field + " differs from the signed transcript");
    }
}

TEST_F(SignedLibrary, SignedTranscriptRepeatingAChunkDiffersFromTheFile) {
    Bytes records = live;
    // Records are 40 bytes, so this copies bytes 120 to 159 and the signed transcript grows from
    // 200 to 240 bytes. No chunk is missing, added or altered, which leaves just the general
    // message. Copying from live rather than from records keeps the source iterators valid while
    // records grows.
    records.insert(records.end(), live.begin() + 3 * 40, live.begin() + 4 * 40);  // 'AUDI' uid 1 twice
    payload = test::signTranscript(records, cert.publisher_id, signingTime, publisher);
    expectFailure(ErrorCode::SignChunkMismatch, "live directory differs from the signed transcript");
}

TEST_F(SignedLibrary, LiveTranscriptWithATornTailNeverPasses) {
    // Leaves 201 bytes, that is five whole records and one stray byte. transcript::parseRecords
    // ignores such a tail, so comparing parsed records alone would find no difference; the bytes
    // as a whole have to match.
    live.push_back(0);
    expectFailure(ErrorCode::SignChunkMismatch, "live directory differs from the signed transcript");
}

// -------------------------------------------------------- slot to chain ----

// The road an opener takes: the slot bytes after the directory, parsed, then
// the chain checked against the transcript of the chunks it found.
TEST_F(SignedLibrary, SlotParsedFromFileBytesVerifiesThroughTheCompiledRootKey) {
    const Bytes slot = test::frameSlot(chunk::kSign, 0, 0, test::encodeSignPayload(payload), 12);
    auto parsed = parseSignSlot(slot);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ChainInputs in;
    in.model = &model;
    in.transcript = live;
    // Points into parsed, which must therefore outlive the verifyChain call.
    in.payload = &parsed.value();
    in.rootKey = compiledRootPublicKey();
    auto r = verifyChain(in);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->kind, Provenance::Publisher);
}

// ------------------------------------------------ whole library files ----

// A library written by the writer with a certificate in its metadata, then
// signed as a publisher would sign it, and opened from disk.
class SignedLibraryFile : public ::testing::Test {
protected:
    test::TempDir dir;
    test::KeyPair publisher = test::keyPairFromSeedByte(0x51);
    // Empty until writeWithCertificate has run; tests call it before they use this list or
    // indexOf.
    std::vector<test::RawChunk> chunks;

    // Writes a three-sample library carrying a certificate for `id`/`name`
    // issued by `root`, and keeps its chunks.
    void writeWithCertificate(const std::string& id, const std::string& name,
                              const test::KeyPair& root = test::testRootKeyPair()) {
        test::BuiltLibrary lib = test::makeLibrary({});
        // The certificate goes into the metadata before the library is written, so it becomes part
        // of the chunks that are later signed. The written file is then split, because the
        // signature slot is put in when the chunks are assembled again.
        test::putCertificate(lib.model.mtad, test::issueCert(id, name, publisher, 1000, 2000, root));
        chunks = test::splitFile(test::writeLibrary(lib));
        ASSERT_FALSE(chunks.empty());
    }

    Result<Zov6File> open(const Bytes& bytes, const Zov6ReaderPolicy& policy = {}) {
        // Each call writes the same name, so a later file replaces the earlier one within a test.
        const std::string path = dir.file("library.zov6");
        test::writeFile(path, bytes);
        return Zov6File::open(path, policy);
    }

    Bytes signedFile(const std::vector<test::RawChunk>& signedChunks, const std::vector<test::RawChunk>& fileChunks,
                     const std::string& id) {
        // signedChunks is what the publisher saw and fileChunks is what ends up in the file;
        // passing different lists stands for a change after signing. The id must equal the
        // certificate's, and 1500 lies inside the window that writeWithCertificate sets.
        test::AssembleOptions options;
        options.superblockFlags = kSbSigned;
        options.signatureSlot = test::signedSlotFor(signedChunks, id, 1500, publisher);
        return test::assembleFile(fileChunks, options);
    }

    std::size_t indexOf(ChunkType type) const {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].type == type) return i;
        // Marks the test as failed without stopping it. The 0 returned afterwards is a usable
        // index only because writeWithCertificate asserts that chunks is not empty.
        ADD_FAILURE() << "no such chunk";
        return 0;
    }
};

TEST_F(SignedLibraryFile, PublisherSignedLibraryOpensAsPublisherContent) {
    writeWithCertificate("com.example.drums", "Example Drums");
    auto f = open(signedFile(chunks, chunks, "com.example.drums"));
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->provenance.kind, Provenance::Publisher);
    EXPECT_TRUE(f->provenance.signedFile);
    EXPECT_EQ(f->provenance.publisherId, "com.example.drums");
    EXPECT_EQ(f->provenance.publisherName, "Example Drums");
    EXPECT_EQ(f->provenance.chip, "Example Drums \xE2\x9C\x93");
}

TEST_F(SignedLibraryFile, FactorySignedLibraryOpensAsFactoryContent) {
    writeWithCertificate(std::string(kFactoryPublisherId), "Example Drums");
    auto f = open(signedFile(chunks, chunks, std::string(kFactoryPublisherId)));
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->provenance.kind, Provenance::Factory);
    EXPECT_TRUE(f->provenance.signedFile);
    EXPECT_EQ(f->provenance.chip, "FACTORY");
}

// Saving never signs: the certificate may travel in the metadata, but without
// the signed flag nothing reads it.
TEST_F(SignedLibraryFile, UnsignedLibraryWithACertificateOpensAsUserContent) {
    // Even the factory id has no effect here: without the signed flag the kind is User, and the
    // publisher fields stay empty.
    writeWithCertificate(std::string(kFactoryPublisherId), "Factory");
    auto f = open(test::assembleFile(chunks));
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->provenance.kind, Provenance::User);
    EXPECT_FALSE(f->provenance.signedFile);
    EXPECT_EQ(f->provenance.publisherId, "");
    EXPECT_EQ(f->provenance.publisherName, "");
    EXPECT_EQ(f->provenance.chip, "USER");
}

TEST_F(SignedLibraryFile, CertificateOfAnotherRootFailsTheOpen) {
    // Signature and chunks agree in this file; the issuing root is the one thing wrong, and the
    // chain's error code must reach the caller of open unchanged.
    writeWithCertificate("com.example.drums", "Example Drums", test::keyPairFromSeedByte(0x99));
    auto f = open(signedFile(chunks, chunks, "com.example.drums"));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, ErrorCode::CertChainInvalid);
}

TEST_F(SignedLibraryFile, AudioChangedAfterSigningFailsTheOpenNamingTheChunk) {
    writeWithCertificate("com.example.drums", "Example Drums");
    // The change is made on a copy because signedFile still needs the original list to sign.
    std::vector<test::RawChunk> changed = chunks;
    test::RawChunk& audio = changed[indexOf(chunk::kAudi)];
    audio.payload.back() ^= 0x01;  // a PCM byte past the payload head
    auto f = open(signedFile(chunks, changed, "com.example.drums"));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, ErrorCode::SignChunkMismatch);
    EXPECT_EQ(f.error().message,
              "chunk 'AUDI' uid " + std::to_string(audio.uid) + ": content hash differs from the signed transcript");
}

TEST_F(SignedLibraryFile, ChunkAddedOrRemovedAfterSigningFailsTheOpen) {
    writeWithCertificate("com.example.drums", "Example Drums");
    std::vector<test::RawChunk> withExtra = chunks;
    withExtra.push_back({chunk::kXtra, 0, 4, Bytes{1, 2, 3}, true});

    auto added = open(signedFile(chunks, withExtra, "com.example.drums"));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().code, ErrorCode::SignChunkAdded);
    EXPECT_EQ(added.error().message, "chunk 'XTRA' uid 4 was added after signing (unsigned chunk)");

    // The same two lists with their roles exchanged: the extra chunk was signed but is not in the
    // file, so the error turns from added to removed.
    auto removed = open(signedFile(withExtra, chunks, "com.example.drums"));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, ErrorCode::SignChunkRemoved);
    EXPECT_EQ(removed.error().message, "signed chunk 'XTRA' uid 4 is missing from the file");
}

// The slot is looked for after the padded directory chunk the search found,
// or, when the directory had to be rebuilt from the scanned chunks, at the
// first SIGN chunk the scan met; without either there is nothing to verify.
TEST_F(SignedLibraryFile, SignatureSlotIsFoundWhereverTheDirectoryCameFrom) {
    writeWithCertificate("com.example.drums", "Example Drums");
    const auto dirOffset = [](const Bytes& f) { return loadLe64(f.data() + 16); };
    // Moves the directory offset 16 bytes too low in both places that hold it, the superblock at
    // byte 16 and the start of the footer. Leaving either one right would give the reader a way to
    // the directory without scanning.
    const auto pointersWrong = [&](Bytes& f) {
        const std::uint64_t wrong = dirOffset(f) - 16;
        test::putLe64(f, 16, wrong);
        test::resealSuperblock(f);
        test::putLe64(f, f.size() - kFooterBytes, wrong);
    };
    // The directory is still in place, but no directory chunk matches the stored hash any more, so
    // the entries have to be rebuilt from the chunks the scan finds.
    const auto hashWrong = [](Bytes& f) {
        f[32] ^= 0x01;  // first byte of dir_hash
        test::resealSuperblock(f);
    };
    const auto intact = [](Bytes&) {};
    struct Row {
        const char* what;
        bool withSlot;
        // Needs std::function rather than a function pointer, because pointersWrong captures
        // dirOffset.
        std::function<void(Bytes&)> damage;
        std::uint32_t dirSource;
        ErrorCode code;  // ReadIo: opens
        std::string message;
    };
    const ErrorCode opens = ErrorCode::ReadIo;
    const std::vector<Row> rows = {
        {"directory through the superblock pointer", true, intact, kDirFromSuperblock, opens, ""},
        {"scanned directory chunk that hashes right", true, pointersWrong, kDirFromScan, opens, ""},
        {"directory rebuilt from the scanned chunks", true, hashWrong, kDirFromScan, opens, ""},
        {"slot stripped", false, intact, 0, ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot is empty (SIGN chunk stripped)"},
        {"slot stripped after a scanned directory chunk", false, pointersWrong, 0, ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot is empty (SIGN chunk stripped)"},
        {"rebuilt directory and no SIGN chunk", false, hashWrong, 0, ErrorCode::SignMissing,
         "SIGNED flag set but no SIGN chunk could be located (directory scan-rebuilt, no SIGN seen)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::AssembleOptions options;
        options.superblockFlags = kSbSigned;
        // The signed flag stays set in the rows without a slot. That combination must fail as
        // SignMissing instead of opening as unsigned user content.
        if (row.withSlot) options.signatureSlot = test::signedSlotFor(chunks, "com.example.drums", 1500, publisher);
        Bytes file = test::assembleFile(chunks, options);
        // Damage is done to the finished bytes, since it depends on the final file size and on the
        // directory offset already being written.
        row.damage(file);
        auto f = open(file);
        if (row.code == opens) {
            ASSERT_TRUE(f.ok()) << f.error().message;
            // Compared only when the file opens; the 0 in the failing rows is a filler. Both scan
            // rows expect kDirFromScan, although one finds the directory chunk and the other
            // rebuilds it.
            EXPECT_EQ(f->dirSource, row.dirSource);
            EXPECT_EQ(f->provenance.kind, Provenance::Publisher);
        } else {
            ASSERT_FALSE(f.ok());
            EXPECT_EQ(f.error().code, row.code);
            EXPECT_EQ(f.error().message, row.message);
        }
    }
}

TEST_F(SignedLibraryFile, SignatureSlotLimitIsInclusive) {
    writeWithCertificate("com.example.drums", "Example Drums");
    // Built a second time just to learn its size; signedFile makes its own slot from the same
    // inputs.
    const Bytes slot = test::signedSlotFor(chunks, "com.example.drums", 1500, publisher);
    const Bytes file = signedFile(chunks, chunks, "com.example.drums");
    Zov6ReaderPolicy policy;
    policy.maxSignatureSlotBytes = slot.size();
    auto f = open(file, policy);
    EXPECT_TRUE(f.ok()) << f.error().message;
    // One byte less than the slot needs. The refusal is a policy error giving both sizes, so it
    // can be told apart from a bad signature.
    policy.maxSignatureSlotBytes = slot.size() - 1;
    f = open(file, policy);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, ErrorCode::SignaturePolicyBytes);
    EXPECT_EQ(f.error().message, "signature slot requires " + std::to_string(slot.size()) +
                                     " bytes; the current limit is " + std::to_string(slot.size() - 1) + " bytes");
}

}  // namespace
}  // namespace tw6::fmt::sign
