#include "editing/FileKind.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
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
    if (ec == std::errc::permission_denied) return std::string(kOutOfReachKind);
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

bool checkFailed(int error) {
    switch (error) {
        case 0:
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case EACCES: return false;
        default: return true;
    }
}

namespace {

// A chain of links longer than this is a loop, whose folders are not named.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::optional<std::string> unsearchableFolderOn(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path whole = fs::absolute(fs::path(path), ec);
    if (ec) return std::nullopt;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        // Each folder is entered in turn: the first entry that cannot be
        // looked at for want of permission lies in the folder to blame.
        fs::path at = whole.root_path();
        fs::path rest;
        bool link = false;
        const fs::path relative = whole.relative_path();
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            if (link) {
                rest /= *part;
                continue;
            }
            if (part->empty() || *part == ".") continue;
            if (*part == "..") {
                at = at.parent_path();
                continue;
            }
            const fs::path next = at / *part;
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0)
                return errno == EACCES ? std::optional<std::string>(at.string()) : std::nullopt;
            if (S_ISLNK(st.st_mode)) {
                const fs::path target = fs::read_symlink(next, ec);
                if (ec) return std::nullopt;
                // A relative link leads from the folder that holds it.
                at = target.is_absolute() ? target : at / target;
                link = true;
                continue;
            }
            at = next;
        }
        if (!link) return std::nullopt;
        whole = rest.empty() ? at : at / rest;
    }
    return std::nullopt;
}

}  // namespace tw6::maker
