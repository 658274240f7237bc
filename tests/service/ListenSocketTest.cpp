// The service's listening sockets: what they leave on the file system, and
// the port a TCP listener on port 0 reports.
#include "platform/ListenSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace torvex;

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char pattern[] = "/tmp/listen-socket-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

bool IsSocket(const std::filesystem::path& p)
{
    struct stat st{};
    return lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(ListenSocket, UnixSocketReplacesAStaleSocketButNoOtherFile)
{
    TempDir dir;
    const std::string path = (dir.path / "torvexd.sock").string();
    std::string error;
    {
        // A socket file left behind, as by a service that was killed.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(stale);
    }
    ListenSocket s;
    ASSERT_TRUE(s.ListenUnix(path, error)) << error;
    EXPECT_TRUE(IsSocket(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_write);
    s.Close();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file outlives its socket";

    // A file of that name that is not a socket is the user's: kept, even
    // after the failed listener is closed.
    std::ofstream(path) << "keep me";
    ListenSocket refused;
    EXPECT_FALSE(refused.ListenUnix(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    refused.Close();
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(ListenSocket, TcpOnPortZeroReportsThePortItGotAndRefusesNames)
{
    ListenSocket s;
    std::string error;
    ASSERT_TRUE(s.ListenTcp("127.0.0.1", 0, error)) << error;
    ASSERT_NE(s.Port(), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.Port());
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    close(client);
    EXPECT_EQ(ListenSocket::AddressText(&a), "127.0.0.1");

    ListenSocket named;
    EXPECT_FALSE(named.ListenTcp("localhost", 0, error));
    EXPECT_EQ(named.Fd(), -1);
}

}  // namespace
