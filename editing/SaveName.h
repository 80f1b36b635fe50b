// The file name a save writes for the name it was given. A library is named
// after its file, so the name the user typed must survive whole: "Kit 1.5"
// is a library called "Kit 1.5", not a file "Kit 1" with the extension "5".
// Only an extension that says what kind of file it is (".zov", or an audio
// format's, as when a save is named after a recording) is replaced; any
// other dot is part of the name.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tw6::maker {

inline constexpr std::string_view kZovFileExtension = ".zov";

// `fileName` is the last component of the path, without folders.
// `audioExtensions` are the audio reader's extensions, lower case with their
// leading "." (".wav"). An extension is what follows the last "." that does
// not open the name. It is kept when it is ".zov" in any case, replaced by
// ".zov" when it is an audio extension (compared without regard to ASCII
// case), and otherwise ".zov" is appended: "Kick.ZOV" stays, "kick.wav"
// gives "kick.zov", "Kit 1.5" gives "Kit 1.5.zov" and "Kick" "Kick.zov".
std::string zovFileName(std::string_view fileName, std::span<const std::string> audioExtensions);

}  // namespace tw6::maker
