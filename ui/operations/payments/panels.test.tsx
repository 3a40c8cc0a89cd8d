import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { PaymentsPanel } from "./PaymentsPanel";
import type { PaymentsSettings } from "./payments";
import { ServiceSecretsPanel } from "./ServiceSecretsPanel";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

function payments(save: (clientId: string, settings: PaymentsSettings) => Promise<unknown>, deployUrl: string | null = "https://my-shop.nirab.app") {
  return render(<PaymentsPanel clientId="p1" deployUrl={deployUrl} initial={null} lang="en" onClose={() => {}} save={save} />);
}

async function fillKeys(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText("Stripe secret key"), "  sk_test_51abc ");
  await user.type(screen.getByLabelText("Webhook signing secret"), "whsec_9z");
}

describe("the payments panel", { timeout: 30_000 }, () => {
  it("asks to publish first without a live address", () => {
    payments(async () => ({}), null);
    expect(screen.getByText("Publish the app first — the webhook URL contains the live deploy URL.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Enable" })).toBeNull();
  });

  it("refuses amounts it would misread and sends 9,99 as 999 cents with the trimmed keys", async () => {
    const user = userEvent.setup({ delay: null });
    const sent: PaymentsSettings[] = [];
    payments(async (_, settings) => sent.push(settings));
    expect(document.querySelector("[data-webhook]")?.textContent).toMatch(/stripe-webhook\?slug=my-shop$/);
    const enable = screen.getByRole("button", { name: "Enable" }) as HTMLButtonElement;
    expect(enable.disabled).toBe(true);
    await fillKeys(user);
    const amount = screen.getByLabelText("Amount");
    expect(screen.getByText("Will be saved as 9.00 USD / month")).toBeTruthy();

    for (const [typed, message] of [
      ["1,000", "Write the amount in digits with at most two decimals, like 9 or 9.99 (no thousands separators)."],
      ["0x32", "Write the amount in digits with at most two decimals, like 9 or 9.99 (no thousands separators)."],
      ["1e3", "Write the amount in digits with at most two decimals, like 9 or 9.99 (no thousands separators)."],
      ["0,49", "Invalid amount (min 0.50)."],
    ]) {
      await user.clear(amount);
      await user.type(amount, typed);
      expect(document.getElementById("payments-amount-saved")?.textContent).toBe("");
      await user.click(enable);
      expect(screen.getByRole("alert").textContent).toBe(message);
    }
    expect(sent).toEqual([]);

    await user.clear(amount);
    await user.type(amount, "9,99");
    await user.click(screen.getByRole("button", { name: "EUR" }));
    await user.click(screen.getByRole("button", { name: "Yearly" }));
    expect(screen.getByText("Will be saved as 9.99 EUR / year")).toBeTruthy();
    await user.click(enable);
    expect(await screen.findByText("Payments enabled. The 'Subscribe' button now works on your live app.")).toBeTruthy();
    expect(sent).toEqual([{ stripeSecret: "sk_test_51abc", stripeWebhookSecret: "whsec_9z", amountCents: 999, currency: "eur", interval: "year" }]);
  });

  it.each([
    ["stripe-key-invalid", "Your Stripe key wasn’t accepted — check it and enter it again."],
    ["", "Couldn’t set up payments. Try again; if it persists, contact Support."],
  ])("shows a refusal (%j) in the founder's words and keeps the form", async (code, message) => {
    const user = userEvent.setup({ delay: null });
    payments(async () => {
      throw new Error(code);
    });
    await fillKeys(user);
    await user.click(screen.getByRole("button", { name: "Enable" }));
    expect(await screen.findByText(message)).toBeTruthy();
    expect((screen.getByLabelText("Stripe secret key") as HTMLInputElement).value).toBe("  sk_test_51abc ");
  });
});

describe("the service-keys panel", { timeout: 30_000 }, () => {
  it.each([
    [["OPENAI_API_KEY", "STRIPE_SECRET_KEY"], true],
    [["OPENAI_API_KEY"], false],
  ])("warns about payments for %j: %s", (names, shown) => {
    render(<ServiceSecretsPanel clientId="p1" requiredSecrets={names} providedSecrets={[]} lang="en" onProvided={() => {}} onClose={() => {}} />);
    expect(screen.queryByText("Payments · Beta") !== null).toBe(shown);
  });

  it("saves the typed keys in order, keeps the one refused, and reports those saved", async () => {
    const user = userEvent.setup({ delay: null });
    const sent: string[] = [];
    const provided: string[][] = [];
    render(
      <ServiceSecretsPanel
        clientId="p1"
        requiredSecrets={["MAIL_KEY", "OPENAI_API_KEY", "SMS_KEY"]}
        providedSecrets={["SMS_KEY"]}
        lang="en"
        onProvided={(names) => provided.push(names)}
        onClose={() => {}}
        save={async (clientId, name, value) => {
          sent.push(`${clientId} ${name}=${value}`);
          if (name === "OPENAI_API_KEY") throw new Error("backend-not-ready");
        }}
      />,
    );
    const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
    expect(field("SMS_KEY").placeholder).toBe("Saved — enter a new key to change it");
    expect(field("MAIL_KEY").placeholder).toBe("Paste the key");
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await user.type(field("MAIL_KEY"), " mail-1 ");
    await user.type(field("OPENAI_API_KEY"), "sk-open");
    await user.click(save);
    expect(await screen.findByText("Your product’s database isn’t ready yet — wait a few seconds and try again.")).toBeTruthy();
    expect(sent).toEqual(["p1 MAIL_KEY=mail-1", "p1 OPENAI_API_KEY=sk-open"]);
    expect(field("MAIL_KEY").value).toBe("");
    expect(field("OPENAI_API_KEY").value).toBe("sk-open");
    expect(document.querySelector('[data-secret="MAIL_KEY"]')?.hasAttribute("data-saved")).toBe(true);
    expect(provided).toEqual([["MAIL_KEY"]]);
  });

  it("says saved once every typed key is stored", async () => {
    const user = userEvent.setup({ delay: null });
    const provided: string[][] = [];
    render(
      <ServiceSecretsPanel clientId="p1" requiredSecrets={["MAIL_KEY"]} providedSecrets={[]} lang="en" onProvided={(names) => provided.push(names)} onClose={() => {}} save={async () => {}} />,
    );
    await user.type(screen.getByLabelText("MAIL_KEY"), "mail-1");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.getByText("Saved. Your product can now use this service.")).toBeTruthy());
    expect(screen.getByText("✓ saved")).toBeTruthy();
    expect(provided).toEqual([["MAIL_KEY"]]);
  });
});
