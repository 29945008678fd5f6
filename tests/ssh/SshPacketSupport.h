#ifndef VANTREL_TESTS_SSH_SSHPACKETSUPPORT_H
#define VANTREL_TESTS_SSH_SSHPACKETSUPPORT_H

#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ssh/compat.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh_test {

struct Algorithms {
  const char* cipher;
  const char* mac;
  int compression;  // ssh::COMP_NONE, COMP_ZLIB or COMP_DELAYED
};

// Derives both directions' keys from a fixed secret and hash, as a finished
// key exchange would; the packet layer takes them with the next new-keys
// message in each direction. serverEnd picks the keys of the other end.
inline void PrepareFixedKeys(const Algorithms& algorithms, bool serverEnd) {
  ssh::KeyExchange kex = {};
  kex.server = serverEnd ? 1 : 0;
  kex.evp_md = EVP_sha1();
  unsigned char hash[20];
  for (int i = 0; i < 20; i++) hash[i] = static_cast<unsigned char>(0x30 + i);
  kex.session_id = hash;
  kex.session_id_len = sizeof hash;
  static const char* const kCompNames[] = {"none", "zlib", ssh::COMP_DELAYED_NAME};
  for (int mode = 0; mode < ssh::MODE_MAX; mode++) {
    ssh::DirectionKeys* keys = static_cast<ssh::DirectionKeys*>(ssh::xcalloc(1, sizeof(ssh::DirectionKeys)));
    keys->enc.name = ssh::xstrdup(algorithms.cipher);
    keys->enc.cipher = ssh::cipher_by_name(algorithms.cipher);
    keys->enc.key_len = ssh::cipher_keylen(keys->enc.cipher);
    keys->enc.block_size = ssh::cipher_blocksize(keys->enc.cipher);
    ssh::mac_setup(&keys->mac, algorithms.mac);
    keys->mac.name = ssh::xstrdup(algorithms.mac);
    keys->comp.type = algorithms.compression;
    keys->comp.name = ssh::xstrdup(kCompNames[algorithms.compression]);
    kex.we_need = std::max({kex.we_need, keys->enc.key_len, keys->enc.block_size, keys->mac.key_len});
    kex.newkeys[mode] = keys;
  }
  BIGNUM* secret = BN_new();
  BN_set_word(secret, 0x1234567);
  ssh::kex_derive_keys(&kex, hash, sizeof hash, secret);
  BN_free(secret);
}

// Both ends send and take their new keys; the outgoing ones act at once.
inline void SwitchToFixedKeys(const Algorithms& algorithms, bool serverEnd) {
  PrepareFixedKeys(algorithms, serverEnd);
  ssh::packet_start(ssh::SSH2_MSG_NEWKEYS);
  ssh::packet_send();
  ssh::packet_read_expect(ssh::SSH2_MSG_NEWKEYS);
}

// The run of the other end in a child process on a socket pair; the child's
// exit status is 0 when its body finished. The parent runs its own body.
class PacketPair {
 public:
  PacketPair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    mOwn = fds[0];
    mPeer = fds[1];
  }
  ~PacketPair() {
    if (mOwn >= 0) close(mOwn);
    if (mPeer >= 0) close(mPeer);
  }

  void StartPeer(int protocol2, const std::function<void()>& body) {
    mChild = fork();
    if (mChild == 0) {
      close(mOwn);
      alarm(60);
      ssh::compat20 = protocol2;
      ssh::datafellows = 0;
      ssh::packet_set_connection(mPeer, mPeer);
      ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
      ssh::RunOutcome outcome = ssh::RunClient(body);
      _exit(outcome.finished ? 0 : 100 + (outcome.code & 0x1f));
    }
    close(mPeer);
    mPeer = -1;
  }

  // The parent's run on its end; the connection is closed afterwards.
  ssh::RunOutcome Run(int protocol2, const std::function<void()>& body) {
    ssh::compat20 = protocol2;
    ssh::datafellows = 0;
    ssh::packet_set_connection(mOwn, mOwn);
    mOwn = -1;
    ssh::RunOutcome outcome = ssh::RunClient(body);
    ssh::packet_close();
    return outcome;
  }

  int PeerStatus() {
    int status = -1;
    waitpid(mChild, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The peer's own descriptor, for a peer that writes raw bytes.
  int PeerFd() const { return mPeer; }

 private:
  int mOwn = -1;
  int mPeer = -1;
  pid_t mChild = -1;
};

}  // namespace ssh_test

#endif
