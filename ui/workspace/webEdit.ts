// The workspace's side of the web-edit loop: a note marked on the running product arrives as the
// app event `nirab-web-edit`; the workspace decides whether it may become a change run, starts it
// and answers the waiting loopback server with one status through `web_edit_ack`.

import type { IterateOutcome } from "../pipeline/changeRun";
import { invoke } from "../shell/bridge";
import { foldTurkish, type Lang } from "../shell/text";

export const webEditEvent = "nirab-web-edit";
export const duplicateWindowMs = 600_000;

export type WebEditStatus =
  | "accepted"
  | "duplicate"
  | "needs_confirm"
  | "busy"
  | "wrong_project"
  | "no_auth"
  | "no_claude"
  | "no_node"
  | "empty"
  | "aup_blocked"
  | "unknown";

export interface WebEditNote {
  id: string;
  note: string;
  // The product folder the panel was opened for; null when the payload names none.
  project: string | null;
}

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "";
  return String(value);
}

// The payload comes from a page in the founder's browser by way of the server: read it without
// trusting its shape.
export function readWebEditNote(payload: unknown): WebEditNote {
  const fields = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  const project = asText(fields.project);
  return { id: asText(fields.id), note: asText(fields.note).trim(), project: project === "" ? null : project };
}

export type WebEditDecision = "empty" | "wrong_project" | "busy" | "run";

export function webEditDecision(note: string, storeProjectDir: string | null, panelProjectDir: string | null, busy: boolean): WebEditDecision {
  if (note.trim() === "") return "empty";
  if (!storeProjectDir || !panelProjectDir || storeProjectDir !== panelProjectDir) return "wrong_project";
  if (busy) return "busy";
  return "run";
}

export type ChangeOutcome = IterateOutcome | "cancelled";

const ackOfOutcome: Partial<Record<ChangeOutcome, WebEditStatus>> = {
  started: "accepted",
  busy: "busy",
  // A held heal waits for the founder's decision in the application; the panel keeps the note
  // and says that the desktop needs the founder first.
  held: "needs_confirm",
  "no-auth": "no_auth",
  "no-claude": "no_claude",
  "no-node": "no_node",
  "aup-blocked": "aup_blocked",
  invalid: "empty",
};

export function webEditAckStatus(outcome: ChangeOutcome): WebEditStatus {
  return ackOfOutcome[outcome] ?? "unknown";
}

// The server drops an answer that comes after its wait; a failure here changes nothing.
export function ackWebEdit(id: string, status: WebEditStatus): void {
  if (!id) return;
  invoke("web_edit_ack", { id, status }).catch(() => {});
}

// ---- does a note ask to change the published address? -------------------------------------------

const changeVerb =
  /degis|kisalt|sadeles|basitles|yenile|farkli\s*yap|guncelle|ayarla|olsun|yap|change|shorten|simplif|rename|update|customi[sz]e|switch/;
const wordStart = "(?:^|[^\\p{L}\\p{N}])";
const strongSigns = [
  new RegExp(`${wordStart}(?:yayin|site|sitenin|urun|urunun|uygulama|uygulamanin)\\s+(?:adres|url|link)`, "u"),
  new RegExp(`${wordStart}(?:site|page|product|app)\\s+(?:address|url|link)(?![\\p{L}\\p{N}])`, "u"),
  new RegExp(`${wordStart}(?:alan\\s*ad|domain|subdomain|alt\\s*alan)`, "u"),
];
const addressWord = new RegExp(`${wordStart}(?:adres|url|address)`, "u");
const elementLink = /(?:buton|button|menu|form|kart|card|baglantiyi|link'i|linki|linkini|ikon|icon)\s*(?:\S+)?\s*(?:link|url|adres)/;
const contextWord =
  /alan|field|input|kutu|sayfa|page|footer|header|altbilgi|bolum|section|iletisim|contact|eposta|e-posta|email|mail|harita|map|konum|location|teslimat|delivery|shipping|kargo|fatura|billing|invoice|magaza|store|sube|branch|musteri|customer/;

// True when a change note asks for a new published address, which lives on the service's side
// and no change to the product's code can give. Matched on the folded text, so Turkish letters
// with or without their marks count alike.
export function isAddressChangeRequest(text: string, publishDomain: string): boolean {
  const folded = foldTurkish(text);
  if (!changeVerb.test(folded)) return false;
  const domain = foldTurkish(publishDomain.trim());
  if (domain !== "" && folded.includes(domain)) return true;
  if (strongSigns.some((sign) => sign.test(folded))) return true;
  if (!addressWord.test(folded)) return false;
  return !elementLink.test(folded) && !contextWord.test(folded);
}

// ---- the one starter of change requests ----------------------------------------------------------

export interface RunWebChangeDeps {
  publishDomain: string;
  // The confirmation dialog: true for "Apply anyway".
  confirmAddressChange(lang: Lang): Promise<boolean>;
  openCustomDomain(): void;
  iterate(request: string, lang: Lang, options: { onOutcome: (outcome: string) => void }): Promise<void> | undefined;
}

// Typed and browser-sent change requests both start here. An address change is asked about
// first; the answer is the first outcome the change run reports (after its preparation checks).
export async function runWebChange(note: string, lang: Lang, deps: RunWebChangeDeps): Promise<ChangeOutcome> {
  if (isAddressChangeRequest(note, deps.publishDomain)) {
    let anyway = false;
    try {
      anyway = await deps.confirmAddressChange(lang);
    } catch {
      anyway = false;
    }
    if (!anyway) {
      deps.openCustomDomain();
      return "cancelled";
    }
  }
  return new Promise<ChangeOutcome>((resolve) => {
    let done = false;
    const settle = (outcome: ChangeOutcome) => {
      if (done) return;
      done = true;
      resolve(outcome);
    };
    let run: Promise<void> | undefined;
    try {
      run = deps.iterate(note, lang, { onOutcome: (outcome) => settle(outcome as ChangeOutcome) });
    } catch {
      settle("error");
      return;
    }
    if (!run) {
      settle("error");
      return;
    }
    // A run that ends or fails without reporting (it never should) still answers the server.
    run.then(
      () => settle("error"),
      () => settle("error"),
    );
  });
}

// ---- the note handler ----------------------------------------------------------------------------

export type WebEditNotice = "wrongProject" | "busy" | "notStarted" | "starting" | "noEditor" | "openFailed" | "startFailed";

export interface NoteHandlerDeps {
  projectDir(): string | null;
  busy(): boolean;
  now(): number;
  lang(): Lang;
  publishDomain(): string;
  ack(id: string, status: WebEditStatus): void;
  setNotice(notice: WebEditNotice | null): void;
  runWebChange(note: string, lang: Lang): Promise<ChangeOutcome>;
}

// One handler per workspace: it remembers the last note whose change started, for the duplicates
// window. Busy is tested before duplicates, so a repeated note during its own run is "busy".
export function createWebEditHandler(deps: NoteHandlerDeps) {
  let lastStarted: { text: string; at: number } | null = null;

  return async function handleNote(payload: unknown): Promise<void> {
    const { id, note, project } = readWebEditNote(payload);
    const decision = webEditDecision(note, deps.projectDir(), project, deps.busy());
    if (decision === "wrong_project") deps.setNotice("wrongProject");
    else if (decision === "busy") deps.setNotice("busy");
    if (decision !== "run") {
      deps.ack(id, decision);
      return;
    }
    if (lastStarted && lastStarted.text === note && deps.now() - lastStarted.at < duplicateWindowMs) {
      deps.ack(id, "duplicate");
      return;
    }
    deps.setNotice(null);
    const addressChange = isAddressChangeRequest(note, deps.publishDomain());
    // The panel's request ends now, while the founder decides in the application.
    if (addressChange) deps.ack(id, "needs_confirm");
    const outcome = await deps.runWebChange(note, deps.lang());
    if (outcome === "started") lastStarted = { text: note, at: deps.now() };
    if (!addressChange) {
      deps.ack(id, webEditAckStatus(outcome));
      return;
    }
    if (outcome === "busy") deps.setNotice("busy");
    else if (outcome === "error" || outcome === "invalid") deps.setNotice("notStarted");
  };
}
