/*
 * Checks minisign signatures with libsodium. Both files are split into lines, and their base64
 * lines are decoded and checked for length, algorithm tag and key id before any cryptographic
 * check. verify_minisign then checks the Ed25519 signature over the data, or over the data's
 * BLAKE2b digest for the "ED" form. Last it checks the global signature that binds the trusted
 * comment to that signature, and it returns the comment only when both checks pass.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <vector>

namespace shell {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A trailing carriage return is stripped so that CRLF files compare the same as LF ones; a
    // final line feed ends the loop without adding an empty line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // sodium_init runs only on the first call, even when first calls come from several threads, and
  // a failure is kept for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return Error("the signature library could not start");
  // Three bytes per four characters, plus slack, is never less than the decoded length. If the
  // decoder stops early, `end` falls short of the text's end, and that is rejected as well.
  std::string bytes(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                        text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Error("not valid base64");
  bytes.resize(length);
  return bytes;
}

Result<VerifiedSignature> verify_minisign(std::string_view data, std::string_view signature_file,
                                          std::string_view public_key_file) {
  if (!sodium_ready()) return Error("the signature library could not start");

  std::vector<std::string_view> key_lines = lines_of(public_key_file);
  if (key_lines.size() < 2 || key_lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return Error("the public key is not a minisign public key");
  auto key_result = decode_base64(key_lines[1]);
  if (!key_result.ok() || key_result.value().size() != kPublicKeyBytes ||
      key_result.value().compare(0, 2, "Ed") != 0)
    return Error("the public key is not a minisign Ed25519 public key");
  const std::string& key = key_result.value();

  std::vector<std::string_view> lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return Error("the signature is not a minisign signature");
  auto signature_result = decode_base64(lines[1]);
  if (!signature_result.ok() || signature_result.value().size() != kSignatureBytes)
    return Error("the signature is not a minisign signature");
  const std::string& signature = signature_result.value();
  std::string algorithm = signature.substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return Error("the signature uses an unknown algorithm");
  // Bytes 2 to 9 of each decoded blob hold the key id; comparing them separates a signature from
  // another key from one that does not match.
  if (signature.compare(2, kKeyIdBytes, key, 2, kKeyIdBytes) != 0)
    return Error("the signature was made with another key");

  const auto* public_key = reinterpret_cast<const unsigned char*>(key.data() + 2 + kKeyIdBytes);
  const auto* raw_signature =
      reinterpret_cast<const unsigned char*>(signature.data() + 2 + kKeyIdBytes);
  int verified;
  if (algorithm == "ED") {
    // crypto_generichash_BYTES_MAX is 64, so the digest is the unkeyed 512-bit BLAKE2b of the
    // data, and the signature is checked over those 64 bytes.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(raw_signature, digest, sizeof digest, public_key);
  } else {
    verified = crypto_sign_verify_detached(
        raw_signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        public_key);
  }
  if (verified != 0) return Error("the signature does not match the data");

  std::string_view comment = lines[2].substr(kTrusted.size());
  auto global_result = decode_base64(lines[3]);
  if (!global_result.ok() || global_result.value().size() != crypto_sign_BYTES)
    return Error("the signature's trusted comment is not signed");
  // The global signature covers the 64 raw signature bytes followed by the comment text, without
  // the "trusted comment: " prefix.
  std::string signed_comment(signature.substr(2 + kKeyIdBytes));
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(
          reinterpret_cast<const unsigned char*>(global_result.value().data()),
          reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
          public_key) != 0)
    return Error("the signature's trusted comment does not verify");
  return VerifiedSignature{std::string(comment)};
}

}  // namespace shell
