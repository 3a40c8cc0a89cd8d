// The stand-in service's data export for products whose data a test gives it: the export answers
// with the data as a download (the way the service sends a product's tables). Products without
// given data fall through to the backends of backend.mjs.
//
//   service.dataExport.set(clientId, { tables: { orders: [...] } })   the data that product holds
//   service.dataExport.exported               client ids in the order their data was sent
//
// Over HTTP (a service in its own process): POST /__control/data-export with { clientId, data }.

export function createDataExportEndpoints() {
  const data = new Map();
  const api = {
    exported: [],
    set: (clientId, value) => data.set(clientId, value),
    reset() {
      data.clear();
      api.exported.length = 0;
    },
  };

  function clientIdOf(entry) {
    try {
      return JSON.parse(entry.body).clientId ?? null;
    } catch {
      return null;
    }
  }

  return {
    api,
    answer(entry) {
      if (entry.method !== "POST" || entry.path !== "/api/backend/export") return null;
      const clientId = clientIdOf(entry);
      if (!data.has(clientId)) return null;
      api.exported.push(clientId);
      return { headers: { "content-type": "application/octet-stream" }, body: JSON.stringify(data.get(clientId)) };
    },
    control(body) {
      const { clientId, data: value } = JSON.parse(body || "{}");
      api.set(clientId, value);
      return true;
    },
  };
}
