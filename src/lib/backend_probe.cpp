/*
 * Checks whether a backend answers for a named table. `probe_url` accepts only an https base, or
 * plain http to a loopback host, and builds `<base>/rest/v1/<table>?limit=0` from it.
 * `probe_backend_table` sends one GET to that address, with the anon key as both `apikey` and
 * bearer token and the cancellable and timeout handed to a `Watchdog`. It returns the status and
 * at most `kProbeBodyLimit` bytes of body. Only a bad address is an error; a failed send or read
 * gives an empty optional.
 */
#include "lib/backend_probe.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "shell/gobject.h"
#include "shell/text.h"
#include "shell/watchdog.h"

namespace nirab {

namespace {

using shell::Error;
using shell::GErrorHolder;
using shell::GFree;
using shell::GRef;
using shell::Result;
using shell::Watchdog;

// `localhost` matches by name in any case; any other host must parse as a literal IP address that
// is loopback, since a host name does not parse and yields false.
bool is_loopback_host(const char* host) {
  if (!host) return false;
  if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
  GRef<GInetAddress> address = GRef<GInetAddress>::adopt(g_inet_address_new_from_string(host));
  return address && g_inet_address_get_is_loopback(address.get());
}


}  // namespace

Result<std::string> probe_url(const std::string& base, const std::string& table) {
  // A table name made only of whitespace counts as none.
  if (table.empty() || table.find_first_not_of(" \t\r\n") == std::string::npos)
    return Error("probe_backend_table: no table named");
  GErrorHolder error;
  GUri* raw = g_uri_parse(base.c_str(), G_URI_FLAGS_NONE, error.out());
  if (!raw) return Error("probe_backend_table: not an address: " + base);
  struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
  };
  std::unique_ptr<GUri, UriUnref> uri(raw);
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  bool https = g_ascii_strcasecmp(scheme, "https") == 0;
  // A null host reaches `is_loopback_host`, which returns false, and the check below then refuses
  // it.
  bool local_http = g_ascii_strcasecmp(scheme, "http") == 0 && is_loopback_host(host);
  if (!host || !*host || !(https || local_http))
    return Error("probe_backend_table: only https backends (or http on this machine): " + base);
  if (g_uri_get_userinfo(uri.get()) || g_uri_get_query(uri.get()) || g_uri_get_fragment(uri.get()))
    return Error("probe_backend_table: a backend base carries no credentials, query or fragment");

  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // No reserved characters are allowed through, so a `/` or `?` in the table name is escaped and
  // cannot add path segments or a query.
  GFree<char> escaped(g_uri_escape_string(table.c_str(), nullptr, FALSE));
  return url + "/rest/v1/" + escaped.get() + "?limit=0";
}

Result<std::optional<ProbeReply>> probe_backend_table(const std::string& base,
                                                      const std::string& anon_key,
                                                      const std::string& table,
                                                      std::chrono::milliseconds timeout) {
  std::string url = TRY(probe_url(base, table));
  GRef<SoupSession> session = GRef<SoupSession>::adopt(
      soup_session_new_with_options("user-agent", "Nirab", nullptr));
  SoupMessage* raw = soup_message_new("GET", url.c_str());
  if (!raw) return Error("probe_backend_table: not an address: " + url);
  GRef<SoupMessage> message = GRef<SoupMessage>::adopt(raw);
  // A 3xx comes back as the reply itself, so the key headers go only to the checked address.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  soup_message_headers_replace(headers, "apikey", anon_key.c_str());
  soup_message_headers_replace(headers, "authorization", ("Bearer " + anon_key).c_str());
  soup_message_headers_replace(headers, "accept", "application/json");

  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  Watchdog watchdog(cancellable.get(), timeout);
  GErrorHolder error;
  GInputStream* raw_stream =
      soup_session_send(session.get(), message.get(), cancellable.get(), error.out());
  // Any send failure, a cancelled one included, means no reply rather than an error.
  if (!raw_stream) return std::optional<ProbeReply>();
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(raw_stream);

  ProbeReply reply;
  reply.status = static_cast<int>(soup_message_get_status(message.get()));
  std::string body;
  char buffer[16 * 1024];
  while (body.size() < kProbeBodyLimit) {
    // Each read asks only for the room left under the limit, so a longer body is cut off without
    // error.
    gssize count = g_input_stream_read(stream.get(), buffer,
                                       std::min(sizeof buffer, kProbeBodyLimit - body.size()),
                                       cancellable.get(), error.out());
    if (count < 0) return std::optional<ProbeReply>();
    if (count == 0) break;
    body.append(buffer, static_cast<std::size_t>(count));
  }
  g_input_stream_close(stream.get(), nullptr, nullptr);
  reply.body = shell::utf8_lossy(body);
  return std::optional<ProbeReply>(std::move(reply));
}

}  // namespace nirab
