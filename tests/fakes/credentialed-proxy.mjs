// Stand-in for a founder's proxy that runs on this computer and asks for a user name and password
// (a company's or a VPN client's proxy on the machine itself), node's standard library only. Like
// such a proxy it carries whatever it is asked to wherever that is, this computer's own loopback
// included, and answers a TRACE itself with the request it got, fields and all.
//
//   const proxy = await startCredentialedProxy({ user: "ayse", password: "s3cr@t", answers: "shop.example.invalid" });
//   proxy.port       the port it listens on, on 127.0.0.1
//   proxy.url        http://ayse:s3cr%40t@127.0.0.1:<port> (the value of HTTPS_PROXY)
//   proxy.requests   every request head it read: { method, target, host, authorized }
//   proxy.close()
//
// Without the right Proxy-Authorization it answers 407 and carries nothing. A CONNECT opens a
// tunnel to its host and port; a request in absolute form ("GET http://host:port/path") is sent
// on to its host and port in origin form, its answer carried back. For the one name `answers`
// (a name no resolver knows) it answers itself: "answered by the proxy for <name>", to a request
// in absolute form and to the one request sent through a tunnel to it.

import net from "node:net";

const headLimit = 64 * 1024;

// The head (through the blank line) and what came after it, read from `socket`.
function readHead(socket) {
  return new Promise((resolve) => {
    let got = Buffer.alloc(0);
    const done = (value) => {
      socket.pause();
      socket.off("data", onData);
      socket.off("end", onEnd);
      resolve(value);
    };
    const onData = (chunk) => {
      got = Buffer.concat([got, chunk]);
      const end = got.indexOf("\r\n\r\n");
      if (end >= 0) done({ head: got.subarray(0, end + 4).toString("latin1"), rest: got.subarray(end + 4) });
      else if (got.length > headLimit) done(null);
    };
    const onEnd = () => done(null);
    socket.on("data", onData);
    socket.on("end", onEnd);
    socket.resume();
  });
}

function answer(socket, status, body = "", fields = {}) {
  const lines = [`HTTP/1.1 ${status}`, `Content-Length: ${Buffer.byteLength(body)}`, "Connection: close"];
  for (const [name, value] of Object.entries(fields)) lines.push(`${name}: ${value}`);
  socket.end(`${lines.join("\r\n")}\r\n\r\n${body}`);
}

// The host and port of "host:port" or "[v6]:port".
function splitAuthority(authority, fallback) {
  const match = /^(\[[^\]]+\]|[^:]*)(?::(\d+))?$/.exec(authority);
  if (!match) return null;
  return { host: match[1].replace(/^\[|\]$/g, ""), port: Number(match[2] ?? fallback) };
}

export async function startCredentialedProxy({ user, password, answers }) {
  const authorization = `Basic ${Buffer.from(`${user}:${password}`).toString("base64")}`;
  const requests = [];
  const sockets = new Set();
  const answered = `answered by the proxy for ${answers}`;

  const serve = async (client) => {
    const read = await readHead(client);
    if (!read) return client.destroy();
    const { head, rest } = read;
    const [line, ...fieldLines] = head.slice(0, -4).split("\r\n");
    const [method, target, version] = line.split(" ");
    const fields = fieldLines.map((field) => [field.slice(0, field.indexOf(":")).trim().toLowerCase(), field.slice(field.indexOf(":") + 1).trim()]);
    const authorized = fields.some(([name, value]) => name === "proxy-authorization" && value === authorization);
    let place = null;
    let path = "/";
    if (method === "CONNECT") {
      place = splitAuthority(target ?? "", 0);
    } else {
      try {
        const url = new URL(target);
        place = { host: url.hostname.replace(/^\[|\]$/g, ""), port: Number(url.port || (url.protocol === "https:" ? 443 : 80)) };
        path = url.pathname + url.search;
      } catch {}
    }
    requests.push({ method, target, host: place?.host ?? null, authorized });
    if (!authorized) return answer(client, "407 Proxy Authentication Required", "", { "Proxy-Authenticate": 'Basic realm="stand-in"' });
    if (method === "TRACE") return answer(client, "200 OK", head, { "Content-Type": "message/http" });
    if (!place) return answer(client, "400 Bad Request");
    if (place.host === answers) {
      if (method !== "CONNECT") return answer(client, "200 OK", answered);
      client.write("HTTP/1.1 200 Connection established\r\n\r\n");
      if (rest.length) client.unshift(rest);
      if (await readHead(client)) answer(client, "200 OK", answered);
      else client.destroy();
      return;
    }
    const onward = net.connect(place.port, place.host);
    let connected = false;
    sockets.add(onward);
    onward.on("close", () => sockets.delete(onward));
    onward.on("error", () => (connected ? client.destroy() : answer(client, "502 Bad Gateway")));
    onward.on("connect", () => {
      connected = true;
      if (method === "CONNECT") {
        client.write("HTTP/1.1 200 Connection established\r\n\r\n");
      } else {
        const carried = fieldLines.filter((field) => !/^(proxy-authorization|proxy-connection)\s*:/i.test(field));
        onward.write(`${method} ${path} ${version}\r\n${carried.map((field) => `${field}\r\n`).join("")}\r\n`);
      }
      onward.write(rest);
      client.pipe(onward);
      onward.pipe(client);
    });
  };

  const server = net.createServer((client) => {
    sockets.add(client);
    client.on("close", () => sockets.delete(client));
    client.on("error", () => {});
    serve(client).catch(() => client.destroy());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://${encodeURIComponent(user)}:${encodeURIComponent(password)}@127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      }),
  };
}
