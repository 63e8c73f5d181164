// netc's Linux backend: the texts it writes for other programs, and, with
// an SMB server (tests/netc/smb-test.sh runs these inside its namespaces),
// what a connect leaves behind when any one system call fails, and what it
// leaves of the password in this process.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check_request.h"
#include "commands.h"
#include "config_text.h"
#include "plugframe.h"
#include "script.h"
#include "system.h"
#include "test_block.h"

namespace {

// Each snprintf cuts its text to the field's size and always ends it with a NUL, so a text longer
// than a field is truncated rather than overrunning it; the {} zeroes every byte past the
// terminator.
netc::Credentials credentials(const char* domain, const char* user, const char* password) {
    netc::Credentials c{};
    std::snprintf(c.domain, sizeof c.domain, "%s", domain);
    std::snprintf(c.user, sizeof c.user, "%s", user);
    std::snprintf(c.password, sizeof c.password, "%s", password);
    return c;
}

// ---- the texts -------------------------------------------------------------------

TEST(ConfigText, CifsOptionsEscapeOrRefuseCommas) {
    // One call of cifs_options and the text it must produce; a null options means the call must
    // return false and leave out empty.
    struct Case {
        const char* address;
        const char* domain;
        const char* user;
        const char* password;
        uint16_t port;
        const char* options;  // null: refused
    };
    // Traced: a comma in the password is doubled, so "pw,1" gives "pw,,1", and the password ",,"
    // gives four commas plus the separating comma, five in all; a comma in the user, domain or
    // address is refused; an empty user gives "guest" with no username or password; port 0 leaves
    // port= out; an empty address is refused.
    const Case cases[] = {
        {"127.0.0.1", "", "", "", 0, "ip=127.0.0.1,guest,uid=7,gid=8"},
        {"::1", "", "bob", "b\"o\\b pw,1", 4445,
         "ip=::1,username=bob,password=b\"o\\b pw,,1,uid=7,gid=8,port=4445"},
        {"10.0.0.1", "DOM", "al", ",,", 0, "ip=10.0.0.1,username=al,password=,,,,,domain=DOM,uid=7,gid=8"},
        {"10.0.0.1", "", "a,b", "pw", 0, nullptr},      // a comma in the user name
        {"10.0.0.1", "D,X", "a", "pw", 0, nullptr},     // in the domain
        {"10.0.0.1,sec=none", "", "a", "pw", 0, nullptr},  // in the address
        {"", "", "a", "pw", 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as "junk" so the STREQ below proves that a refusal writes an empty string instead
        // of leaving the old contents.
        char out[512] = "junk";
        const bool ok = netc::cifs_options(c.address, credentials(c.domain, c.user, c.password), 7, 8,
                                           c.port, out, sizeof out);
        EXPECT_EQ(ok, c.options != nullptr) << c.user << " " << c.password;
        EXPECT_STREQ(out, c.options != nullptr ? c.options : "");
    }
    char small[20];
    EXPECT_FALSE(netc::cifs_options("127.0.0.1", credentials("", "bob", "secret"), 0, 0, 0, small,
                                    sizeof small));
    // Compares all twenty bytes, not just up to the first NUL: an uninitialised buffer is expected
    // to come back fully zeroed, so no prefix of the text survives a failure.
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, '\0'));  // no half text
}

TEST(ConfigText, SmbnetfsConfigQuotesOrRefuses) {
    char out[2048];
    // The quote and the backslash in the password are each escaped with a backslash inside double
    // quotes, the comma is kept, and domain and user are joined as "DOM/bob".
    ASSERT_EQ(netc::smbnetfs_config(credentials("DOM", "bob", "b\"o\\b pw,1"), out, sizeof out), 0u);
    EXPECT_STREQ(out,
                 "smb_query_browsers false\nuse_libsecret false\nshow_$_shares true\n"
                 "auth \"DOM/bob\" \"b\\\"o\\\\b pw,1\"\n");
    // With no user there is no auth line at all, the password is not written, and the text ends in
    // an empty line.
    ASSERT_EQ(netc::smbnetfs_config(credentials("", "", "ignored"), out, sizeof out), 0u);
    EXPECT_STREQ(out, "smb_query_browsers false\nuse_libsecret false\nshow_$_shares true\n\n");
    // A line break would start a line of the attacker's choosing.
    for (const auto& c : {credentials("", "bob", "pw\nsmb_query_browsers true"),
                          credentials("", "bob\r", "pw"), credentials("D\n", "bob", "pw")}) {
        // A CR or LF in any of the three texts gives kInvalidPassword and an empty output.
        EXPECT_EQ(netc::smbnetfs_config(c, out, sizeof out), netc::err::kInvalidPassword);
        EXPECT_STREQ(out, "");
    }
    // Forty bytes is shorter than the three fixed lines; a text that does not fit gives
    // kCannotOpenProfile, not kInvalidPassword.
    char small[40];
    EXPECT_EQ(netc::smbnetfs_config(credentials("", "bob", "pw"), small, sizeof small),
              netc::err::kCannotOpenProfile);
}

TEST(ConfigText, RememberedScriptReadsBackAsWritten) {
    // Every field holds what an unquoted writer would turn into extra fields or lines: a quote and
    // line break followed by a command, a blank, backslashes and a '#'.
    netc::Settings s{};
    std::snprintf(s.local_name, sizeof s.local_name, "R:");
    std::snprintf(s.remote_name, sizeof s.remote_name, "\\\\SRV\\SHARE\"\nnetc DISCONNECT");
    std::snprintf(s.user_name, sizeof s.user_name, "DOM\\al ice");
    std::snprintf(s.password, sizeof s.password, "p\"w\\\n#x");
    std::snprintf(s.provider, sizeof s.provider, "%s", "");
    // A path with a line break must not add a command either.
    const char* path = "/home/u/.config\nnetc DISCONNECT\n/r.phs";
    // Once with the password written and once without; without it the PASSWORD command must be
    // absent, not merely empty.
    for (const bool with_password : {true, false}) {
        char text[8192];
        ASSERT_TRUE(netc::remembered_script(s, path, with_password, text, sizeof text));
        std::vector<std::vector<std::string>> commands;
        std::istringstream lines(text);
        std::string line;
        // Each line is tokenized the way the script reader does it; lines that give no fields are
        // dropped, so only real commands are compared.
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::string error;
            ASSERT_TRUE(host::tokenize(line, fields, error)) << line << ": " << error;
            if (!fields.empty()) commands.push_back(fields);
        }
        const std::vector<std::vector<std::string>> expected = {
            {"load", "netc"},
            {"netc", "LOCALNAME", "R:"},
            {"netc", "REMOTENAME", s.remote_name},
            {"netc", "USERNAME", s.user_name},
            {"netc", "PASSWORD", s.password},
            {"netc", "PROVIDER", ""},
            {"netc", "CONNECT"},
        };
        std::vector<std::vector<std::string>> want = expected;
        // Index 4 is the PASSWORD entry of expected.
        if (!with_password) want.erase(want.begin() + 4);
        EXPECT_EQ(commands, want) << text;
    }
    // LPT1 is not a drive letter (see RemoteName.DriveLettersOnly), and remembered_script refuses
    // to write a script for such a local name.
    std::snprintf(s.local_name, sizeof s.local_name, "LPT1");
    char text[8192];
    EXPECT_FALSE(netc::remembered_script(s, path, false, text, sizeof text));
}

TEST(CheckRequest, ReadsBackExactlyAndRefusesAnythingElse) {
    // The fields in order are url, server_url, config, domain, user, password and no_anonymous;
    // the empty domain and the password with a blank, comma and quote must come back unchanged.
    const netc::CheckRequest sent{"smb://s/t", "smb://s/", "/run/c.conf", "", "bob", "p w,\"x", true};
    // The iovecs point into sent; joining them gives the exact bytes of one message.
    iovec parts[netc::kCheckRequestParts];
    netc::check_request_parts(sent, parts);
    std::string message;
    for (const iovec& p : parts) message.append(static_cast<const char*>(p.iov_base), p.iov_len);
    netc::CheckRequest got{};
    ASSERT_TRUE(netc::read_check_request(message.data(), message.size(), &got));
    EXPECT_STREQ(got.url, sent.url);
    EXPECT_STREQ(got.server_url, sent.server_url);
    EXPECT_STREQ(got.config, sent.config);
    EXPECT_STREQ(got.domain, sent.domain);
    EXPECT_STREQ(got.user, sent.user);
    EXPECT_STREQ(got.password, sent.password);
    EXPECT_TRUE(got.no_anonymous);
    // Each variant must be refused: one byte short, one byte extra, the last byte replaced by 'x',
    // five texts and a flag (one text too few), and an empty message; so the reader checks the
    // exact length and content, not just a prefix.
    for (const std::string& bad : {message.substr(0, message.size() - 1), message + "1",
                                   message.substr(0, message.size() - 1) + "x",
                                   std::string("a\0b\0c\0d\0e\0" "1", 11), std::string()}) {
        EXPECT_FALSE(netc::read_check_request(bad.data(), bad.size(), &got)) << bad.size();
    }
}

// ---- against a server --------------------------------------------------------------
// NETC_TEST_SHARE (\\host\share holding hello.txt), NETC_TEST_USER and
// NETC_TEST_PASSWORD name a share this process may mount; without them these
// tests skip.

struct Server {
    // Share and user are kept plain; only the password is masked.
    std::string share, user;
    std::vector<unsigned char> masked_password;  // XOR 0x5A: never in memory in plain
};

// XOR with the same key twice gives back the byte, so the plain password is only ever rebuilt
// inside the command block, and password_copies can search memory without holding a plain key.
constexpr unsigned char kMask = 0x5A;

// Returns false when any of the three variables is unset, which makes every NetcBackend test skip.
bool read_server(Server* s) {
    const char* share = getenv("NETC_TEST_SHARE");
    const char* user = getenv("NETC_TEST_USER");
    char* password = getenv("NETC_TEST_PASSWORD");
    if (share == nullptr || user == nullptr || password == nullptr) return false;
    s->share = share;
    s->user = user;
    s->masked_password.clear();
    // Each byte is masked as it is copied and the environment's byte is zeroed at once, so the
    // environment block holds no plain copy for password_copies to find.
    for (char* p = password; *p != 0; ++p) {
        s->masked_password.push_back(static_cast<unsigned char>(*p) ^ kMask);
        *p = 0;  // the environment's copy goes
    }
    return true;
}

// Read once: the environment's copy of the password is wiped on the way.
const Server* server() {
    // Function-local statics: read_server runs once, on the first call; later calls would
    // otherwise read the already wiped environment and get an empty password.
    static Server s;
    static const bool found = read_server(&s);
    return found ? &s : nullptr;
}

int32_t cmd(const std::vector<std::string>& fields) {
    // Builds a zeroed 256-byte block from the word and its fields and returns CommandProc's
    // status.
    return CommandProc(plugtest::make_block(256, fields).data());
}

// Sends PASSWORD without a plain copy outside the block, which is wiped.
void send_password(const Server& s) {
    // 256 bytes, the block size Init reports; "PASSWORD" and its NUL take bytes 0 to 8, so the
    // field starts at byte 9.
    std::vector<char> block(256, 0);
    std::memcpy(block.data(), "PASSWORD", 9);
    for (std::size_t i = 0; i < s.masked_password.size(); ++i)
        block[9 + i] = static_cast<char>(s.masked_password[i] ^ kMask);
    EXPECT_EQ(CommandProc(block.data()), 0);
    // Wiped right after the call, so no plain copy stays in the vector's memory once it is freed.
    netc::secure_zero(block.data(), block.size());
}

class NetcBackend : public ::testing::Test {
protected:
    void SetUp() override {
        // When skipped, root_ stays empty, which tells TearDown there is nothing to disconnect or
        // remove.
        if (server() == nullptr)
            GTEST_SKIP() << "needs an SMB server: run by tests/netc/smb-test.sh (netc.smb)";
        // mkdtemp replaces the X's in place and creates the folder with mode 0700; dir then holds
        // its real name.
        char dir[] = "/tmp/netc-backend.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        srv_ = *server();
        root_ = dir;
        // Separate folders for HOME and the three XDG variables, so the link, runtime files and
        // remembered script all land under root_, where leftovers() looks for them.
        for (const char* sub : {"/home", "/run", "/data", "/config"})
            ASSERT_EQ(mkdir((root_ + sub).c_str(), 0700), 0);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        // Clears the frame and the settings left by the previous test before the names and
        // password are set again.
        plug::reset_frame_for_tests();
        netc::unload();
        // The drive "t:" is what link(), runtime() and script() are named after.
        cmd({"LOCALNAME", "t:"});
        cmd({"REMOTENAME", srv_.share});
        cmd({"USERNAME", srv_.user});
        send_password(srv_);
    }
    void TearDown() override {
        // Fault injection and the pretended euid are reset before the early return, so even a
        // skipped or failed test leaves neither for the next.
        netc::sys::fail_step(-1, 0);
        netc::sys::pretend_euid(static_cast<uid_t>(-1));
        if (root_.empty()) return;
        // The share is disconnected before the folder goes, so nothing is mounted inside what rm
        // removes.
        cmd({"DISCONNECT"});
        // Single quotes hold because root_ comes from the mkdtemp template, which contains no
        // quote.
        std::string rm = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }

    // Where the backend is expected to put the drive link, its runtime folder and the remembered
    // script for drive "t:".
    std::string link() const { return root_ + "/data/plugkit/drives/t:"; }
    std::string runtime() const { return root_ + "/run/plugkit-netc"; }
    std::string script() const { return root_ + "/config/plugkit/netc/t.phs"; }

    // Everything a connection may leave: returns what is left, "" if nothing.
    std::string leftovers() const {
        std::string left;
        struct stat st;
        // lstat rather than stat, so a link whose target is gone still counts.
        if (lstat(link().c_str(), &st) == 0) left += "the link; ";
        if (lstat((runtime() + "/t/smbnetfs.conf").c_str(), &st) == 0) left += "smbnetfs.conf; ";
        if (lstat((runtime() + "/t/pid").c_str(), &st) == 0) left += "the pid file; ";
        if (lstat((script() + ".new").c_str(), &st) == 0) left += "a half-written script; ";
        if (lstat(script().c_str(), &st) == 0) left += "the remembered script; ";
        // A mount anywhere under the runtime folder counts, whatever its type.
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);)
            if (line.find(runtime()) != std::string::npos) left += "a mount; ";
        if (!smbnetfs_gone()) left += "an smbnetfs process; ";
        return left;
    }

    // smbnetfs instances of this test (their command line names our
    // runtime folder) end by themselves after an unmount: give them a moment.
    bool smbnetfs_gone() const {
        // Polls up to 1000 times, 10 ms apart, about ten seconds in all, before reporting a
        // process as left.
        for (int tries = 0; tries < 1000; ++tries) {
            bool any = false;
            DIR* proc = opendir("/proc");
            while (dirent* e = readdir(proc)) {
                // Only numeric entries of /proc are processes.
                if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
                std::ifstream stat_file(std::string("/proc/") + e->d_name + "/stat");
                std::string stat_line;
                std::getline(stat_file, stat_line);
                // The state letter is the second character after the last ')', since the command
                // name in parentheses may itself contain ')'; a zombie 'Z' has already ended and
                // is not counted.
                const std::size_t close = stat_line.rfind(')');
                if (close == std::string::npos || close + 2 >= stat_line.size() ||
                    stat_line[close + 2] == 'Z')
                    continue;
                // A process may end while it is read (ESRCH): plain reads.
                std::string args;
                const int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(),
                                    O_RDONLY | O_CLOEXEC);
                char chunk[4096];
                // Reads to end of file; a read error, as for a process that just ended, only
                // leaves args short.
                for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;)
                    args.append(chunk, static_cast<std::size_t>(got));
                if (fd >= 0) ::close(fd);
                // cmdline separates arguments with NULs; std::string keeps them, so find still
                // matches within one argument.
                if (args.find(runtime()) != std::string::npos) any = true;
            }
            closedir(proc);
            if (!any) return true;
            usleep(10000);
        }
        return false;
    }

    Server srv_;
    std::string root_;
};

TEST_F(NetcBackend, EveryFailingStepOfConnectLeavesNothingBehind) {
    // With reconnect on, CONNECT writes the remembered script, which leftovers() reports, so
    // DISCONNECT and every failed CONNECT must remove it.
    cmd({"RECONNECT", "1"});
    // With the user's consent, the remembered script holds the password.
    ASSERT_EQ(system(("mkdir -p '" + root_ + "/config/plugkit/netc' && touch '" + root_ +
                      "/config/plugkit/netc/save-passwords'").c_str()),
              0);
    // A first run with no step failing counts the steps and records their names.
    netc::sys::fail_step(-1, 0);
    ASSERT_EQ(cmd({"CONNECT"}), 0);
    // Each i below from 0 to steps-1 makes exactly one of these steps fail.
    const long steps = netc::sys::steps_taken();
    std::vector<std::string> names;
    for (long i = 0; i < steps; ++i) names.push_back(netc::sys::step_name(i));
    std::ifstream hello(link() + "/hello.txt");
    ASSERT_TRUE(hello.good()) << "the share does not read through " << link();
    // A clean connect and disconnect must leave nothing, otherwise the checks in the loop would
    // prove nothing.
    ASSERT_EQ(cmd({"DISCONNECT"}), 0);
    ASSERT_EQ(leftovers(), "");

    int failed = 0;
    for (long i = 0; i < steps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " (" + names[i] + ") fails");
        // Injection is on only for CONNECT and is turned off right after, so the reads, DISCONNECT
        // and leftovers() below run unhindered.
        netc::sys::fail_step(i, EIO);
        const int32_t status = cmd({"CONNECT"});
        netc::sys::fail_step(-1, 0);
        // A failed CONNECT must undo everything done before the failing step.
        if (status != 0) {
            ++failed;
            EXPECT_EQ(leftovers(), "");
            continue;
        }
        // A step whose failure did not matter: the connection works.
        std::ifstream through(link() + "/hello.txt");
        EXPECT_TRUE(through.good());
        EXPECT_EQ(cmd({"DISCONNECT"}), 0);
        EXPECT_EQ(leftovers(), "");
    }
    // At least one step must have mattered; if none did, the injection never reached the backend.
    EXPECT_GT(failed, 0);
}

TEST_F(NetcBackend, AFailingStepOfDisconnectIsMendedByTheNext) {
    cmd({"RECONNECT", "1"});
    ASSERT_EQ(cmd({"CONNECT"}), 0);
    // This time the steps are counted from a clean DISCONNECT.
    netc::sys::fail_step(-1, 0);
    ASSERT_EQ(cmd({"DISCONNECT"}), 0);
    const long steps = netc::sys::steps_taken();
    std::vector<std::string> names;
    for (long i = 0; i < steps; ++i) names.push_back(netc::sys::step_name(i));
    for (long i = 0; i < steps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " (" + names[i] + ") fails");
        // Each round connects without faults first, so only DISCONNECT meets the failing step.
        ASSERT_EQ(cmd({"CONNECT"}), 0);
        netc::sys::fail_step(i, EIO);
        const int32_t status = cmd({"DISCONNECT"});
        netc::sys::fail_step(-1, 0);
        // A failed DISCONNECT may leave state behind; a second, fault-free one must clear all of
        // it, and if the fault did not matter the first must already have.
        if (status != 0) {
            EXPECT_EQ(cmd({"DISCONNECT"}), 0);
        }
        EXPECT_EQ(leftovers(), "");
    }
}

// Without root only FUSE's set-user-id helper unmounts, and libfuse 2 and 3
// name it differently (fusermount, fusermount3). Here the backend takes a
// user's ways (smbnetfs, the helper) while the test runs as root, and
// stand-ins for both helpers write their name and arguments to a log: one
// that refuses, as one of another FUSE version or one that cannot tell who
// the user is would, then exits 1; one that unmounts runs the system's
// helper. The log shows which helpers ran, in order: the second only after
// the first refused, neither ever passed over for root's own unmount.
// DISCONNECT still unmounts, and nothing stays mounted behind a forgotten
// drive.
TEST_F(NetcBackend, WithoutRootARefusingUnmountHelperLeavesNothingMounted) {
    // The PATH as it was, put back after each case; "/usr/bin:/bin" when unset.
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    std::string system_helper;
    // fusermount3 is looked for first and fusermount only if it is not found; the empty() test
    // ends the inner loop on a hit and makes the second pass do nothing.
    for (const char* name : {"fusermount3", "fusermount"}) {
        for (std::size_t at = 0; system_helper.empty() && at <= path.size();) {
            // Traced for "/usr/bin:/bin": at 0 gives colon 8 and "/usr/bin/NAME", at 9 gives colon
            // 13 (the end) and "/bin/NAME", and at 14 the loop ends.
            const std::size_t colon = std::min(path.find(':', at), path.size());
            const std::string candidate = path.substr(at, colon - at) + "/" + name;
            // Entries that do not start with '/' are skipped, as they would depend on the current
            // folder.
            if (candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) system_helper = candidate;
            at = colon + 1;
        }
    }
    if (system_helper.empty()) GTEST_SKIP() << "needs FUSE's fusermount or fusermount3";
    struct Case {
        const char* what;
        bool fusermount_unmounts, fusermount3_unmounts;
        // The expected order: fusermount is tried first, fusermount3 only after it refuses.
        std::vector<const char*> ran;  // the helpers the log must show, in order
    };
    const Case cases[] = {
        {"fusermount unmounts", true, true, {"fusermount"}},
        {"fusermount refuses", false, true, {"fusermount", "fusermount3"}},
        {"fusermount and fusermount3 refuse", false, false, {"fusermount", "fusermount3"}},
    };
    const std::string log = root_ + "/helpers.log";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate folder per case, so helpers of one case never run in the next.
        const std::string bin = root_ + "/bin" + std::to_string(n++);
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        for (const auto& [name, unmounts] : {std::pair{"fusermount", c.fusermount_unmounts},
                                             std::pair{"fusermount3", c.fusermount3_unmounts}}) {
            const std::string helper = bin + "/" + name;
            // Each script appends its own base name and arguments to the log, then either execs
            // the system helper with the same arguments or prints a refusal and exits 1.
            std::ofstream(helper) << "#!/bin/sh\necho \"${0##*/} $*\" >>'" << log << "'\n"
                                  << (unmounts ? "exec '" + system_helper + "' \"$@\"\n"
                                               : std::string("echo \"$0: refused\" >&2\nexit 1\n"));
            ASSERT_EQ(chmod(helper.c_str(), 0700), 0);
        }
        // The log is emptied so it shows only this case's runs.
        std::ofstream(log, std::ios::trunc).close();
        // The script folder comes first in PATH, so the backend finds these helpers before the
        // system's.
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        // The backend behaves as for a non-root user while the process stays root.
        netc::sys::pretend_euid(20001);
        const int32_t connected = cmd({"CONNECT"});
        std::ifstream hello(link() + "/hello.txt");
        const bool read_through = hello.good();
        std::string mount_point;
        std::ifstream mounts("/proc/self/mountinfo");
        // Keeps the last mountinfo line whose mount point starts with the runtime folder.
        for (std::string line; std::getline(mounts, line);) {
            // id parent major:minor root MOUNT-POINT ...
            std::istringstream fields(line);
            std::string field;
            // Reads five fields and stops, leaving field on the fifth, the mount point.
            for (int i = 0; i < 5 && fields >> field; ++i) {}
            if (field.rfind(runtime(), 0) == 0) mount_point = field;
        }
        // PATH and euid are restored before any ASSERT can return from the test; TearDown resets
        // the euid but not PATH.
        const int32_t disconnected = cmd({"DISCONNECT"});
        netc::sys::pretend_euid(static_cast<uid_t>(-1));
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(connected, 0);
        EXPECT_TRUE(read_through) << "the share does not read through " << link();
        ASSERT_FALSE(mount_point.empty()) << "nothing mounted under " << runtime();
        EXPECT_EQ(disconnected, 0);
        std::string expected, ran;
        // Each helper that ran must have got exactly "-u -z" and the mount point.
        for (const char* name : c.ran) expected += std::string(name) + " -u -z " + mount_point + "\n";
        std::ifstream ran_file(log);
        for (std::string line; std::getline(ran_file, line);) ran += line + "\n";
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(leftovers(), "");
        if (disconnected != 0) {
            // What the fault left behind goes, for the next case.
            EXPECT_EQ(cmd({"DISCONNECT"}), 0);
        }
    }
}

// Finds the masked password in every writable mapping of this process.
std::vector<std::string> password_copies(const Server& s) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return {"cannot read /proc/self/mem"};
    static unsigned char chunk[1 << 16];
    const std::size_t n = s.masked_password.size();
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        // Only mappings both readable and writable are searched.
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        // Overlapping chunks so that no copy straddles a boundary unseen.
        for (unsigned long at = start; at < end; at += sizeof chunk - n) {
            // Reads start sizeof chunk - n apart, so consecutive reads overlap by n bytes; with n
            // = 8 the second read starts 65528 bytes after the first.
            const std::size_t want = std::min<unsigned long>(sizeof chunk, end - at);
            const ssize_t got = pread(mem, chunk, want, static_cast<off_t>(at));
            if (got <= 0) break;
            // Each memory byte is unmasked before it is compared with the masked password, so the
            // search never holds a plain key.
            for (ssize_t i = 0; i + static_cast<ssize_t>(n) <= got; ++i) {
                std::size_t k = 0;
                while (k < n && (chunk[i + k] ^ kMask) == s.masked_password[k]) ++k;
                // One entry per match, naming the mapping's line; two copies in one mapping appear
                // twice.
                if (k == n) found.push_back(line);
            }
            // Stops at a short read or at the end of the mapping.
            if (static_cast<std::size_t>(got) < want || at + got >= end) break;
        }
    }
    close(mem);
    // The buffer held raw memory that may include the password, so it is wiped before returning.
    netc::secure_zero(chunk, sizeof chunk);
    return found;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; Clang reports the sanitizer through __has_feature instead.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(NetcBackend, NoCopyOfThePasswordAfterConnectAndUnload) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory spans terabytes of writable mappings";
    ASSERT_EQ(cmd({"CONNECT"}), 0);
    ASSERT_EQ(cmd({"DISCONNECT"}), 0);
    // The password must be gone from the settings too, not only from the connection's own files
    // and buffers.
    netc::unload();  // the unload step
    const std::vector<std::string> copies = password_copies(srv_);
    for (const std::string& where : copies) ADD_FAILURE() << "a copy of the password in " << where;
    EXPECT_TRUE(copies.empty());
}

}  // namespace
