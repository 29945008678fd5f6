#ifndef VANTREL_SSH_AUTHFD_H
#define VANTREL_SSH_AUTHFD_H

#include <openssl/bn.h>

#include <cstdint>

#include "ssh/buffer.h"
#include "ssh/key.h"

// The client side of the authentication agent protocol, over the Unix socket
// named by SSH_AUTH_SOCK: each message a 4-byte length and that many bytes.
namespace ssh {

enum AgentMessage {
  SSH_AGENTC_REQUEST_RSA_IDENTITIES = 1,
  SSH_AGENT_RSA_IDENTITIES_ANSWER = 2,
  SSH_AGENTC_RSA_CHALLENGE = 3,
  SSH_AGENT_RSA_RESPONSE = 4,
  SSH_AGENT_FAILURE = 5,
  SSH_AGENT_SUCCESS = 6,
  SSH_AGENTC_ADD_RSA_IDENTITY = 7,
  SSH_AGENTC_REMOVE_RSA_IDENTITY = 8,
  SSH_AGENTC_REMOVE_ALL_RSA_IDENTITIES = 9,
  SSH2_AGENTC_REQUEST_IDENTITIES = 11,
  SSH2_AGENT_IDENTITIES_ANSWER = 12,
  SSH2_AGENTC_SIGN_REQUEST = 13,
  SSH2_AGENT_SIGN_RESPONSE = 14,
  SSH2_AGENTC_ADD_IDENTITY = 17,
  SSH2_AGENTC_REMOVE_IDENTITY = 18,
  SSH2_AGENTC_REMOVE_ALL_IDENTITIES = 19,
  SSH_AGENTC_ADD_SMARTCARD_KEY = 20,
  SSH_AGENTC_REMOVE_SMARTCARD_KEY = 21,
  SSH_AGENTC_LOCK = 22,
  SSH_AGENTC_UNLOCK = 23,
  SSH_AGENTC_ADD_RSA_ID_CONSTRAINED = 24,
  SSH2_AGENTC_ADD_ID_CONSTRAINED = 25,
  SSH_AGENTC_ADD_SMARTCARD_KEY_CONSTRAINED = 26,
  SSH2_AGENT_FAILURE = 30,
  SSH_COM_AGENT2_FAILURE = 102,
};

enum AgentConstraint { SSH_AGENT_CONSTRAIN_LIFETIME = 1, SSH_AGENT_CONSTRAIN_CONFIRM = 2 };

struct AgentConnection {
  int fd;
  Buffer identities;
  int howmany;
};

int ssh_get_authentication_socket();
void ssh_close_authentication_socket(int sock);
int ssh_agent_present();
AgentConnection* ssh_get_authentication_connection();
void ssh_close_authentication_connection(AgentConnection* auth);
// 1 with the answer in reply, 0 when the socket failed.
int agent_round_trip(AgentConnection* auth, Buffer* request, Buffer* reply);

int ssh_get_num_identities(AgentConnection* auth, int version);
KeyRecord* ssh_get_first_identity(AgentConnection* auth, char** comment, int version);
KeyRecord* ssh_get_next_identity(AgentConnection* auth, char** comment, int version);
// 0 with a new signature, -1 on failure.
int ssh_agent_sign(AgentConnection* auth, const KeyRecord* key, unsigned char** sigp, uint32_t* lenp,
                   const unsigned char* data, uint32_t datalen);
// Protocol-1 RSA: the agent's 16-byte answer to challenge; 1 on success.
int ssh_decrypt_challenge(AgentConnection* auth, const KeyRecord* key, const BIGNUM* challenge,
                          const unsigned char session_id[16], unsigned int response_type,
                          unsigned char response[16]);
// Adds a private key, with a lifetime in seconds and a confirmation demand when nonzero; 1 on success.
int ssh_add_identity_constrained(AgentConnection* auth, const KeyRecord* key, const char* comment, unsigned int life,
                                 unsigned int confirm);
int ssh_add_identity(AgentConnection* auth, const KeyRecord* key, const char* comment);
int ssh_remove_identity(AgentConnection* auth, const KeyRecord* key);
int ssh_update_card(AgentConnection* auth, int add, const char* reader_id, const char* pin, unsigned int life,
                    unsigned int confirm);
int ssh_remove_all_identities(AgentConnection* auth, int version);
int ssh_lock_agent(AgentConnection* auth, int lock, const char* password);
// 1 for success, 0 for the failure answers; another number ends the run.
int decode_reply(int type);

}  // namespace ssh

#endif
