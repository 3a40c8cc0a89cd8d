// The redaction's own thread: the page hands it texts and gets them back blanked, in order, and
// stays free to answer the founder meanwhile.

import { redactSecrets } from "./redact";

self.onmessage = (event: MessageEvent<{ texts: string[] }>) => {
  self.postMessage({ texts: event.data.texts.map((text) => redactSecrets(text)) });
};
