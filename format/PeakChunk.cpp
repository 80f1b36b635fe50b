/*
 * Packs and unpacks the peak table: a header with magic, points per sample and a reserved zero,
 * followed by the rows unchanged. encodePeak and decodePeak both insist on nonzero points and
 * whole rows. Whether the number of rows fits the samples is for validateModel to decide.
 */
#include "format/PeakChunk.h"

#include <algorithm>
#include <string>

namespace tw6::fmt {
namespace {

// Bytes per row: two signed bytes per point. At most 2 * 65535, so it fits
// any width used here without overflow.
std::uint32_t rowStride(std::uint16_t pointsPerSample) {
    return 2u * static_cast<std::uint32_t>(pointsPerSample);
}

// Does no bounds check, so offset + 1 must lie inside bytes; decodePeak tests the header size
// first. The bytes 0x20 0x01 read as 0x0120, which is 288.
std::uint16_t readU16le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void appendU16le(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePeak(const PeakTable& table) {
    // Must come before the modulo below, as zero points would make the stride 0 and the modulo
    // undefined.
    if (table.points_per_sample == 0)
        return Error(ErrorCode::ModelInvalid, "PEAK points_per_sample must be nonzero");
    const std::uint32_t stride = rowStride(table.points_per_sample);
    // With 100 points the stride is 200, so 600 bytes are three rows and 500 are refused. Empty
    // rows pass and produce a bare header.
    if (table.rows.size() % stride != 0)
        return Error(ErrorCode::ModelInvalid,
                     "PEAK data size " + std::to_string(table.rows.size()) +
                         " is not a multiple of the per-sample stride " + std::to_string(stride));

    std::vector<std::uint8_t> out;
    out.reserve(kPeakHeaderBytes + table.rows.size());
    out.insert(out.end(), std::begin(kPeakMagic), std::end(kPeakMagic));
    appendU16le(out, table.points_per_sample);
    appendU16le(out, 0);  // reserved
    out.insert(out.end(), table.rows.begin(), table.rows.end());
    return Result<std::vector<std::uint8_t>>::success(std::move(out));
}

Result<PeakTable> decodePeak(std::span<const std::uint8_t> payload) {
    if (payload.size() < kPeakHeaderBytes)
        return Error(ErrorCode::ModelInvalid, "PEAK payload shorter than 8 bytes");
    if (!std::equal(std::begin(kPeakMagic), std::end(kPeakMagic), payload.begin()))
        return Error(ErrorCode::ModelInvalid, "PEAK magic mismatch (want 'PKV1')");
    const std::uint16_t points = readU16le(payload, kPeakPointsOffset);
    if (points == 0) return Error(ErrorCode::ModelInvalid, "PEAK points_per_sample is 0");
    if (readU16le(payload, kPeakReservedOffset) != 0)
        return Error(ErrorCode::ModelInvalid, "PEAK reserved field must be 0");
    // Cannot wrap below zero, because shorter payloads have already been refused.
    const std::size_t body = payload.size() - kPeakHeaderBytes;
    const std::uint32_t stride = rowStride(points);
    if (body % stride != 0)
        return Error(ErrorCode::ModelInvalid,
                     "PEAK body " + std::to_string(body) +
                         " bytes is not a multiple of the per-sample stride " + std::to_string(stride));

    PeakTable table;
    table.points_per_sample = points;
    // A payload that ends with its header gives an empty table, which validateModel accepts for
    // any number of samples.
    table.rows.assign(payload.begin() + kPeakHeaderBytes, payload.end());
    return Result<PeakTable>::success(std::move(table));
}

}  // namespace tw6::fmt
