// Addresses of the product's web service and of the AI vendor. They are settings of the build:
// the shell hands them to the page, and the test build may override them. Without a shell (unit
// tests) the compiled-in defaults apply.

import defaults from "../../settings/defaults.json";
import { buildSetting } from "../shell/bridge";

function settingText(key: "serviceBaseUrl" | "anthropicApiBase"): string {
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
