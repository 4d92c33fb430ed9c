// DecodeMessage on arbitrary datagrams: once as the trap receiver does it,
// with no passwords, and once with the credentials of the message's user, so
// the decrypt-and-splice path runs on mutated ciphertexts too. What decodes
// without security is encoded again, and our own encoding must decode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snmp/snmprec.h"

namespace {

struct Credentials {
  const char *user;
  TV3Auth auth;
  TV3Priv priv;
  const char *password;
  const char *privPassword;
};

// The users of the seed corpus (tests/fuzz/make_corpus.sh); anyone else gets
// triple DES, which net-snmp cannot send.
const Credentials kUsers[] = {
    {"muser", TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-md5", ""},
    {"suser", TV3Auth::AuthSHA1, TV3Priv::PrivDES, "authpass-sha", ""},
    {"dpuser", TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-des", "privpass-des"},
    {"apuser", TV3Auth::AuthSHA1, TV3Priv::PrivAES, "authpass-aes", "privpass-aes"},
    {"", TV3Auth::AuthSHA1, TV3Priv::Priv3DES, "authpass-3des", "privpass-3des"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);

  TSNMPRec plain;
  plain.DecodeMessage(input);

  const Credentials *credentials = &kUsers[sizeof kUsers / sizeof kUsers[0] - 1];
  for (const Credentials &c : kUsers) {
    if (plain.UserName == c.user) {
      credentials = &c;
      break;
    }
  }
  TSNMPRec keyed;
  keyed.AuthMode = credentials->auth;
  keyed.PrivMode = credentials->priv;
  keyed.Password = credentials->password;
  keyed.PrivPassword = credentials->privPassword;
  if (keyed.DecodeMessage(input)) {
    keyed.VerifyAuthentication(input);
    // Encoding with security derives keys again (1 MiB of hashing
    // each); only messages without it are encoded again, to keep the pace.
    if (keyed.Flags == TV3Flags::NoAuthNoPriv) {
      const std::string again = keyed.EncodeMessage();
      TSNMPRec back;
      if (again.empty() || !back.DecodeMessage(again)) std::abort();
    }
  }
  return 0;
}
