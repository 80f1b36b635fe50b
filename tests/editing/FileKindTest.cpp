// What a path names, told without opening it: every kind of file that is
// not a regular one, by name and through a link, and the paths that name a
// regular file or nothing at all.
#include "editing/FileKind.h"

#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw6::maker {
namespace {

namespace fs = std::filesystem;

TEST(FileKind, EveryKindByNameAndThroughALink) {
    test::TempDir dir;
    test::writeFile(dir.file("take.wav"), test::Bytes{'x'});
    fs::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // A socket bound to a short relative name: a test folder's path may be
    // longer than a socket address holds.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "sock");
    const int bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fs::current_path(before);
    ::close(sock);
    ASSERT_EQ(bound, 0);
    fs::create_symlink(dir.file("pipe"), dir.file("link-to-pipe"));
    fs::create_symlink(dir.file("take.wav"), dir.file("link-to-take.wav"));
    fs::create_symlink(dir.file("gone"), dir.file("dangling"));

    const struct {
        std::string path;
        std::optional<std::string> kind;
    } cases[] = {
        {dir.file("take.wav"), std::nullopt},
        {dir.file("link-to-take.wav"), std::nullopt},
        {dir.file("missing.wav"), std::nullopt},
        {dir.file("dangling"), std::nullopt},
        {dir.file("folder"), "a folder"},
        {dir.file("pipe"), "a named pipe"},
        {dir.file("link-to-pipe"), "a named pipe"},
        {dir.file("sock"), "a socket"},
        {"/dev/zero", "a device"},
        {"/dev/null", "a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(notRegularFileKind(c.path), c.kind);
    }
}

}  // namespace
}  // namespace tw6::maker
