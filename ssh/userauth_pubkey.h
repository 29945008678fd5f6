#ifndef VANTREL_SSH_USERAUTH_PUBKEY_H
#define VANTREL_SSH_USERAUTH_PUBKEY_H

#include "ssh/key.h"

// The identities of public-key authentication for one run.
namespace ssh {

struct PubkeyRequest {
  const char* server_user;
  const char* service;
  const char* method;
  const KeyRecord* key;  // the key being signed for
};

// A private key file loaded with an empty passphrase, else (unless in batch
// mode) with the run's password as the answer to promptFormat (one %s: the file).
KeyRecord* load_identity_asking(int type, const char* filename, const char* promptFormat);
// Identity files first held by the agent, then the agent's other keys, then the remaining files.
void pubkey_prepare();
void pubkey_cleanup();
// 1 when a request was sent for the next untried identity, 0 when none is left.
int userauth_pubkey_next(const PubkeyRequest& request);
// Signs with the identity holding key and sends; 1 when sent.
int pubkey_accepted(const PubkeyRequest& request, const KeyRecord* key);

}  // namespace ssh

#endif
