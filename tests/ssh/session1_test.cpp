// Protocol-1 sessions and channels against a scripted server (Debian's sshd
// no longer speaks protocol 1).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <string>

#include "SshPacketSupport.h"
#include "SshSessionSupport.h"
#include "ssh/channels.h"
#include "ssh/clientloop.h"
#include "ssh/forwarding.h"
#include "ssh/options.h"
#include "ssh/sshmain.h"

namespace {

using ssh_test::PacketPair;

// The scripted server stops with a message on standard error at the first surprise.
void Require(bool ok, const std::string& what) {
  if (ok) return;
  fprintf(stderr, "scripted server: %s\n", what.c_str());
  ssh::fatal("scripted server");
}

// Set once the scripted server has seen the window size it waits for:
// further ones (the signal is sent until one comes) are passed over.
bool gWindowSizeSeen = false;

// The next message, past the end of standard input the client may send at any time.
int NextType() {
  int type;
  while ((type = ssh::packet_read()) == ssh::SSH_CMSG_EOF || (gWindowSizeSeen && type == ssh::SSH_CMSG_WINDOW_SIZE)) {
  }
  return type;
}

void Expect(int type) {
  int got = NextType();
  Require(got == type, "message " + std::to_string(type) + " expected, " + std::to_string(got) + " came");
}

std::string ReadString() {
  uint32_t len;
  char* data = static_cast<char*>(ssh::packet_get_string(&len));
  std::string text(data, len);
  ssh::xfree(data);
  return text;
}

void SendInts(int type, std::initializer_list<uint32_t> values, const std::string& text = "", bool withText = false) {
  ssh::packet_start(static_cast<unsigned char>(type));
  for (uint32_t value : values) ssh::packet_put_int(value);
  if (withText) ssh::packet_put_string(text.data(), static_cast<uint32_t>(text.size()));
  ssh::packet_send();
  ssh::packet_write_wait();
}

void EndSession(int status) {
  SendInts(ssh::SSH_SMSG_EXITSTATUS, {static_cast<uint32_t>(status)});
  Expect(ssh::SSH_CMSG_EXIT_CONFIRMATION);
}

struct ClientRun {
  std::string command;  // empty: a pseudo-terminal and a shell
  bool protocol13 = false;
  std::function<void()> before = nullptr;  // in the client, before the session
};

struct ClientResult {
  int status;  // the remote exit status, or the child's failure
  std::string out, err;
};

// The session of a logged-in client over protocol 1 in a child process,
// with standard input from stdinFd and its output collected.
ClientResult RunClientSession(PacketPair* pair, const ClientRun& run, int stdinFd) {
  int out[2], err[2];
  EXPECT_EQ(0, pipe(out));
  EXPECT_EQ(0, pipe(err));
  int status = ssh_test::RunInChild([&] {
    dup2(stdinFd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ssh::initialize_options(&ssh::options);
    ssh::set_fixed_options(&ssh::options, "user");
    ssh::fill_default_options(&ssh::options);
    ssh::host = ssh::xstrdup("scripted");
    ssh::buffer_init(&ssh::command);
    ssh::buffer_append(&ssh::command, run.command.data(), static_cast<uint32_t>(run.command.size()));
    ssh::tty_flag = run.command.empty();
    int remote = -1;
    ssh::RunOutcome outcome = pair->Run(0, [&] {
      ssh::compat13 = run.protocol13;
      if (run.before) run.before();
      remote = ssh::ssh_session();
    });
    return outcome.finished ? remote : 200;
  });
  close(out[1]);
  close(err[1]);
  ClientResult result = {status, ssh_test::ReadSome(out[0], 1 << 16), ssh_test::ReadSome(err[0], 1 << 16)};
  close(out[0]);
  close(err[0]);
  return result;
}

TEST(Protocol1Session, ACommandCarriesInputOutputErrorAndTheExitStatus) {
  std::string command(2000, 'x');
  PacketPair pair;
  pair.StartPeer(0, [&] {
    Expect(ssh::SSH_CMSG_EXEC_CMD);
    Require(ReadString() == command, "the whole command");
    std::string input;
    int type;
    while ((type = ssh::packet_read()) == ssh::SSH_CMSG_STDIN_DATA) input += ReadString();
    Require(type == ssh::SSH_CMSG_EOF, "end of input after the data");
    Require(input == "typed line\n", "input: " + input);
    SendInts(ssh::SSH_SMSG_STDOUT_DATA, {}, "to stdout", true);
    SendInts(ssh::SSH_SMSG_STDERR_DATA, {}, "to stderr", true);
    EndSession(3);
  });
  int in[2];
  ASSERT_EQ(0, pipe(in));
  ssh_test::WriteAll(in[1], "typed line\n");
  close(in[1]);
  ClientResult result = RunClientSession(&pair, {command}, in[0]);
  close(in[0]);
  EXPECT_EQ(3, result.status);
  EXPECT_EQ("to stdout", result.out);
  EXPECT_EQ("to stderr", result.err);
  EXPECT_EQ(0, pair.PeerStatus());
}

// Without a command the session asks for a terminal sized as the local one,
// and goes on with a shell whether the server grants it or not; the
// server hears when the terminal changes size.
TEST(Protocol1Session, AShellAsksForATerminalFirst) {
  for (int granted : {1, 0}) {
    SCOPED_TRACE(granted);
    int master, slave;
    struct winsize ws = {33, 101, 0, 0};
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, &ws));
    setenv("TERM", "vt220", 1);
    int pidPipe[2];
    ASSERT_EQ(0, pipe(pidPipe));
    PacketPair pair;
    pair.StartPeer(0, [&] {
      Expect(ssh::SSH_CMSG_REQUEST_PTY);
      Require(ReadString() == "vt220", "terminal type");
      Require(ssh::packet_get_int() == 33 && ssh::packet_get_int() == 101, "rows and columns");
      ssh::packet_get_int();
      ssh::packet_get_int();
      uint32_t modesLength;
      unsigned char* modes = static_cast<unsigned char*>(ssh::packet_get_raw(&modesLength));
      Require(modesLength > 10 && modes[modesLength - 1] == 0, "modes ending with the end opcode");
      ssh::packet_get_raw(&modesLength);
      ssh::packet_start(granted ? ssh::SSH_SMSG_SUCCESS : ssh::SSH_SMSG_FAILURE);
      ssh::packet_send();
      Expect(ssh::SSH_CMSG_EXEC_SHELL);
      // The local terminal changes size: the server hears of it.
      pid_t client = 0;
      Require(read(pidPipe[0], &client, sizeof client) == sizeof client, "the client's pid");
      struct winsize bigger = {40, 120, 0, 0};
      ioctl(master, TIOCSWINSZ, &bigger);
      // Until the client's loop runs, the signal has no handler to note it.
      pollfd p = {ssh::packet_get_connection_in(), POLLIN, 0};
      for (int round = 0; round < 100 && poll(&p, 1, 0) == 0; round++) {
        kill(client, SIGWINCH);
        poll(&p, 1, 100);
      }
      Expect(ssh::SSH_CMSG_WINDOW_SIZE);
      Require(ssh::packet_get_int() == 40 && ssh::packet_get_int() == 120, "the new rows and columns");
      gWindowSizeSeen = true;
      EndSession(0);
    });
    ClientRun run{"", false, [&] {
                    pid_t self = getpid();
                    ssh_test::WriteAll(pidPipe[1], std::string(reinterpret_cast<char*>(&self), sizeof self));
                  }};
    ClientResult result = RunClientSession(&pair, run, slave);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(0, pair.PeerStatus());
    if (!granted) {
      EXPECT_NE(std::string::npos, result.err.find("Warning: Remote host failed or refused to allocate a pseudo tty."));
    }
    unsetenv("TERM");
    for (int fd : {master, slave, pidPipe[0], pidPipe[1]}) close(fd);
  }
}

// A local server that answers one line with "got: " and the line, then closes.
class LineServer {
 public:
  LineServer() {
    mSock = ssh_test::ListenOnLoopback(&mPort);
    mThread = std::thread([this] {
      pollfd p = {mSock, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      int peer = accept(mSock, nullptr, nullptr);
      std::string line = ssh_test::ReadSome(peer, 5);
      ssh_test::WriteAll(peer, "got: " + line);
      close(peer);
    });
  }
  ~LineServer() {
    shutdown(mSock, SHUT_RDWR);
    mThread.join();
    close(mSock);
  }
  int Port() const { return mPort; }

 private:
  int mSock = -1;
  int mPort = 0;
  std::thread mThread;
};

// The server opens connections through the client: refused unless
// permitted, X11 refused while off, and a permitted one carries data both
// ways and closes by the protocol's own close sequence.
TEST(Protocol1Session, ServerOpenedConnectionsAndTheirClose) {
  for (bool protocol13 : {false, true}) {
    SCOPED_TRACE(protocol13 ? "1.3" : "1.5");
    LineServer target;
    int port = target.Port();
    PacketPair pair;
    pair.StartPeer(0, [&] {
      ssh::compat13 = protocol13;
      Expect(ssh::SSH_CMSG_EXEC_CMD);
      ReadString();
      ssh::packet_start(ssh::SSH_MSG_PORT_OPEN);
      ssh::packet_put_int(5);
      ssh::packet_put_cstring("127.0.0.1");
      ssh::packet_put_int(static_cast<uint32_t>(port + 1));
      ssh::packet_send();
      Expect(ssh::SSH_MSG_CHANNEL_OPEN_FAILURE);
      Require(ssh::packet_get_int() == 5, "refusal of the unlisted port");
      SendInts(ssh::SSH_SMSG_X11_OPEN, {6});
      Expect(ssh::SSH_MSG_CHANNEL_OPEN_FAILURE);
      Require(ssh::packet_get_int() == 6, "refusal of X11");
      ssh::packet_start(ssh::SSH_MSG_PORT_OPEN);
      ssh::packet_put_int(7);
      ssh::packet_put_cstring("127.0.0.1");
      ssh::packet_put_int(static_cast<uint32_t>(port));
      ssh::packet_send();
      Expect(ssh::SSH_MSG_CHANNEL_OPEN_CONFIRMATION);
      Require(ssh::packet_get_int() == 7, "confirmation for our channel");
      uint32_t id = ssh::packet_get_int();
      SendInts(ssh::SSH_MSG_CHANNEL_DATA, {id}, "ping\n", true);
      Expect(ssh::SSH_MSG_CHANNEL_DATA);
      Require(ssh::packet_get_int() == 7 && ReadString() == "got: ping\n", "the answer through the channel");
      // The target closed: its end of input, then ours closes the channel.
      Expect(ssh::SSH_MSG_CHANNEL_INPUT_EOF);
      Require(ssh::packet_get_int() == 7, "input end of our channel");
      SendInts(ssh::SSH_MSG_CHANNEL_OUTPUT_CLOSE, {id});
      if (!protocol13) {
        SendInts(ssh::SSH_MSG_CHANNEL_INPUT_EOF, {id});
        Expect(ssh::SSH_MSG_CHANNEL_OUTPUT_CLOSE);
        Require(ssh::packet_get_int() == 7, "output close of our channel");
      }
      EndSession(0);
    });
    ClientRun run{"forward", protocol13, [port] { ssh::channel_add_permitted_opens("127.0.0.1", port); }};
    int devnull = open("/dev/null", O_RDONLY);
    ClientResult result = RunClientSession(&pair, run, devnull);
    close(devnull);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(0, pair.PeerStatus());
    EXPECT_NE(std::string::npos, result.err.find("Warning: ssh server tried X11 forwarding.")) << result.err;
  }
}

// With agent forwarding on, the server's agent opens reach the local agent.
TEST(Protocol1Session, AnAgentOpenReachesTheLocalAgent) {
  char dir[] = "/tmp/vantrel-agent1-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string key = std::string(dir) + "/key";
  ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", "rsa", "-N", "", "-f", key}).status);
  std::string socket = std::string(dir) + "/agent.sock";
  pid_t agent = ssh_test::StartAgent(socket, key);
  ASSERT_GT(agent, 0);
  PacketPair pair;
  pair.StartPeer(0, [&] {
    Expect(ssh::SSH_CMSG_EXEC_CMD);
    ReadString();
    SendInts(ssh::SSH_SMSG_AGENT_OPEN, {4});
    Expect(ssh::SSH_MSG_CHANNEL_OPEN_CONFIRMATION);
    Require(ssh::packet_get_int() == 4, "confirmation for our channel");
    uint32_t id = ssh::packet_get_int();
    // The agent's question for its keys, framed as the agent protocol frames it.
    SendInts(ssh::SSH_MSG_CHANNEL_DATA, {id}, std::string("\0\0\0\1\x0b", 5), true);
    std::string answer;
    while (answer.size() < 4 || answer.size() < 4u + (static_cast<unsigned char>(answer[2]) << 8 |
                                                      static_cast<unsigned char>(answer[3]))) {
      Expect(ssh::SSH_MSG_CHANNEL_DATA);
      Require(ssh::packet_get_int() == 4, "data for our channel");
      answer += ReadString();
    }
    Require(answer[4] == 12 && answer.substr(5, 4) == std::string("\0\0\0\1", 4), "one key in the answer");
    SendInts(ssh::SSH_MSG_CHANNEL_INPUT_EOF, {id});
    Expect(ssh::SSH_MSG_CHANNEL_INPUT_EOF);
    Expect(ssh::SSH_MSG_CHANNEL_OUTPUT_CLOSE);
    SendInts(ssh::SSH_MSG_CHANNEL_OUTPUT_CLOSE, {id});
    EndSession(0);
  });
  ClientRun run{"agent", false, [socket] {
                  setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
                  ssh::options.agent_forwarding = 1;
                }};
  int devnull = open("/dev/null", O_RDONLY);
  ClientResult result = RunClientSession(&pair, run, devnull);
  close(devnull);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(0, pair.PeerStatus());
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  ssh_test::RunCommand({"rm", "-rf", dir});
}

}  // namespace
