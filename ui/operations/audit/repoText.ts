// Text from a cloned repository as the audit shows and writes it: file names, commit subjects and
// the findings that quote them. Such text is somebody else's, and some of its characters act
// instead of showing: a line break in a file name starts a heading or a link of its own in the
// report, a carriage return or an escape sequence rewrites what a terminal printing the report
// shows, a bell rings, a direction override or another format character reorders or hides what
// the founder reads. Each of them is written as a visible escape (\n, \r, \t, \u001b, \u202e,
// \u{e0041}); everything else stays as it is.

const acting = /[\p{Cc}\p{Cf}\p{Cs}\u2028\u2029\u{E0000}-\u{E007F}]/u;
const actingAll = new RegExp(acting.source, "gu");
const actingOrBackslash = new RegExp(`\\\\|${acting.source}`, "gu");

const named: Record<string, string> = { "\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\" };

function escapeOne(character: string): string {
  const known = named[character];
  if (known) return known;
  const point = character.codePointAt(0) ?? 0;
  return point > 0xffff ? `\\u{${point.toString(16)}}` : `\\u${point.toString(16).padStart(4, "0")}`;
}

// A file name, escaped so that it reads back exactly: a backslash of the name is doubled, so that
// a name holding the two characters "\n" is told apart from one holding a line break.
export function escapedName(name: string): string {
  return name.replace(actingOrBackslash, escapeOne);
}

// A one-line text (a finding, a commit subject): the same escapes, its backslashes as they are.
export function inertText(text: string): string {
  return text.replace(actingAll, escapeOne);
}

// A text of several lines (the history, the architecture summary): each line made inert, the
// line feeds between them kept.
export function inertLines(text: string): string {
  return text
    .split("\n")
    .map((line) => inertText(line))
    .join("\n");
}
