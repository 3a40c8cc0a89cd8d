/*
 * Builds the reporter panel page: a constant HTML template whose placeholders are filled for each
 * request with the token, the panel id and one language's texts. Each language's texts are built
 * once and kept in a function-local static. The markup labels are HTML-escaped, while the script's
 * text object goes in as JSON. The page's script turns the marks and the general note into one
 * note and posts it, with the token and panel id, to /edit. It then shows the message for the
 * reply's status word in the chosen language.
 */
#include "edit_server/overlay_page.h"

namespace nirab::edit_server {

using nlohmann::json;

namespace {

// The panel talks to its parent window (the product page, framed by the web-edit proxy) with
// postMessage, and to the server that served it with POST /edit. Marks come from a page it does
// not trust: they are shown as text, never markup, and sanitised before they enter a note.
constexpr const char* kTemplate = R"PAGE(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>__T_TITLE__</title>
<style>
html,body{margin:0;height:100%;font:13px system-ui,-apple-system,sans-serif;background:#111;color:#fff}
.p{padding:12px;display:flex;flex-direction:column;gap:8px;height:100%;box-sizing:border-box}
h1{font:600 14px system-ui;margin:0}
button{background:#ff3b30;color:#fff;border:none;border-radius:8px;padding:10px;cursor:pointer;font:13px system-ui}
button:disabled{opacity:.5;cursor:default}
button.mk{background:#7c3aed}
#marks{display:flex;flex-direction:column;gap:6px;max-height:45vh;overflow-y:auto}
.mark{background:#1c1c1c;border:1px solid #333;border-radius:8px;padding:6px}
.ml{font-size:11px;opacity:.85;margin-bottom:4px;overflow-wrap:anywhere}
textarea{background:#1c1c1c;color:#fff;border:1px solid #333;border-radius:8px;padding:8px;resize:none;outline:none;font:13px system-ui;width:100%;box-sizing:border-box}
.mark textarea{min-height:44px}
#general{min-height:60px}
.s{font-size:12px;opacity:.8;min-height:16px}
.hint{font-size:11px;opacity:.6}
</style>
</head>
<body>
<div class="p">
<h1>__T_TITLE__</h1>
<button id="mk" class="mk" type="button">__T_START__</button>
<div id="hint" class="hint">__T_HINT__</div>
<div id="marks"></div>
<textarea id="general" placeholder="__T_GENERAL_PH__"></textarea>
<button id="send" type="button">__T_SEND__</button>
<div id="s" class="s"></div>
</div>
<script>
(function () {
  "use strict";
  var TOKEN = "__NIRAB_TOKEN__";
  var SID = "__NIRAB_SID__";
  var T = __T_JSON__;

  var markButton = document.getElementById("mk");
  var hint = document.getElementById("hint");
  var list = document.getElementById("marks");
  var general = document.getElementById("general");
  var sendButton = document.getElementById("send");
  var status = document.getElementById("s");

  var active = false;
  var marks = [];

  // Opened in a plain tab there is no product to mark: only the general note is offered.
  if (window.parent === window) {
    markButton.style.display = "none";
    hint.style.display = "none";
  }

  function toParent(message) {
    try {
      window.parent.postMessage(message, "*");
    } catch (e) {}
  }

  function text(value) {
    return value === null || value === undefined ? "" : String(value);
  }

  // Cuts by code points, so a cut never leaves half a surrogate pair (which would make the note
  // body invalid JSON text for the server).
  function first(value, count) {
    return Array.from(value).slice(0, count).join("");
  }

  function san(value) {
    var s = text(value).replace(/[\r\n\t]+/g, " ").replace(/\s{2,}/g, " ").trim();
    return first(s, 120);
  }

  function setActive(on) {
    active = on;
    markButton.textContent = on ? T.stop : T.start;
  }

  function resetActive() {
    setActive(false);
  }

  markButton.addEventListener("click", function () {
    setActive(!active);
    toParent({ type: "nirab-active", on: active });
  });

  // What a mark puts in the note ahead of its own text, as the note will carry it: the founder
  // sees every character the product's page sent before Send.
  function markHead(mark) {
    var tag = san(mark.element.tag) || "?";
    var selector = san(mark.element.selector);
    var elementText = san(mark.element.text);
    var head = T.markWord + " " + mark.position + " (<" + tag + ">";
    if (selector) head += " " + selector;
    if (elementText) head += ", " + T.textWord + " " + first(elementText, 40);
    return head + ")";
  }

  function addMark(element) {
    var mark = { position: marks.length + 1, element: element, note: "" };
    marks.push(mark);
    var box = document.createElement("div");
    box.className = "mark";
    var label = document.createElement("div");
    label.className = "ml";
    label.textContent = markHead(mark);
    var field = document.createElement("textarea");
    field.placeholder = T.markPh;
    field.addEventListener("input", function () {
      mark.note = field.value;
    });
    box.appendChild(label);
    box.appendChild(field);
    list.appendChild(box);
    mark.box = box;
    field.focus();
  }

  window.addEventListener("message", function (event) {
    if (event.source !== window.parent || !event.data) return;
    var data = event.data;
    if (data.type === "nirab-pick") {
      if (data.element && typeof data.element === "object") addMark(data.element);
    } else if (data.type === "nirab-panel-hidden") {
      resetActive();
    }
  });

  function composeNote() {
    var lines = [];
    marks.forEach(function (mark) {
      var note = san(mark.note);
      if (!note) return;
      lines.push("- " + markHead(mark) + ": " + note);
    });
    var generalNote = general.value.trim();
    var note = generalNote ? generalNote + "\n" : "";
    if (lines.length) note += T.markedHdr + "\n" + lines.join("\n");
    return note.trim();
  }

  function clearForm() {
    marks.forEach(function (mark) {
      if (mark.box && mark.box.parentNode) mark.box.parentNode.removeChild(mark.box);
    });
    marks = [];
    general.value = "";
  }

  function resText(word) {
    return word && Object.prototype.hasOwnProperty.call(T.res, word) ? T.res[word] : "";
  }

  sendButton.addEventListener("click", function () {
    var note = composeNote();
    if (!note) {
      status.textContent = T.need;
      return;
    }
    status.textContent = T.sending;
    sendButton.disabled = true;
    fetch("/edit", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ token: TOKEN, note: note, sid: SID }),
    })
      .then(function (response) {
        return response.text().then(function (body) {
          var word = "";
          try {
            var parsed = JSON.parse(body);
            if (parsed && typeof parsed.status === "string") word = parsed.status;
          } catch (e) {}
          return { code: response.status, word: word };
        });
      })
      .then(
        function (answer) {
          if (answer.word === "accepted" || answer.word === "duplicate") {
            status.textContent = T.res[answer.word];
            clearForm();
            resetActive();
            toParent({ type: "nirab-active", on: false });
          } else {
            status.textContent = resText(answer.word) || T.failed + " (" + answer.code + ")";
          }
        },
        function () {
          status.textContent = T.res.offline;
        }
      )
      .then(function () {
        sendButton.disabled = false;
      });
  });
})();
</script>
</body>
</html>
)PAGE";

// Replaces every occurrence of `placeholder` in place. Within one call, the next search starts
// just after the inserted value, so text that a value brings in is never searched again; otherwise
// html_escape's "&" becoming "&amp;" would be found and replaced without end. For "a&b", the match
// at 1 becomes "a&amp;b" and the search resumes at 1 + 5 = 6.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// The panel's messages keyed by status word. There is one for each word that take_note and
// verdict_reply can answer, plus "offline", which the script shows when the fetch itself fails.
// The arguments are positional and follow the keys' alphabetical order, so a caller must pass them
// in exactly that order; a swap shows one status's message for another without any error.
json status_texts(const char* accepted, const char* aup_blocked, const char* busy,
                  const char* busy_server, const char* duplicate, const char* empty,
                  const char* forbidden, const char* needs_confirm, const char* no_auth,
                  const char* no_claude, const char* no_desktop, const char* no_node,
                  const char* offline, const char* stale_panel, const char* timeout,
                  const char* unknown, const char* wrong_project) {
  // nlohmann::json keeps object members sorted by key, so the dumped object lists them
  // alphabetically whatever order they are written in here.
  return json{{"accepted", accepted},       {"aup_blocked", aup_blocked},
              {"busy", busy},               {"busy_server", busy_server},
              {"duplicate", duplicate},     {"empty", empty},
              {"forbidden", forbidden},     {"needs_confirm", needs_confirm},
              {"no_auth", no_auth},         {"no_claude", no_claude},
              {"no_desktop", no_desktop},   {"no_node", no_node},
              {"offline", offline},         {"stale_panel", stale_panel},
              {"timeout", timeout},         {"unknown", unknown},
              {"wrong_project", wrong_project}};
}

// The English texts: the five markup labels and the script's text object, whose "res" member maps
// status words to messages.
PanelTexts english_texts() {
  PanelTexts texts;
  texts.title = "Nirab — Edit";
  // The same start label goes into the markup and into the script's "start", so the button reads
  // the same before the first click and after setActive(false) restores it.
  texts.start = "🖍 Start marking";
  texts.hint = "Click an element in your product → a note field opens below.";
  texts.general_placeholder = "General note (optional): what should change?";
  texts.send = "Fix / improve";
  // These keys are what the script reads as T.failed, T.markPh and so on; a key missing here
  // leaves that text undefined in the page.
  texts.script_texts = json{
      {"failed", "Couldn't send"},
      {"markPh", "What should happen to this element?"},
      {"markWord", "Mark"},
      {"markedHdr", "Marked elements (on the live product):"},
      {"need", "Add a mark+note or a general note."},
      {"sending", "Sending..."},
      {"sent", "Sent. See progress on the desktop."},
      {"start", texts.start},
      {"stop", "⏹ Stop marking"},
      {"textWord", "text:"},
  };
  // Arguments follow status_texts' parameter order, from accepted to wrong_project. Some words
  // share one message: forbidden and stale_panel, no_claude and no_node, no_desktop and timeout,
  // and empty repeats the "need" text.
  texts.script_texts["res"] = status_texts(
      "Sent. See progress on the desktop.",
      "Nirab can't work on this request. Open the Nirab app to see why.",
      "Nirab is busy with another job — send this again when it's done.",
      "An earlier note is still going through — try again in a few seconds.",
      "Already got this one — it's being worked on. Watch the Nirab app for progress.",
      "Add a mark+note or a general note.",
      "This edit panel is out of date. Close this tab and open your product again from the Nirab "
      "app.",
      "Nirab needs your OK on the desktop before starting — open the Nirab app.",
      "Your Nirab account needs attention before changes can run — open the Nirab app and sign "
      "in again.",
      "Nirab's setup isn't finished on this computer — open the Nirab app and complete it, then "
      "send again.",
      "The Nirab app didn't pick this up — make sure it's open with this product loaded, then "
      "send again.",
      "Nirab's setup isn't finished on this computer — open the Nirab app and complete it, then "
      "send again.",
      "Couldn't reach the Nirab app — make sure it's still open, then send again.",
      "This edit panel is out of date. Close this tab and open your product again from the Nirab "
      "app.",
      "The Nirab app didn't pick this up — make sure it's open with this product loaded, then "
      "send again.",
      "Something went wrong on the Nirab side — send it again, or use the Nirab app to make the "
      "change.",
      "A different product is open on the desktop. Open this one there, then send again.");
  // Returned by value and kept by panel_texts in a static, so it is built at most once per
  // language.
  return texts;
}

// The Turkish texts, laid out exactly as english_texts. Every key and the status_texts argument
// order must match it, because the page's script reads the same members in either language.
PanelTexts turkish_texts() {
  PanelTexts texts;
  texts.title = "Nirab — Düzelt";
  texts.start = "🖍 İşaretlemeyi başlat";
  texts.hint = "Ürününde bir öğeye tıkla → aşağıda not alanı açılır.";
  texts.general_placeholder = "Genel not (isteğe bağlı): ne değişsin?";
  texts.send = "Düzelt / geliştir";
  texts.script_texts = json{
      {"failed", "Gönderilemedi"},
      {"markPh", "Bu öğe için ne yapılsın?"},
      {"markWord", "İşaret"},
      {"markedHdr", "İşaretlenen öğeler (canlı üründe):"},
      {"need", "Bir işaret+not ya da genel not gir."},
      {"sending", "Gönderiliyor..."},
      {"sent", "Gönderildi. Masaüstünde ilerlemeyi gör."},
      {"start", texts.start},
      {"stop", "⏹ İşaretlemeyi durdur"},
      {"textWord", "metin:"},
  };
  // Same positional order as the English call; the Turkish messages repeat for the same pairs of
  // words.
  texts.script_texts["res"] = status_texts(
      "Gönderildi. Masaüstünde ilerlemeyi gör.",
      "Nirab bu istek üzerinde çalışamıyor. Nedenini Nirab uygulamasında görebilirsin.",
      "Nirab şu an başka bir işi sürdürüyor — o bitince tekrar gönder.",
      "Önceki not hâlâ işleniyor — birkaç saniye sonra tekrar dene.",
      "Bu notu zaten aldım, üzerinde çalışılıyor. İlerlemeyi Nirab uygulamasından izle.",
      "Bir işaret+not ya da genel not gir.",
      "Bu düzeltme paneli güncelliğini yitirmiş. Sekmeyi kapatıp ürününü Nirab uygulamasından "
      "yeniden aç.",
      "Nirab başlamadan önce masaüstünde onayını bekliyor — Nirab uygulamasını aç.",
      "Değişiklik başlamadan önce Nirab hesabında bir şey halledilmeli — uygulamayı açıp tekrar "
      "giriş yap.",
      "Nirab'in bu bilgisayardaki kurulumu tamamlanmamış — uygulamayı açıp tamamla, sonra tekrar "
      "gönder.",
      "Nirab uygulaması bunu almadı — uygulamanın açık ve bu ürünün yüklü olduğundan emin olup "
      "tekrar gönder.",
      "Nirab'in bu bilgisayardaki kurulumu tamamlanmamış — uygulamayı açıp tamamla, sonra tekrar "
      "gönder.",
      "Nirab uygulamasına ulaşılamadı — hâlâ açık mı diye bakıp tekrar gönder.",
      "Bu düzeltme paneli güncelliğini yitirmiş. Sekmeyi kapatıp ürününü Nirab uygulamasından "
      "yeniden aç.",
      "Nirab uygulaması bunu almadı — uygulamanın açık ve bu ürünün yüklü olduğundan emin olup "
      "tekrar gönder.",
      "Nirab tarafında bir şeyler ters gitti — notu tekrar gönder ya da değişikliği Nirab "
      "uygulamasından yap.",
      "Masaüstünde başka bir ürün açık. Bu ürünü orada açıp tekrar gönder.");
  return texts;
}

}  // namespace

// Each language's texts are built on first use as a function-local static, which C++ initialises
// only once even when several threads call at the same time; later calls return the same object.
// Any value other than English selects the Turkish texts.
const PanelTexts& panel_texts(PanelLanguage language) {
  static const PanelTexts english = english_texts();
  static const PanelTexts turkish = turkish_texts();
  return language == PanelLanguage::English ? english : turkish;
}

// The ampersand is replaced first. Done after "<", the "&" of "&lt;" would itself become
// "&amp;lt;" and show as literal text. Escaping the double quote lets a text sit inside the
// double-quoted placeholder attribute without ending it.
std::string html_escape(std::string_view text) {
  std::string escaped(text);
  replace_all(escaped, "&", "&amp;");
  replace_all(escaped, "<", "&lt;");
  replace_all(escaped, ">", "&gt;");
  replace_all(escaped, "\"", "&quot;");
  return escaped;
}

// Takes the template by value and edits that copy, so the shared template stays unfilled for the
// next request. The title placeholder occurs twice, in the title element and in the heading, and
// both get the same escaped text.
std::string fill_overlay(std::string page, const std::string& token, const std::string& panel_id,
                         const PanelTexts& texts) {
  replace_all(page, "__NIRAB_TOKEN__", token);
  replace_all(page, "__NIRAB_SID__", panel_id);
  // The text object goes in as JSON text, which the script reads directly as an object literal. It
  // is therefore not HTML-escaped like the five labels below.
  replace_all(page, "__T_JSON__", texts.script_texts.dump());
  replace_all(page, "__T_TITLE__", html_escape(texts.title));
  replace_all(page, "__T_START__", html_escape(texts.start));
  replace_all(page, "__T_HINT__", html_escape(texts.hint));
  replace_all(page, "__T_GENERAL_PH__", html_escape(texts.general_placeholder));
  replace_all(page, "__T_SEND__", html_escape(texts.send));
  return page;
}

// The template as a std::string, made once from kTemplate and shared; fill_overlay works on its
// own copy.
const std::string& overlay_template() {
  static const std::string page = kTemplate;
  return page;
}

// Copies the shared template into fill_overlay's by-value parameter and fills it with the
// language's cached texts. Each request gets a fresh page, while the template and the texts are
// each built only once.
std::string overlay_html(const std::string& token, const std::string& panel_id,
                         PanelLanguage language) {
  return fill_overlay(overlay_template(), token, panel_id, panel_texts(language));
}

}  // namespace nirab::edit_server
