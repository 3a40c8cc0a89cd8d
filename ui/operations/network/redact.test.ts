import { describe, expect, it } from "vitest";

import { redactSecrets } from "./redact";

const pem = [
  "const key = `",
  "-----BEGIN RSA PRIVATE KEY-----",
  "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw",
  "7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxKLxoS2tFc",
  "-----END RSA PRIVATE KEY-----",
  "`;",
].join("\n");

const jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

describe("redactSecrets", () => {
  it.each([
    ["a PEM private key, body and end line included", pem, "const key = `\n[redacted-key]\n`;"],
    ["an OpenSSH private key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY-----", "[redacted-key]"],
    ["an AWS access key id", "aws = AKIAIOSFODNN7EXAMPLE here", "aws = [redacted] here"],
    ["a secret key with a dash", "key: sk-abcdefghijklmnop1234 end", "key: [redacted] end"],
    ["a publishable key", "const k = 'pk-ABCDEFGHIJKLMNOP_qrst';", "const k = '[redacted]';"],
    ["a payment secret key", "stripe(sk_live_51HxAbCdEfGhIjKlMn)", "stripe([redacted])"],
    ["a GitHub token", "remote https://ghp_0123456789abcdefghijABCD@host", "remote https://[redacted]@host"],
    ["a fine-grained GitHub token", "github_pat_11ABCDEFG0123456789_abcdefghij", "[redacted]"],
    ["a Slack token", "hook xoxb-1234567890-abcdef here", "hook [redacted] here"],
    ["a JWT", `Authorization: Bearer ${jwt}`, "Authorization: Bearer [redacted-jwt]"],
    ["a JWT after a secret name", `token=${jwt}`, "token=[redacted]"],
    ["API_KEY = abc123", "API_KEY = abc123", "API_KEY = [redacted]"],
    ["a longer name, any case", "DB_Password: hunter2 # db", "DB_Password: [redacted] # db"],
    ["access-key and passwd", "access-key=AbC\npasswd=xyz", "access-key=[redacted]\npasswd=[redacted]"],
    ["a JSON-quoted password", '{"storePassword": "s3cret", "keyAlias": "upload"}', '{"storePassword": "[redacted]", "keyAlias": "upload"}'],
    ["a JSON-quoted password without spaces", '{"keyPassword":"s3cret"}', '{"keyPassword":"[redacted]"}'],
    ["a quoted value with spaces, whole", "secret = \"correct horse battery\"\nnext", 'secret = "[redacted]"\nnext'],
    ["a single-quoted value", "apiKey: 'my key here',", "apiKey: '[redacted]',"],
    ["an empty value leaves the next line alone", "password=\nuser=alice", "password=\nuser=alice"],
    ["a name that only begins with a secret word", "tokenizer = words", "tokenizer = words"],
    ["ordinary text", "the password field is required", "the password field is required"],
  ])("%s", (_case, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it("returns an empty or absent text unchanged", () => {
    expect(redactSecrets("")).toBe("");
    expect(redactSecrets(null)).toBeNull();
    expect(redactSecrets(undefined)).toBeUndefined();
  });
});
