// Texts of the payments and service-secrets panels, English. Same keys as tr/panels.ts.

import type { SameShape } from "../types";
import type tr from "../tr/panels";

export default {
  payments: {
    title: "Payments / Subscription",
    needDeploy: "Publish the app first — the webhook URL contains the live deploy URL.",
    intro: "Your generated app charges its own users a subscription. The money goes to your Stripe account; Nirab only orchestrates.",
    step1: "1. Add this webhook URL to Stripe",
    copy: "Copy",
    copied: "Copied ✓",
    step1hint:
      "In the Stripe dashboard go to Developers → Webhooks → Add endpoint, paste this URL and select the events checkout.session.completed and customer.subscription.deleted. Then copy the endpoint's signing secret (it starts with whsec_).",
    step2: "2. Enter your Stripe details",
    secretLabel: "Stripe secret key",
    secretPlaceholder: "sk_live_…",
    webhookSecretLabel: "Webhook signing secret",
    webhookSecretPlaceholder: "whsec_…",
    amountLabel: "Amount",
    amount: "Amount (e.g. 9)",
    currencyLabel: "Currency",
    intervalLabel: "Billing period",
    monthly: "Monthly",
    yearly: "Yearly",
    willSave: "Will be saved as {{amount}} {{currency}} / {{interval}}",
    perMonth: "month",
    perYear: "year",
    enable: "Enable",
    enabling: "Enabling…",
    errAmount: "Invalid amount (min 0.50).",
    errAmountFormat: "Write the amount in digits with at most two decimals, like 9 or 9.99 (no thousands separators).",
    success: "Payments enabled. The 'Subscribe' button now works on your live app.",
    failed: "Couldn’t set up payments. Try again; if it persists, contact Support.",
  },
  serviceSecrets: {
    title: "Service keys",
    intro: "The outside services your product uses need their own keys. Copy each one from that service's dashboard and paste it here.",
    paymentBetaTag: "Payments · Beta",
    paymentBeta: "Before real customers, test the payment flow end to end with a test card.",
    savedTag: "✓ saved",
    placeholder: "Paste the key",
    savedPlaceholder: "Saved — enter a new key to change it",
    privacyHint: "Keys go only to your product's server side; Nirab doesn't keep them on this computer and never shows them again.",
    save: "Save",
    saving: "Saving…",
    saved: "Saved. Your product can now use this service.",
    failed: "Couldn’t save the key. Try again; if it persists, contact Support.",
  },
} satisfies SameShape<typeof tr>;
