/*
 * Finds an asset by exact key in a linear scan of the table, inflates its Brotli body into a fresh
 * string on every lookup, and picks content types from the key's suffix. A body that fails to
 * decompress is reported the same way as an unknown key.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace shell {

namespace {

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  // After each decoder step, the 64 KiB buffer is drained into `out`, so output of any size is
  // built up chunk by chunk.
  std::array<unsigned char, 64 * 1024> buffer{};
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  // Seeded so the loop runs at least once. It repeats only while the decoder filled the buffer.
  // Since all input is given at once, truncated data stops at NEEDS_MORE_INPUT.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Rejects corrupt or truncated streams, and also bytes left over after a complete stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check guards substr: "js" tested against ".js" is simply false.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> lookup_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* end = table.entries + table.count;
  const AssetEntry* found = std::find_if(table.entries, end, [&](const AssetEntry& entry) {
    return key == entry.key;
  });
  if (found == end) return std::nullopt;
  return brotli_decompress(found->data, found->size);
}

bool is_html_key(std::string_view key) { return ends_with(key, ".html"); }

std::string_view content_type_for(std::string_view key) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  // Matching is case-sensitive: "logo.PNG" falls through to application/octet-stream.
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  for (const Kind& kind : kinds)
    if (ends_with(key, kind.extension)) return kind.type;
  return "application/octet-stream";
}

}  // namespace shell
