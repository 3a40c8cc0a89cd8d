// The page's side of the shell bridge, installed before any page script runs.
// `__BRIDGE_GLOBAL__` and `__BRIDGE_CONFIG__` are filled in by the shell.
(function (globalName, config) {
  "use strict";
  if (window[globalName]) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.__BRIDGE_HANDLER__;
  if (!port) return;

  var channels = new Map();
  // Ids start at a random point in each document: a message still on its way to a channel of
  // the previous document can then never meet a channel of this one.
  var nextChannelId = 1 + Math.floor(Math.random() * 0x7fffffff) * 1024;
  var listeners = new Map();

  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return port.postMessage(message).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.text) return gather(answer.text, answer.count, true);
      if (answer.pieces) return gather(answer.pieces, answer.count, false);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // A long answer comes in pieces, two asked for at a time: the shell hands over every message
  // that has arrived in one go, so asking for all at once would hold its main thread as long as
  // one large answer did. The pieces of a long string value are its own text; those of any other
  // answer the JSON text of its envelope.
  var PIECES_IN_FLIGHT = 2;
  function gather(id, count, isText) {
    var pieces = new Array(count);
    var next = 0;
    function ask() {
      if (next >= count) return Promise.resolve();
      var index = next++;
      return port.postMessage(JSON.stringify({ piece: [id, index] })).then(function (piece) {
        pieces[index] = piece;
        return ask();
      });
    }
    var asks = [];
    for (var i = 0; i < PIECES_IN_FLIGHT; i++) asks.push(ask());
    return Promise.all(asks).then(function () {
      if (isText) return pieces.join("");
      var answer = JSON.parse(pieces.join(""));
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // Messages that arrive before `onmessage` is set wait for it, so a caller may set the handler
  // after passing the channel without losing anything.
  function Channel() {
    var id = nextChannelId++;
    var handler = null;
    var pending = [];
    Object.defineProperty(this, "id", { value: id, enumerable: true });
    Object.defineProperty(this, "onmessage", {
      enumerable: true,
      get: function () {
        return handler;
      },
      set: function (fn) {
        handler = typeof fn === "function" ? fn : null;
        while (handler && pending.length) deliverTo(handler, pending.shift());
      },
    });
    this.__push = function (message) {
      if (handler) deliverTo(handler, message);
      else pending.push(message);
    };
    channels.set(id, this);
    // Made known to the shell, which lets a call name only a channel its page made; posted
    // before any call can carry the channel, so it arrives first.
    port.postMessage(JSON.stringify({ channel: id })).catch(function () {});
  }
  Channel.prototype.toJSON = function () {
    return { __shellChannel: this.id };
  };

  function deliverTo(fn, message) {
    try {
      fn(message);
    } catch (error) {
      setTimeout(function () {
        throw error;
      });
    }
  }

  function listen(event, handler) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    var entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      set.delete(entry);
    };
  }

  // A batch is worked through in slices of about this many milliseconds; between slices the
  // page gets its turn (frames, input, timers). Ten still leave room for a frame in its sixteen,
  // and under a flood carried the lines faster than six with the same frame gaps.
  var SLICE_MS = 10;
  var FRAME_DUE_MS = 20;
  // The watch goes on a little after a batch, so the gap between two batches does not look
  // like an overdue frame to the next one.
  var WATCH_AFTER_MS = 250;
  var lastFrame = 0;
  var lastDelivery = 0;
  var delivering = false;
  var frameWatch = false;
  function watchFrames() {
    if (frameWatch) return;
    frameWatch = true;
    lastFrame = performance.now();
    requestAnimationFrame(function tick(now) {
      lastFrame = now;
      if (delivering || now - lastDelivery < WATCH_AFTER_MS) requestAnimationFrame(tick);
      else frameWatch = false;
    });
  }
  var wakeups = [];
  var wakePort = null;
  function nextTask() {
    if (!wakePort) {
      var pair = new MessageChannel();
      pair.port1.onmessage = function () {
        var wake = wakeups.shift();
        if (wake) wake();
      };
      wakePort = pair.port2;
    }
    return new Promise(function (resolve) {
      wakeups.push(resolve);
      wakePort.postMessage(0);
    });
  }
  // Yields to the page: a task turn, or the next frame when one is overdue. A hidden page gets
  // no frames (and slowed timers), so it only ever waits for a task turn; a frame that does not
  // come soon is not waited for either: waiting longer only holds the lines back, it does not
  // make the frame come sooner.
  var FRAME_WAIT_MS = 10;
  function nextFrame() {
    return new Promise(function (resolve) {
      var done = false;
      function finish() {
        if (done) return;
        done = true;
        resolve();
      }
      requestAnimationFrame(finish);
      setTimeout(finish, FRAME_WAIT_MS);
    });
  }
  function yieldToPage() {
    if (!document.hidden && performance.now() - lastFrame > FRAME_DUE_MS) return nextFrame();
    return nextTask();
  }

  function dispatch(item) {
    if (item[0] === 0) {
      var channel = channels.get(item[1]);
      if (channel) channel.__push(item[2]);
    } else if (item[0] === 1) {
      var set = listeners.get(item[1]);
      if (!set) return;
      var payload = item[2];
      Array.from(set).forEach(function (entry) {
        deliverTo(entry.handler, payload);
      });
    } else if (item[0] === 2) {
      channels.delete(item[1]);
    }
  }

  // One message of a run: the run's fields, and its text under `key`.
  function runMessage(fields, key, text) {
    var message = {};
    for (var name in fields) message[name] = fields[name];
    message[key] = text;
    return message;
  }

  // Called by the shell with a batch (JSON text) of [kind, target, payload]:
  //   0 = channel message, 1 = app event, 2 = channel finished,
  //   3 = a run of channel messages, [3, target, fields, key, count] (one per text),
  // and the texts of the batch's runs, in order, all joined by line feeds: a run takes the next
  // `count` of them. A run whose texts hold a NUL has them in its entry instead, joined by line
  // feeds: [3, target, fields, key, "text\ntext..."].
  // The shell may send the next batch while one is being worked through; each waits its turn.
  var deliveries = Promise.resolve();
  function deliver(text, runTexts) {
    var run = deliveries.then(function () {
      return deliverNow(text, runTexts);
    });
    deliveries = run.catch(function () {});
    return run;
  }
  // The slice goes on from one batch into the next: a batch waiting its turn starts as a
  // microtask of the one before, in the same task, so a fresh slice per batch let the page's work
  // run on, batch after batch, without a turn for its frames. Between batches a task turn is
  // enough: the frame, when due, comes in the next slice's yield.
  var sliceStart = 0;
  var handled = 0;
  // Looked at every 32 messages: reading the clock costs more than most handlers.
  function sliceUsed() {
    return (++handled & 31) === 0 && performance.now() - sliceStart > SLICE_MS;
  }
  async function yieldSlice() {
    await yieldToPage();
    sliceStart = performance.now();
  }
  async function deliverNow(text, runTexts) {
    var now = performance.now();
    if (now - lastDelivery > SLICE_MS) sliceStart = now;
    else if (now - sliceStart > SLICE_MS) {
      await nextTask();
      sliceStart = performance.now();
    }
    var batch = typeof text === "string" ? JSON.parse(text) : text;
    delivering = true;
    watchFrames();
    try {
      await deliverItems(batch, runTexts);
    } finally {
      delivering = false;
      lastDelivery = performance.now();
    }
  }
  async function deliverItems(batch, runTexts) {
    var texts = null;
    var next = 0;
    for (var i = 0; i < batch.length; i++) {
      var item = batch[i];
      if (item[0] !== 3) {
        dispatch(item);
        if (sliceUsed()) await yieldSlice();
        continue;
      }
      var list, from, end;
      if (typeof item[4] === "string") {
        list = item[4].split("\n");
        from = 0;
        end = list.length;
      } else {
        // Pieces of the one string, not copies of it.
        if (texts === null) texts = String(runTexts).split("\n");
        list = texts;
        from = next;
        end = next += item[4];
      }
      var channel = channels.get(item[1]);
      if (!channel) continue;
      while (from < end) {
        channel.__push(runMessage(item[2], item[3], list[from++]));
        if (sliceUsed()) await yieldSlice();
      }
    }
  }

  var bridge = Object.freeze({
    invoke: invoke,
    Channel: Channel,
    listen: listen,
    config: Object.freeze(config || {}),
    __deliver: deliver,
  });
  Object.defineProperty(window, globalName, {
    value: bridge,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})(__BRIDGE_GLOBAL__, __BRIDGE_CONFIG__);
