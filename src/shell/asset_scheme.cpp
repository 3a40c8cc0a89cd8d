/*
 * Answers the web view's requests for the custom scheme from the embedded asset table.
 * register_with gives WebKit a plain callback that casts its user data back to this object and
 * calls serve. serve parses the URI, maps its path to a table key, and finishes the request with
 * either a 200 carrying the decompressed body or an empty 404. HTML answers also carry a policy
 * that policy_for builds from the shell's script sources plus that document's own inline hashes.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <optional>

#include "shell/assets.h"
#include "shell/gobject.h"

namespace shell {

AssetScheme::AssetScheme(const AssetTable& table, std::string scheme, std::string host,
                         const ContentSecurityPolicy& policy,
                         std::vector<std::string> shell_script_sources)
    : table_(table),
      scheme_(std::move(scheme)),
      host_(std::move(host)),
      policy_(policy),
      shell_script_sources_(std::move(shell_script_sources)) {}

void AssetScheme::register_with(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme_.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_.c_str());
  webkit_web_context_register_uri_scheme(
      context, scheme_.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        // The lambda captures nothing, so unary plus turns it into the C function pointer WebKit
        // expects; `this` travels as user data, with no destroy notify.
        static_cast<const AssetScheme*>(self)->serve(request);
      },
      this, nullptr);
}

std::string AssetScheme::policy_for(std::string_view key) const {
  // Copied so each document's hashes go into a fresh list and the shared sources stay unchanged
  // between requests.
  std::vector<std::string> sources = shell_script_sources_;
  auto own = table_.inline_script_hashes.find(std::string(key));
  if (own != table_.inline_script_hashes.end())
    sources.insert(sources.end(), own->second.begin(), own->second.end());
  return policy_.with_script_sources(sources);
}

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body,
            const std::string& type, SoupMessageHeaders* headers) {
  // A 404 has no body but still needs a stream, so it gets an empty memory stream with length 0.
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(
      body ? g_memory_input_stream_new_from_bytes(body) : g_memory_input_stream_new());
  gint64 length = body ? static_cast<gint64>(g_bytes_get_size(body)) : 0;
  GRef<WebKitURISchemeResponse> response =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void AssetScheme::serve(WebKitURISchemeRequest* request) const {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // A URI that fails to parse or has no host counts as another host, so it gets 404 without a
  // lookup.
  bool our_host = uri && g_uri_get_host(uri) && host_ == g_uri_get_host(uri);
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (path.empty() || path == "/") path = "/index.html";

  // A corrupt body fails like a missing key: the interface asks only for paths of its own build.
  std::optional<std::string> body =
      our_host ? lookup_asset(table_, path) : std::optional<std::string>();
  if (!body) return finish(request, 404, "Not Found", nullptr, "text/plain", nullptr);

  std::string type(content_type_for(path));
  // Example: "text/css" becomes "text/css; charset=utf-8", while "image/png" is left as it is.
  if (type.rfind("text/", 0) == 0 || type == "application/json") type += "; charset=utf-8";
  // Ownership of the decompressed text moves into the bytes the stream reads from.
  auto* owned = new std::string(std::move(*body));
  // The bytes point into the string's own buffer with no copy; the free function deletes the
  // string once the last reference to the bytes is dropped.
  GBytesRef bytes = GBytesRef::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer text) { delete static_cast<std::string*>(text); },
      owned));
  // set_http_headers takes ownership of the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin().c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Only HTML gets a policy, looked up by the same path, so each page admits just its own inline
  // hashes.
  if (is_html_key(path))
    soup_message_headers_append(headers, "Content-Security-Policy", policy_for(path).c_str());
  finish(request, 200, "OK", bytes.get(), type, headers);
}

}  // namespace shell
