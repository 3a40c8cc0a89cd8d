// Texts of the Status tab, English. Same keys as tr/status.ts.

import type { SameShape } from "../types";
import type tr from "../tr/status";

export default {
  build: {
    checkup: {
      title: "Your product's status",
      run: "Check my product",
      running: "Checking…",
      fix: "Fix it",
      fixing: "Fixing…",
      failed: "I couldn't run the check. Try again shortly; if it persists, write to Support.",
      repairFailed: "I couldn't finish the fix. Try again; if it persists, write to Support.",
      repairDone: "Fixed — the status below is current.",
      verdictOk: "Everything looks fine.",
      verdictOkButErrors: "The checks passed, but your live product has logged errors in the last 7 days ({{count}}) — see Product health below.",
      verdictWarn: "There's something you should look at.",
      verdictUnknown: "I couldn't check some things.",
      unknownNote: "I won't call something fine when I couldn't check it; try again shortly.",
      checkedAt: "Last checked: {{when}}",
      f: {
        published: {
          ok: "Your product is live.",
          warn: "Your product isn't live yet.",
          unknown: "I couldn't check whether it's live.",
        },
        live_health: {
          ok: "Your product opens and responds.",
          warn: "Your product looks live but doesn't open — visitors are getting an error.",
          unknown: "I couldn't check whether your product opens.",
        },
        backend_ready: {
          ok: "Your product's database is ready.",
          warn: "Your product's database isn't ready right now — data and sign-in may not work.",
          unknown: "I couldn't check the database status.",
        },
        signup_confirm: {
          ok: "People who sign up get their email verified.",
          warn: "Email verification looks turned off at signup — someone else could register with your address.",
          unknown: "I couldn't check the signup setting.",
        },
        email_setup: {
          ok: "Your product can send email.",
          warn: "Your product can't send email — people who sign up won't get the confirmation.",
          unknown: "I couldn't check the email setup.",
        },
        email_quota: {
          ok: "The email sending quota is fine.",
          warn: "Your hourly email quota is very low — after a few signups the confirmation email is never sent at all.",
          unknown: "I couldn't check the email quota.",
        },
        link_address: {
          ok: "Links in emails point to your product's address.",
          warn: "Confirmation links in emails point to the wrong address — people who click them won't reach your product.",
          unknown: "I couldn't check the link address.",
        },
        stranded_users: {
          ok: "Nobody is waiting on a confirmation email we failed to send.",
          warn: "Some people who signed up were NEVER sent a confirmation email — they can’t get into your product. If your email sending is fixed, they can use “resend confirmation email” on the sign-in screen, or sign up again.",
          unknown: "I couldn’t check your users.",
        },
      },
    },
    admin: {
      prompt: "Your product has an admin panel. Click to enter — Nirab makes you the admin automatically.",
      open: "🛠 Open admin panel",
      opening: "Preparing…",
      hint: "Opens in your browser, already signed in; no email or password needed.",
      needRun: "First run your product (preview) or publish it — then I can open the admin login.",
      failed: "Couldn't prepare the admin login — try again in a moment.",
    },
  },
} satisfies SameShape<typeof tr>;
