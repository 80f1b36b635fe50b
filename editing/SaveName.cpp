/*
 * Settles a save's file name by lower-casing what follows the last dot and testing it against the
 * library extension, then the audio ones.
 */
#include "editing/SaveName.h"

#include <algorithm>

namespace tw6::maker {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters pass through unaltered.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string zovFileName(std::string_view fileName, std::span<const std::string> audioExtensions) {
    const std::size_t dot = fileName.rfind('.');
    // A leading dot names a hidden file; it starts no extension.
    if (dot == std::string_view::npos || dot == 0) return std::string(fileName) + std::string(kZovFileExtension);
    // Keeps the dot, as the listed extensions do: "Kick.WAV" gives ".wav".
    const std::string extension = asciiLower(fileName.substr(dot));
    if (extension == kZovFileExtension) return std::string(fileName);
    const bool audio = std::find(audioExtensions.begin(), audioExtensions.end(), extension) != audioExtensions.end();
    if (audio) return std::string(fileName.substr(0, dot)) + std::string(kZovFileExtension);
    return std::string(fileName) + std::string(kZovFileExtension);
}

}  // namespace tw6::maker
