// The web-edit proxy: stands in front of a product's development server so that the page the
// founder opens in the browser carries the reporter. The reporter frames the edit panel of the
// Nirab application beside the product and, while marking is on, turns a click on an element of
// the product into a mark in that panel.
//
//   node nirab-proxy.mjs <development address> <edit-server port> <tr|en> <panel id> [<port>]
//
// It listens on 127.0.0.1 on the port given, where that one is free (the port of the preview
// before, so the founder's open tab comes back after a restart), else on one chosen by the
// system, and prints one line "NIRAB_PROXY_URL=http://127.0.0.1:<port>" once it does. Everything but the reporter's own script
// goes to the development server unchanged, WebSocket upgrades included (the development server's
// live reload keeps working); HTML pages get the reporter's script tag. Only node's standard
// library is used: the script ships beside the program and installs nothing.

import http from "node:http";
import net from "node:net";
import zlib from "node:zlib";

const REPORTER_PATH = "/__nirab/reporter.js";
const PANEL_WIDTH = 360;

function fail(message) {
  process.stderr.write(`nirab-proxy: ${message}\n`);
  process.exit(2);
}

function parseArguments(argv) {
  const [address, portText, language, panelId = "", wantedText = ""] = argv;
  let upstream;
  try {
    upstream = new URL(address ?? "");
  } catch {
    fail(`not an address: ${address}`);
  }
  if (upstream.protocol !== "http:") fail(`only http development servers can be proxied: ${address}`);
  if (!/^\d{1,5}$/.test(portText ?? "") || Number(portText) < 1 || Number(portText) > 65535)
    fail(`not a port: ${portText}`);
  return {
    upstream,
    editPort: Number(portText),
    language: language === "en" ? "en" : "tr",
    // The panel id travels into the panel's address: only what the edit server accepts there.
    panelId: /^[0-9a-fA-F]{1,64}$/.test(panelId) ? panelId : "",
    // Any other text asks for no port in particular.
    wantedPort: /^\d{1,5}$/.test(wantedText) && Number(wantedText) >= 1 && Number(wantedText) <= 65535 ? Number(wantedText) : 0,
  };
}

const config = parseArguments(process.argv.slice(2));
const upstreamPort = Number(config.upstream.port || 80);
const upstreamHost = config.upstream.hostname.replace(/^\[|\]$/g, "");
const panelOrigin = `http://127.0.0.1:${config.editPort}`;
const panelUrl = `${panelOrigin}/overlay?lang=${config.language}&s=${config.panelId}`;

// ---- the reporter, run in the product's page -------------------------------------------------

function reporterMain(settings) {
  if (window.top !== window || window.__nirabReporter) return;
  window.__nirabReporter = true;

  var labels =
    settings.language === "en"
      ? { hide: "Hide edit panel", show: "Edit panel", title: "Nirab edit panel" }
      : { hide: "Düzeltme panelini gizle", show: "Düzeltme paneli", title: "Nirab düzeltme paneli" };
  var OWN = "data-nirab-reporter";
  var visible = true;
  var marking = false;

  var frame = document.createElement("iframe");
  frame.setAttribute(OWN, "");
  frame.title = labels.title;
  frame.src = settings.panelUrl;
  frame.style.cssText =
    "position:fixed;top:0;right:0;width:" + settings.width + "px;height:100vh;border:0;margin:0;" +
    "z-index:2147483646;background:#111;box-shadow:-2px 0 12px rgba(0,0,0,.35)";

  var toggle = document.createElement("button");
  toggle.type = "button";
  toggle.setAttribute(OWN, "");
  toggle.style.cssText =
    "position:fixed;bottom:12px;z-index:2147483647;border:0;border-radius:8px;padding:8px 10px;" +
    "background:#7c3aed;color:#fff;font:12px system-ui,sans-serif;cursor:pointer;" +
    "box-shadow:0 2px 8px rgba(0,0,0,.3)";

  var highlight = document.createElement("div");
  highlight.setAttribute(OWN, "");
  highlight.style.cssText =
    "position:fixed;pointer-events:none;z-index:2147483645;border:2px solid #7c3aed;" +
    "background:rgba(124,58,237,.12);border-radius:3px;display:none";

  function toPanel(message) {
    if (frame.contentWindow) frame.contentWindow.postMessage(message, settings.panelOrigin);
  }

  function layout() {
    frame.style.display = visible ? "block" : "none";
    toggle.textContent = visible ? labels.hide : labels.show;
    toggle.style.right = (visible ? settings.width + 12 : 12) + "px";
    document.documentElement.style.marginRight = visible ? settings.width + "px" : "";
  }

  function setMarking(on) {
    marking = on;
    document.documentElement.style.cursor = on ? "crosshair" : "";
    if (!on) highlight.style.display = "none";
  }

  toggle.addEventListener("click", function () {
    visible = !visible;
    if (!visible) {
      setMarking(false);
      toPanel({ type: "nirab-panel-hidden" });
    }
    layout();
  });

  // Only the panel we framed may switch marking, and it only says on or off.
  window.addEventListener("message", function (event) {
    if (event.source !== frame.contentWindow || event.origin !== settings.panelOrigin) return;
    var data = event.data;
    if (data && data.type === "nirab-active") setMarking(data.on === true);
  });

  function ours(node) {
    return !!(node && node.closest && node.closest("[" + OWN + "]"));
  }

  function escapeIdent(text) {
    return window.CSS && CSS.escape ? CSS.escape(text) : String(text).replace(/[^\w-]/g, "\\$&");
  }

  // A selector that finds the element again: its id when it has a unique one, else a short path
  // of tag names with their first classes and positions, up to an ancestor with an id.
  function selectorOf(element) {
    var parts = [];
    for (var node = element; node && node.nodeType === 1 && parts.length < 5; node = node.parentElement) {
      if (node.id && document.querySelectorAll("#" + escapeIdent(node.id)).length === 1) {
        parts.unshift("#" + escapeIdent(node.id));
        break;
      }
      var part = node.tagName.toLowerCase();
      if (node === document.body || node === document.documentElement) {
        parts.unshift(part);
        break;
      }
      var classes = Array.prototype.slice.call(node.classList, 0, 2);
      classes.forEach(function (name) {
        part += "." + escapeIdent(name);
      });
      var parent = node.parentElement;
      if (parent) {
        var same = Array.prototype.filter.call(parent.children, function (child) {
          return child.tagName === node.tagName;
        });
        if (same.length > 1) part += ":nth-of-type(" + (same.indexOf(node) + 1) + ")";
      }
      parts.unshift(part);
    }
    return parts.join(" > ");
  }

  function describe(element) {
    var text = (element.innerText || element.textContent || "").replace(/\s+/g, " ").trim();
    return {
      tag: element.tagName.toLowerCase(),
      selector: selectorOf(element),
      text: Array.from(text).slice(0, 200).join(""),
    };
  }

  document.addEventListener(
    "mousemove",
    function (event) {
      if (!marking || ours(event.target) || !(event.target instanceof Element)) {
        highlight.style.display = "none";
        return;
      }
      var box = event.target.getBoundingClientRect();
      highlight.style.display = "block";
      highlight.style.left = box.left + "px";
      highlight.style.top = box.top + "px";
      highlight.style.width = box.width + "px";
      highlight.style.height = box.height + "px";
    },
    true
  );

  // While marking, a click picks the element instead of reaching the product.
  function swallow(event) {
    if (!marking || ours(event.target)) return false;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    return true;
  }
  ["pointerdown", "mousedown", "pointerup", "mouseup", "dblclick"].forEach(function (type) {
    document.addEventListener(type, swallow, true);
  });
  document.addEventListener(
    "click",
    function (event) {
      if (!swallow(event) || !(event.target instanceof Element)) return;
      toPanel({ type: "nirab-pick", element: describe(event.target) });
    },
    true
  );

  function mount() {
    document.body.appendChild(frame);
    document.body.appendChild(toggle);
    document.body.appendChild(highlight);
    layout();
  }
  if (document.body) mount();
  else document.addEventListener("DOMContentLoaded", mount);
}

const reporterScript =
  `(${reporterMain.toString()})(${JSON.stringify({
    panelUrl,
    panelOrigin,
    language: config.language,
    width: PANEL_WIDTH,
  })});\n`;

const scriptTag = `<script src="${REPORTER_PATH}" defer></script>`;

// Before </head>, else before </body>, else at the end.
function injectReporter(html) {
  for (const closing of [/<\/head\s*>/i, /<\/body\s*>/i]) {
    const match = closing.exec(html);
    if (match) return html.slice(0, match.index) + scriptTag + html.slice(match.index);
  }
  return html + scriptTag;
}

// ---- the proxy -------------------------------------------------------------------------------

function upstreamHeaders(headers) {
  const copy = { ...headers };
  // The development server must see its own address (its host check), not the proxy's.
  copy.host = config.upstream.host;
  return copy;
}

function decode(body, encoding) {
  switch ((encoding || "identity").trim().toLowerCase()) {
    case "identity":
      return body;
    case "gzip":
    case "x-gzip":
      return zlib.gunzipSync(body);
    case "deflate":
      return zlib.inflateSync(body);
    case "br":
      return zlib.brotliDecompressSync(body);
    default:
      return null;
  }
}

function isHtml(response) {
  return /^\s*text\/html\b/i.test(response.headers["content-type"] ?? "");
}

// The proxy's own address, byte for byte as a browser sends it for the printed address. Any
// other name may be one that a foreign site has pointed at 127.0.0.1 (DNS rebinding): since the
// Host is rewritten for the development server, its own guard would never see that name.
let ownHosts = [];

function addressedToUs(request) {
  return ownHosts.includes(request.headers.host ?? "");
}

function serveReporter(response) {
  response.writeHead(200, {
    "content-type": "text/javascript; charset=utf-8",
    "cache-control": "no-store",
    // Only the product's own pages may load it: it names the panel's address.
    "cross-origin-resource-policy": "same-origin",
  });
  response.end(reporterScript);
}

function badGateway(response, error) {
  if (response.headersSent) return response.destroy();
  response.writeHead(502, { "content-type": "text/plain; charset=utf-8" });
  response.end(`The development server did not answer (${error.code ?? error.message}).\n`);
}

function proxyRequest(request, response) {
  if (!addressedToUs(request)) {
    response.writeHead(403, { "content-type": "text/plain; charset=utf-8", "content-length": "9" });
    return response.end("forbidden");
  }
  if (request.url === REPORTER_PATH || request.url.startsWith(REPORTER_PATH + "?")) {
    return serveReporter(response);
  }
  const headers = upstreamHeaders(request.headers);
  // A page that gets the reporter is rewritten, so it is asked for without compression.
  if (/text\/html/i.test(request.headers.accept ?? "")) headers["accept-encoding"] = "identity";
  const outgoing = http.request(
    { host: upstreamHost, port: upstreamPort, method: request.method, path: request.url, headers },
    (incoming) => {
      const rewrite = isHtml(incoming) && request.method !== "HEAD" &&
        incoming.statusCode !== 204 && incoming.statusCode !== 304;
      if (!rewrite) {
        response.writeHead(incoming.statusCode, incoming.statusMessage, incoming.rawHeaders);
        incoming.pipe(response);
        return;
      }
      const chunks = [];
      incoming.on("data", (chunk) => chunks.push(chunk));
      incoming.on("error", (error) => badGateway(response, error));
      incoming.on("end", () => {
        const raw = Buffer.concat(chunks);
        let decoded = null;
        try {
          decoded = decode(raw, incoming.headers["content-encoding"]);
        } catch {}
        const outHeaders = { ...incoming.headers };
        let body = raw;
        if (decoded) {
          body = Buffer.from(injectReporter(decoded.toString("utf8")), "utf8");
          delete outHeaders["content-encoding"];
          delete outHeaders["transfer-encoding"];
          delete outHeaders.etag;
          outHeaders["content-length"] = String(body.length);
        }
        response.writeHead(incoming.statusCode, incoming.statusMessage, outHeaders);
        response.end(body);
      });
    },
  );
  outgoing.on("error", (error) => badGateway(response, error));
  request.pipe(outgoing);
}

// An upgrade (the development server's live-reload WebSocket) becomes a plain byte pipe once the
// request has been passed on with the development server's own host.
function proxyUpgrade(request, socket, head) {
  if (!addressedToUs(request)) {
    socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const upstream = net.connect(upstreamPort, upstreamHost, () => {
    const headers = upstreamHeaders(request.headers);
    let text = `${request.method} ${request.url} HTTP/${request.httpVersion}\r\n`;
    for (const [name, value] of Object.entries(headers)) {
      for (const one of Array.isArray(value) ? value : [value]) text += `${name}: ${one}\r\n`;
    }
    upstream.write(text + "\r\n");
    if (head && head.length) upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  const close = () => {
    upstream.destroy();
    socket.destroy();
  };
  upstream.on("error", close);
  socket.on("error", close);
  upstream.on("close", close);
  socket.on("close", close);
}

const server = http.createServer(proxyRequest);
server.on("upgrade", proxyUpgrade);
server.on("clientError", (error, socket) => socket.destroy());
// The port asked for may have been taken by another program meanwhile: then any free one.
let refused = null;
function listen(port) {
  refused = (error) => {
    if (port !== 0 && (error.code === "EADDRINUSE" || error.code === "EACCES")) return listen(0);
    fail(`cannot listen: ${error.message}`);
  };
  server.once("error", refused);
  server.listen(port, "127.0.0.1");
}
server.once("listening", () => {
  server.off("error", refused);
  server.on("error", (error) => fail(`server error: ${error.message}`));
  const { port } = server.address();
  ownHosts = [`127.0.0.1:${port}`, `localhost:${port}`];
  process.stdout.write(`NIRAB_PROXY_URL=http://127.0.0.1:${port}\n`);
});
listen(config.wantedPort);

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => process.exit(0));
