// Addresses of the product's web service and of the AI vendor. They are settings of the build:
// the shell hands them to the page, and the test build may override them. Without a shell (unit
// tests) the compiled-in defaults apply.

import defaults from "../../settings/defaults.json";
import { textLanguage, type Locale } from "../i18n";
import { buildSetting } from "../shell/bridge";

type AddressSetting = "serviceBaseUrl" | "anthropicApiBase" | "usagePolicyUrl";

function settingText(key: AddressSetting): string {
  const value = buildSetting<unknown>(key);
  const text = typeof value === "string" && value !== "" ? value : defaults[key];
  return text.replace(/\/+$/, "");
}

// The service's origin, without a trailing slash.
export function serviceBaseUrl(): string {
  return settingText("serviceBaseUrl");
}

// Every API call: base + "/api/" + path.
export function serviceApiUrl(path: string): string {
  return `${serviceBaseUrl()}/api/${path.replace(/^\/+/, "")}`;
}

// The AI endpoint the coding agent talks to in the service-paid mode.
export function serviceAiEndpoint(): string {
  return `${serviceBaseUrl()}/api`;
}

// The vendor's public API base, handed to the agent with the founder's own key.
export function anthropicApiBase(): string {
  return settingText("anthropicApiBase");
}

// The account page in the browser: credits and sign-in. Like every page of the service it hangs
// off the one base address, so pointing the build at another service moves them all together.
export function accountPageUrl(): string {
  return `${serviceBaseUrl()}/account`;
}

// The support page; `anchor` ("#connection" ...) picks the section, empty for the top.
export function supportPageUrl(anchor = ""): string {
  return `${serviceBaseUrl()}/support${anchor}`;
}

// The AI vendor's published usage policy.
export function usagePolicyUrl(): string {
  return settingText("usagePolicyUrl");
}

export interface ConsoleUrls {
  home: string;
  billing: string;
  keys: string;
}

// The AI vendor's console: start page, billing settings, API keys.
export function anthropicConsoleUrls(): ConsoleUrls {
  const value = buildSetting<unknown>("anthropicConsoleUrls");
  const given = value && typeof value === "object" ? (value as Partial<Record<keyof ConsoleUrls, unknown>>) : {};
  const pick = (key: keyof ConsoleUrls) => {
    const text = given[key];
    return typeof text === "string" && text !== "" ? text : defaults.anthropicConsoleUrls[key];
  };
  return { home: pick("home"), billing: pick("billing"), keys: pick("keys") };
}

// Where founders write to the support team, in the interface's language: the setting holds one
// address per language (or one address for both).
export function supportAddress(language?: string): string {
  const locale = textLanguage(language);
  const value = buildSetting<unknown>("supportAddress");
  if (typeof value === "string" && value !== "") return value;
  const given = value && typeof value === "object" ? (value as Partial<Record<Locale, unknown>>)[locale] : undefined;
  return typeof given === "string" && given !== "" ? given : defaults.supportAddress[locale];
}
