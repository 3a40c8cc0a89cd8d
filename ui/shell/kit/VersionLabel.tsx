import { useEffect, useState } from "react";

import { getAppVersion } from "../services";

// " · v0.8.14" once the app service has answered; nothing before that or when it cannot answer.
export function VersionLabel({ className = "" }: { className?: string }) {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (answer) => {
        if (live && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  if (!version) return null;
  return <span className={className}>{` · v${version}`}</span>;
}
