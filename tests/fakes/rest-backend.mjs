// Stand-in for a product's own REST backend, as the check before a publish probes it: each table
// answers the way a test sets it. Node's standard library only; loopback only.
//
//   const rest = await startFakeRestBackend({ tables: { notes: "exists" }, otherwise: "missing" });
//   rest.url                      http://127.0.0.1:<port>
//   rest.requests                 every probe: { table, query, apikey, authorization }
//   rest.set("notes", "hang")     modes: exists (200), missing (404 PGRST205), forbidden (403),
//                                 pgrst (400 naming a PGRST code), plain404 (404 of another kind),
//                                 error (500), hang (never answers)
//   await rest.close()

import { createServer } from "node:http";

const answers = {
  exists: { status: 200, body: "[]" },
  missing: { status: 404, body: JSON.stringify({ code: "PGRST205", details: null, hint: null, message: "Could not find the table 'public.x' in the schema cache" }) },
  forbidden: { status: 403, body: JSON.stringify({ code: "42501", message: "permission denied for table" }) },
  pgrst: { status: 400, body: JSON.stringify({ code: "PGRST100", message: "failed to parse filter" }) },
  plain404: { status: 404, body: "Not Found" },
  error: { status: 500, body: "{}" },
};

export async function startFakeRestBackend({ tables = {}, otherwise = "missing" } = {}) {
  const modes = new Map(Object.entries(tables));
  const requests = [];
  const hanging = new Set();

  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const match = /^\/rest\/v1\/([^/]+)$/.exec(url.pathname);
    if (!match) {
      response.writeHead(404).end();
      return;
    }
    const table = decodeURIComponent(match[1]);
    requests.push({ table, query: url.search, apikey: request.headers.apikey, authorization: request.headers.authorization });
    const mode = modes.get(table) ?? otherwise;
    if (mode === "hang") {
      hanging.add(response);
      response.on("close", () => hanging.delete(response));
      return;
    }
    const answer = answers[mode] ?? answers.missing;
    response.writeHead(answer.status, { "content-type": "application/json" });
    response.end(answer.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    set: (table, mode) => modes.set(table, mode),
    close: () =>
      new Promise((resolve) => {
        for (const response of hanging) response.destroy();
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
