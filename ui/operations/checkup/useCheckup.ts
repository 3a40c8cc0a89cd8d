// The checkup as the screen holds it for the product in hand: a check or a repair at a time, its
// answer applied only while the same product is still in hand, and one automatic check per
// product when the screen asks for it (the product is published and the founder signed in).

import { useCallback, useEffect, useRef, useState } from "react";

import { fetchCheckup, repairCheckup } from "../../pipeline/backendService";
import { checkupInitialState, readCheckupResult, type CheckupState } from "./checkup";

export interface CheckupService {
  fetchCheckup(clientId: string): Promise<unknown>;
  repairCheckup(clientId: string): Promise<unknown>;
}

export interface CheckupHandle extends CheckupState {
  check(): void;
  fix(): void;
}

const service: CheckupService = { fetchCheckup, repairCheckup };

export function useCheckup(clientId: string | null, autoRun: boolean, calls: CheckupService = service): CheckupHandle {
  // The state is kept with the id it belongs to, so a switch of product shows the initial state
  // at once, before any effect has run.
  const [held, setHeld] = useState<{ id: string | null; state: CheckupState }>({ id: clientId, state: checkupInitialState });
  const currentId = useRef(clientId);
  currentId.current = clientId;
  const callsRef = useRef(calls);
  callsRef.current = calls;
  const state = held.id === clientId ? held.state : checkupInitialState;

  const run = useCallback(
    (kind: "check" | "fix") => {
      const id = currentId.current;
      if (!id) return;
      setHeld((previous) => ({
        id,
        state: { ...(previous.id === id ? previous.state : checkupInitialState), phase: kind === "check" ? "checking" : "fixing", failed: false, repaired: false },
      }));
      const request = kind === "check" ? callsRef.current.fetchCheckup(id) : callsRef.current.repairCheckup(id);
      void request
        .catch(() => null)
        .then((reply) => {
          if (currentId.current !== id) return;
          const result = readCheckupResult(reply);
          setHeld((previous) => {
            if (previous.id !== id) return previous;
            return {
              id,
              state: {
                phase: "idle",
                result: result ?? previous.state.result,
                failed: result === null,
                repaired: kind === "fix" && result !== null && !result.repairFailed,
              },
            };
          });
        });
    },
    [],
  );

  useEffect(() => {
    setHeld((previous) => (previous.id === clientId ? previous : { id: clientId, state: checkupInitialState }));
  }, [clientId]);

  const autoRanFor = useRef<string | null>(null);
  useEffect(() => {
    if (!clientId) {
      autoRanFor.current = null;
      return;
    }
    if (!autoRun || autoRanFor.current === clientId) return;
    autoRanFor.current = clientId;
    run("check");
  }, [clientId, autoRun, run]);

  const check = useCallback(() => run("check"), [run]);
  const fix = useCallback(() => run("fix"), [run]);
  return { ...state, check, fix };
}
