// Result and Error: the outcome of every fallible operation of the file-format
// layer. Failures are values handed up unchanged; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tw6::fmt {

// The numbered failure codes of the file format. The numbers are part of what
// callers (and users reading a report) see, so they never change; 20 and 50 to
// 58 are never produced.
enum class ErrorCode : std::uint16_t {
    BadMagic = 0,
    BadSuperblockCrc = 1,
    UnknownSuperblockFlag = 2,
    UnknownChunkFlag = 3,
    BadFooter = 4,
    FileBytesMismatch = 5,
    DirectoryUnrecoverable = 6,
    DirHashMismatch = 7,
    DirEntryUnsorted = 8,
    DirEntryOverlap = 9,
    DirEntryOutOfBounds = 10,
    DirUidDuplicate = 11,
    DirPolicyEntries = 12,
    DirPolicyBytes = 13,
    LengthOverflow = 14,
    ChunkCrcMismatch = 15,
    ChunkTruncated = 16,
    ChunkHeaderDirMismatch = 17,
    ChunkHashMismatch = 18,
    UnknownCriticalChunk = 19,
    CborNonCanonical = 21,
    CborDepth = 22,
    CborType = 23,
    CborTag = 24,
    CborDuplicateKey = 25,
    ModelInvalid = 26,
    MtadTooLarge = 27,
    SummTooLarge = 28,
    PayloadHeadInvalid = 29,
    CodecUnknown = 30,
    FlacError = 31,
    GeometryMismatch = 32,
    PlainHashMismatch = 33,
    PlainBytesMismatch = 34,
    SeektableInvalid = 35,
    UidLaw = 36,
    WriteIo = 37,
    ReadIo = 38,
    SignMissing = 39,
    SignInvalid = 40,
    SignatureInvalid = 41,
    SignChunkAdded = 42,
    SignChunkRemoved = 43,
    SignChunkMismatch = 44,
    SignReordered = 45,
    CertMissing = 46,
    CertInvalid = 47,
    CertExpired = 48,
    CertChainInvalid = 49,
    MetadataPolicyBytes = 59,
    SignaturePolicyBytes = 60,
    RecoveryPolicyBytes = 61,
    AllocationFailed = 62,
    ChunkReadPolicyBytes = 63,
};

// A failure: a code and one English sentence naming the object at fault and
// the numbers involved. The default {ReadIo, ""} is what a success carries.
struct Error {
    ErrorCode code = ErrorCode::ReadIo;
    std::string message;

    Error() = default;
    Error(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
    Error(const Error&) = default;
    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;
    Error& operator=(const Error& other) {
        if (this != &other) {
            code = other.code;
            message = other.message;
        }
        return *this;
    }
};

// Either a value or the Error that prevented it. A result is a success exactly
// when the value is present; callers test that first.
template <typename T>
class Result {
public:
    Result(Error e) : error_(std::move(e)) {}
    Result(ErrorCode code, std::string message) : error_(code, std::move(message)) {}

    static Result success(T v) {
        Result r{Error{}};
        r.value_.emplace(std::move(v));
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

    const Error& error() const { return error_; }
    Error&& takeError() { return std::move(error_); }

private:
    std::optional<T> value_;
    Error error_;
};

// Operations that produce nothing but success or failure return Result<Unit>.
struct Unit {};

inline Result<Unit> ok() { return Result<Unit>::success(Unit{}); }

namespace errdetail {
// "E" followed by the number in signed decimal, appended to messages that
// report an opaque detail as a number rather than in words.
std::string coded(int detail);
// Lower-case hexadecimal without padding, for flag bits in messages.
std::string hex(std::uint64_t value);
}  // namespace errdetail

}  // namespace tw6::fmt

// Hands a failed result's error up from the enclosing function, which must
// itself return a Result or an Error.
#define TW6_TRY(expr)                                    \
    do {                                                 \
        auto&& tw6_try_result_ = (expr);                 \
        if (!tw6_try_result_.ok())                       \
            return tw6_try_result_.takeError();          \
    } while (0)
