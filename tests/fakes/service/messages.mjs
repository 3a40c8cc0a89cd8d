// The stand-in service's notes from the phone: messages addressed to a product, the read marks
// the application sets and the system replies it posts back.
//
//   service.messages.add(clientId, kind, text)   a message the phone sent; returns its id
//   service.messages.replies                     [{ clientId, text }] in the order posted
//   service.messages.read                        ids marked read, in order
//
// The list holds a product's messages not yet marked read, oldest first.

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createMessageEndpoints() {
  let serial = 0;
  const api = {
    all: [],
    read: [],
    replies: [],
    add(clientId, kind, text) {
      const id = `m${++serial}`;
      api.all.push({ id, clientId, kind, text });
      return id;
    },
    reset() {
      api.all = [];
      api.read = [];
      api.replies = [];
    },
  };

  const handlers = {
    "GET /api/messages": (entry) => {
      const clientId = new URLSearchParams(entry.query).get("clientId");
      if (!clientId) return { status: 400, json: { error: "bad_request" } };
      const messages = api.all
        .filter((message) => message.clientId === clientId && !api.read.includes(message.id))
        .map(({ id, kind, text }) => ({ id, kind, text }));
      return { json: { messages } };
    },
    "PATCH /api/messages": (entry) => {
      const id = new URLSearchParams(entry.query).get("id");
      if (!id || !api.all.some((message) => message.id === id)) return { status: 404, json: { error: "not_found" } };
      if (!api.read.includes(id)) api.read.push(id);
      return { json: { ok: true } };
    },
    "POST /api/messages": (entry) => {
      const sent = parseJson(entry.body);
      if (!sent || typeof sent.clientId !== "string" || typeof sent.text !== "string") return { status: 400, json: { error: "bad_request" } };
      api.replies.push({ clientId: sent.clientId, text: sent.text });
      return { json: { ok: true } };
    },
  };

  return { api, answer: (entry) => handlers[`${entry.method} ${entry.path}`]?.(entry) };
}
