// The names a save is given and the file and library each becomes, one table
// for every program that saves: a dot inside a name stays part of it, and
// only ".zov" or an audio extension is taken for the file's own.
#pragma once

namespace tw6::test {

struct SaveNameCase {
    const char* given;  // the last component of the path the save was given
    const char* file;   // the file written
    const char* name;   // the library's name: the file's stem
};

inline constexpr SaveNameCase kSaveNameCases[] = {
    {"Kit 1.5", "Kit 1.5.zov", "Kit 1.5"},
    {"Kit 1.0", "Kit 1.0.zov", "Kit 1.0"},  // beside Kit 1.5, never the same file
    {"Snare 14x6.5", "Snare 14x6.5.zov", "Snare 14x6.5"},
    {"kick.wav", "kick.zov", "kick"},
    {"Tom.FLAC", "Tom.zov", "Tom"},
    {"Kick.ZOV", "Kick.ZOV", "Kick"},
    {"a.b.zov", "a.b.zov", "a.b"},
    {"Kick", "Kick.zov", "Kick"},
    {"Ride.v2.zip", "Ride.v2.zip.zov", "Ride.v2.zip"},
};

}  // namespace tw6::test
