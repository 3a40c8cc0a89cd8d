// The payments and service-secrets panels as the workspace opens them by name from the Grow
// tab. Each is shown only for a product that can use it.

import { useShallow } from "zustand/react/shallow";

import { useBuildStore } from "../../pipeline/buildStore";
import { lazyView } from "../../shell/kit";
import { useScreen, useScreenStore } from "../screenState";
import type { ModalPanelProps } from "./slots";

const PaymentsPanel = lazyView(() => import("../../operations/payments/PaymentsPanel").then((m) => m.PaymentsPanel), "overlay");
const ServiceSecretsPanel = lazyView(() => import("../../operations/payments/ServiceSecretsPanel").then((m) => m.ServiceSecretsPanel), "overlay");

export function PaymentsSlot({ clientId, lang, onClose }: ModalPanelProps) {
  const screen = useScreenStore();
  const { deployUrl, edgePayments } = useBuildStore(useShallow((state) => ({ deployUrl: state.deployUrl, edgePayments: state.edgePayments })));
  const tier = useScreen((state) => state.paymentsTier);
  if (edgePayments) return null;
  const close = () => {
    screen.getState().set({ paymentsTier: null });
    onClose();
  };
  return <PaymentsPanel clientId={clientId} deployUrl={deployUrl} initial={tier} lang={lang} onClose={close} />;
}

export function ServiceSecretsSlot({ clientId, lang, onClose }: ModalPanelProps) {
  const { requiredSecrets, providedSecrets, markSecretsProvided } = useBuildStore(
    useShallow((state) => ({ requiredSecrets: state.requiredSecrets, providedSecrets: state.providedSecrets, markSecretsProvided: state.markSecretsProvided })),
  );
  if (requiredSecrets.length === 0) return null;
  return (
    <ServiceSecretsPanel
      clientId={clientId}
      requiredSecrets={requiredSecrets}
      providedSecrets={providedSecrets}
      lang={lang}
      onProvided={markSecretsProvided}
      onClose={onClose}
    />
  );
}
