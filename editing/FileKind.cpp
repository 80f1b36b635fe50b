#include "editing/FileKind.h"

#include <filesystem>
#include <system_error>

namespace tw6::maker {

std::optional<std::string> notRegularFileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    // Only "nothing there" counts as nothing: a loop of links or a folder
    // that may not be searched hides what is there, and a save would put a
    // file in place of the link.
    if (ec == std::errc::too_many_symbolic_link_levels) return "a loop of symbolic links";
    if (ec == std::errc::permission_denied) return "out of reach (a folder on its way may not be searched)";
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return std::nullopt;
    switch (status.type()) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        case fs::file_type::fifo: return "a named pipe";
        case fs::file_type::socket: return "a socket";
        default: return "not a file";
    }
}

}  // namespace tw6::maker
