#pragma once

// Verification of minisign signatures (Ed25519), the format updates are signed in.
//   public key file: "untrusted comment: ..." line, then base64 of "Ed" + key id (8) + key (32)
//   signature file:  "untrusted comment: ..." line, base64 of algorithm ("Ed" plain, "ED" over the
//                    BLAKE2b-512 of the data) + key id (8) + signature (64), a "trusted comment: "
//                    line, and base64 of the global signature over signature + trusted comment.

#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct VerifiedSignature {
  std::string trusted_comment;
};

// Verifies `data` against the signature file's text with the public key file's text. Both the
// signature over the data and the global signature over the trusted comment must verify.
Result<VerifiedSignature> verify_minisign(std::string_view data, std::string_view signature_file,
                                          std::string_view public_key_file);

// Standard base64 (padding required, no other characters) into bytes.
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell
